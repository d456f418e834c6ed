// Arbitrary bytes to a FieldReader over a file, placed so that they straddle the point
// where the reader must fetch more of the file, and read against the same bytes in memory.
//
// Input: one byte that chooses where the fetch falls (and the order of the reads), two
// bytes that choose how far into the bytes it falls, then the bytes to read. The file is
// blanks up to that point, then the bytes: blanks before the first field are no field,
// so the file holds the same fields as the bytes alone. With bit 0x40 of the first byte the
// padding is letters instead, which lengthen the first field to around the longest a field
// may be, so that the limit falls near each fetch; the memory then holds the same letters.
//
// Beyond not crashing: the file gives the same values, texts, records and characters of
// numbers in the same order as the memory, and fails where the memory fails.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "failures.h"
#include "field_reader.h"
#include "fuzz_support.h"

namespace {

using qtx::FieldReader;
using qtx::FieldValue;
using qtx::fuzzing::Fail;
using qtx::fuzzing::SameValue;

// Offsets in the file at which a reader with a buffer of a common size fetches more: the
// first fetch fills a buffer of one field plus one read's worth, in the reader as built;
// the others are the read sizes a buffered reader commonly uses.
constexpr std::size_t FetchPoints[] = {
    FieldReader::MaxFieldLength + 256 * 1024,
    FieldReader::MaxFieldLength + 64 * 1024,
    FieldReader::MaxFieldLength + 1024 * 1024,
    FieldReader::MaxFieldLength,
    256 * 1024,
    64 * 1024,
    4096,
    2 * FieldReader::MaxFieldLength + 512 * 1024,
};
constexpr std::size_t FetchPointCount = sizeof FetchPoints / sizeof FetchPoints[0];

enum class Read { Value, Text, Record };

// What one read gave: a value, or a record's field value and temperature with the
// characters kept of them.
struct Outcome {
  bool Failed = false;
  FieldValue Value;
  FieldValue Temperature;
  qtx::RecordCharacters Characters;

  std::string Describe() const {
    return qtx::fuzzing::Describe(Value) + " [" + Characters.Field + "] " +
           qtx::fuzzing::Describe(Temperature) + " [" + Characters.Temperature + "]";
  }
};

bool operator==(const Outcome& first, const Outcome& second) {
  return first.Failed == second.Failed && SameValue(first.Value, second.Value) &&
         SameValue(first.Temperature, second.Temperature) &&
         first.Characters.Field == second.Characters.Field &&
         first.Characters.Temperature == second.Characters.Temperature;
}

Outcome Next(FieldReader& reader, Read read) {
  Outcome outcome;
  try {
    switch (read) {
      case Read::Value:
        reader.ReadValue(outcome.Value);
        break;
      case Read::Text:
        outcome.Value = FieldValue::MakeText(reader.ReadText());
        break;
      case Read::Record: {
        qtx::ScanRecord record;
        reader.ReadRecord(record, outcome.Characters);
        outcome.Value = record.Field();
        outcome.Temperature = record.Temperature();
        break;
      }
    }
  } catch (const qtx::UnexpectedFailure&) {
    return {true, {}, {}, {}};
  } catch (const std::exception& other) {
    Fail(std::string("a read threw something other than an UnexpectedFailure: ") + other.what());
  }
  return outcome;
}

// A file of blanks that stays from input to input, so that an input costs the writing of its
// own bytes rather than of megabytes of blanks: each input writes its bytes after the
// blanks, and the next puts blanks back where they were.
class PaddedFile {
 public:
  explicit PaddedFile(char blank) : blank_(blank) {
    path_ = qtx::fuzzing::ScratchPath(std::string("fields-") + std::to_string(int{blank}));
    descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor_ < 0) Fail("cannot create the scratch file " + path_);
  }

  // Makes the file `blanks` blanks followed by `bytes`, and returns its path.
  const std::string& Hold(std::size_t blanks, std::string_view bytes) {
    // The blanks that the file lacks: from where the last input's bytes began.
    if (blanksUpTo_ < blanks) WriteAt(blanksUpTo_, std::string(blanks - blanksUpTo_, blank_));
    WriteAt(blanks, bytes);
    if (ftruncate(descriptor_, static_cast<off_t>(blanks + bytes.size())) != 0) {
      Fail("cannot cut the scratch file " + path_);
    }
    blanksUpTo_ = blanks;
    return path_;
  }

 private:
  void WriteAt(std::size_t offset, std::string_view bytes) {
    if (pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size())) {
      Fail("cannot write the scratch file " + path_);
    }
  }

  char blank_;
  std::string path_;
  int descriptor_ = -1;
  std::size_t blanksUpTo_ = 0;  // the file is blanks from its start up to here
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t choice = data[0];
  const std::size_t into = static_cast<std::size_t>(data[1] | data[2] << 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t fetchPoint = FetchPoints[choice % FetchPointCount];
  const std::size_t blanks = fetchPoint - std::min(into % (bytes.size() + 1), fetchPoint);

  static PaddedFile spaces(' ');
  static PaddedFile tabs('\t');
  static PaddedFile letters('a');
  const bool lengthened = (choice & 0x40) != 0;
  PaddedFile& padded = lengthened ? letters : choice & 0x80 ? tabs : spaces;
  const std::string& path = padded.Hold(blanks, bytes);
  std::string lengthenedBytes;
  if (lengthened) lengthenedBytes = std::string(blanks, 'a').append(bytes);

  FieldReader fromFile;
  fromFile.Open(path);
  FieldReader fromMemory;
  fromMemory.OpenMemory(lengthened ? std::string_view(lengthenedBytes) : bytes);
  for (std::size_t count = 0; count <= bytes.size() + 1; ++count) {
    const Read read = static_cast<Read>((choice >> (3 + count % 4)) % 3);
    const Outcome expected = Next(fromMemory, read);
    const Outcome got = Next(fromFile, read);
    if (!(got == expected)) {
      Fail("read " + std::to_string(count) + ": the file gives " +
           (got.Failed ? "a failure" : got.Describe()) + " where the memory gives " +
           (expected.Failed ? "a failure" : expected.Describe()));
    }
    if (expected.Failed) {
      fromFile.Close();
      return 0;
    }
  }
  Fail("more fields than the bytes can hold");
}
