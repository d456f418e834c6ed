// Arbitrary bytes to a FieldReader over a file, placed so that they straddle the point
// where the reader must fetch more of the file, and read against the same bytes in memory.
//
// Input: one byte that chooses where the fetch falls (and the order of the reads), two
// bytes that choose how far into the bytes it falls, then the bytes to read. The file is
// blanks up to that point, then the bytes: blanks before the first field are no field,
// so the file holds the same fields as the bytes alone.
//
// Beyond not crashing: the file gives the same values and texts in the same order as the
// memory, and fails where the memory fails.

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
using qtx::fuzzing::Describe;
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

struct Outcome {
  bool Failed = false;
  FieldValue Value;
};

Outcome Next(FieldReader& reader, bool asText) {
  Outcome outcome;
  try {
    if (asText) {
      outcome.Value = FieldValue::MakeText(reader.ReadText());
    } else {
      reader.ReadValue(outcome.Value);
    }
  } catch (const qtx::UnexpectedFailure&) {
    outcome.Failed = true;
  } catch (const std::exception& other) {
    Fail(std::string("a read threw something other than an UnexpectedFailure: ") + other.what());
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t choice = data[0];
  const std::size_t into = static_cast<std::size_t>(data[1] | data[2] << 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t fetchPoint = FetchPoints[choice % FetchPointCount];
  const std::size_t blanks = fetchPoint - std::min(into % (bytes.size() + 1), fetchPoint);

  static const std::string path = qtx::fuzzing::ScratchPath("fields.QTX");
  std::string file(blanks, choice & 0x80 ? '\t' : ' ');
  file.append(bytes);
  qtx::fuzzing::WriteBytes(path, file);

  FieldReader fromFile;
  fromFile.Open(path);
  FieldReader fromMemory;
  fromMemory.OpenMemory(bytes);
  for (std::size_t count = 0; count <= bytes.size() + 1; ++count) {
    const bool asText = (choice >> (3 + count % 4)) & 1;
    const Outcome expected = Next(fromMemory, asText);
    const Outcome read = Next(fromFile, asText);
    if (expected.Failed != read.Failed) {
      Fail("field " + std::to_string(count) + ": the file " +
           (read.Failed ? "fails where the memory reads " + Describe(expected.Value)
                        : "reads " + Describe(read.Value) + " where the memory fails"));
    }
    if (expected.Failed) {
      fromFile.Close();
      return 0;
    }
    if (!SameValue(expected.Value, read.Value)) {
      Fail("field " + std::to_string(count) + ": the file reads " + Describe(read.Value) +
           " where the memory reads " + Describe(expected.Value));
    }
  }
  Fail("more fields than the bytes can hold");
}
