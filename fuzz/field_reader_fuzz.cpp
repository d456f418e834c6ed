// Arbitrary bytes to a FieldReader over memory, read with ReadValue, ReadText and the
// two ReadRecords in an order chosen by the input, until the reader fails.
//
// Input: one byte that chooses the order of the reads, then the bytes to read.
//
// Beyond not crashing: every read returns or throws an UnexpectedFailure; the reads end
// (no more fields than bytes, plus the one Empty a final comma leaves); each value agrees
// with the characters ReadText gives for the same field, and so do the characters a read
// keeps of a number; and the values, written as a matrix row by MatrixWriter from those
// characters, give exactly the bytes of their written form and read back as the same values.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures.h"
#include "field_reader.h"
#include "fuzz_support.h"
#include "matrix_writer.h"

namespace {

using qtx::FieldReader;
using qtx::FieldValue;
using qtx::ValueKind;
using qtx::fuzzing::Describe;
using qtx::fuzzing::Fail;
using qtx::fuzzing::Require;
using qtx::fuzzing::SameValue;

enum class Read { Value, Text, Record, RecordWithCharacters };

// The read at each step, from the order byte: two bits a step, repeating.
Read ReadAt(std::uint8_t order, std::size_t step) {
  return static_cast<Read>((order >> (2 * (step % 4))) & 3);
}

// The value a field's characters must have read as, given what ReadText gave for it.
void CheckAgainstText(const FieldValue& value, const std::string& text) {
  switch (value.Kind) {
    case ValueKind::Empty:
      Require(text.empty(), "an Empty value has characters");
      break;
    case ValueKind::Number: {
      const std::optional<double> number = qtx::ParseNumber(text);
      Require(number && SameValue(FieldValue::MakeNumber(*number), value),
              "a Number is not what its characters read as");
      break;
    }
    case ValueKind::Text:
      Require(value.Text == text, "a Text differs from its characters");
      break;
  }
}

// A value read, with the characters of its field when it is a Number.
struct ReadField {
  FieldValue Value;
  std::string Characters;
};

// Reads every field of `bytes` in the given order; a second reader gives each field's
// characters alongside.
std::vector<ReadField> ReadAll(std::string_view bytes, std::uint8_t order) {
  FieldReader reader;
  reader.OpenMemory(bytes);
  FieldReader characters;
  characters.OpenMemory(bytes);

  std::vector<ReadField> fields;
  std::size_t fieldCount = 0;
  const auto nextText = [&] {
    ++fieldCount;
    try {
      return characters.ReadText();
    } catch (const qtx::UnexpectedFailure&) {
      Fail("ReadText fails on a field that another read took");
    }
  };
  // `kept` is what the read kept of the field's characters, where it keeps them.
  const auto checkNext = [&](const FieldValue& value, const std::string* kept) {
    std::string text = nextText();
    CheckAgainstText(value, text);
    if (value.Kind != ValueKind::Number) text.clear();
    if (kept != nullptr) Require(*kept == text, "the characters kept of a value are not its own");
    fields.push_back({value, text});
  };

  std::uint64_t remaining = reader.RemainingBytes();
  qtx::ScanRecord record;
  qtx::RecordCharacters recordCharacters;
  for (std::size_t step = 0;; ++step) {
    // A final comma leaves one Empty without taking a byte; every other field takes one.
    Require(fieldCount <= bytes.size() + 1, "more fields than the bytes can hold");
    try {
      switch (ReadAt(order, step)) {
        case Read::Value:
          checkNext(reader.ReadValue(), nullptr);
          break;
        case Read::Text:
          checkNext(FieldValue::MakeText(reader.ReadText()), nullptr);
          break;
        case Read::Record:
        case Read::RecordWithCharacters: {
          const bool withCharacters = ReadAt(order, step) == Read::RecordWithCharacters;
          if (withCharacters) {
            reader.ReadRecord(record, recordCharacters);
          } else {
            reader.ReadRecord(record);
          }
          // The three positions are only stepped over: fields all the same.
          for (int position = 0; position < 3; ++position) nextText();
          checkNext(record.Field(), withCharacters ? &recordCharacters.Field : nullptr);
          checkNext(record.Temperature(), withCharacters ? &recordCharacters.Temperature : nullptr);
          break;
        }
      }
    } catch (const qtx::UnexpectedFailure&) {
      break;
    } catch (const std::exception& other) {
      Fail(std::string("a read threw something other than an UnexpectedFailure: ") + other.what());
    }
    const std::uint64_t now = reader.RemainingBytes();
    Require(now <= remaining, "a read gave bytes back");
    remaining = now;
  }
  reader.Close();
  return fields;
}

// Writes the rows with MatrixWriter into `path`, each number from its characters, and
// returns the bytes that their written form should give.
std::string WriteRows(const std::string& path, const std::vector<ReadField>& fields,
                      std::size_t rows) {
  qtx::MatrixWriter writer;
  writer.Open(path);
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const bool last = i + 1 == fields.size();
    row += qtx::fuzzing::MatrixForm(fields[i].Value) + (last ? "\r\n" : ",");
  }
  for (std::size_t copy = 0; copy < rows; ++copy) {
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
      writer.WriteValue(fields[i].Value, fields[i].Characters);
    }
    writer.WriteLastValue(fields.back().Value, fields.back().Characters);
  }
  writer.Close();
  std::string expected;
  expected.reserve(row.size() * rows);
  for (std::size_t copy = 0; copy < rows; ++copy) expected += row;
  return expected;
}

void CheckWrittenBytes(const std::string& path, const std::string& expected,
                       const std::vector<ReadField>& fields) {
  if (qtx::fuzzing::ReadBytes(path) == expected) return;
  for (const ReadField& field : fields) {
    if (field.Value.Kind == ValueKind::Number && qtx::IsWrittenForm(field.Characters) &&
        qtx::fuzzing::MatrixForm(field.Value) != field.Characters) {
      Fail("IsWrittenForm takes " + field.Characters + " for the written form of " +
           Describe(field.Value));
    }
  }
  Fail("written rows differ from the written form of their values");
}

// Writes the values as one matrix row and reads them back; then as many copies of the row
// as fill the writer's buffer (64 KiB) and more, so that its end falls at every kind of value.
void CheckWrittenRowReadsBack(const std::vector<ReadField>& fields) {
  // A row of one Empty value is a bare line end, which reads as no field at all.
  if (fields.empty() || (fields.size() == 1 && fields[0].Value.Kind == ValueKind::Empty)) return;
  static const std::string path = qtx::fuzzing::ScratchPath("row.QTF");
  const std::string expected = WriteRows(path, fields, 1);
  CheckWrittenBytes(path, expected, fields);
  constexpr std::size_t ManyBytes = 72 * 1024;
  static const std::string manyPath = qtx::fuzzing::ScratchPath("rows.QTF");
  CheckWrittenBytes(manyPath, WriteRows(manyPath, fields, ManyBytes / expected.size() + 1), fields);

  FieldReader reader;
  reader.Open(path);
  for (const ReadField& field : fields) {
    FieldValue read;
    try {
      reader.ReadValue(read);
    } catch (const qtx::UnexpectedFailure& failure) {
      Fail(std::string("a written row does not read back: ") + failure.what());
    }
    // A matrix has no negative zero: -0 is written, and reads back, as 0.
    FieldValue written = field.Value;
    if (written.Kind == ValueKind::Number && written.Number == 0) written.Number = 0.0;
    if (!SameValue(read, written)) {
      Fail("a written value reads back as another: " + Describe(field.Value) + " as " +
           Describe(read));
    }
  }
  bool moreFields = true;
  try {
    reader.ReadValue();
  } catch (const qtx::UnexpectedFailure&) {
    moreFields = false;
  }
  Require(!moreFields, "a written row has more fields than its values");
  reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckWrittenRowReadsBack(ReadAll(bytes, data[0]));
  return 0;
}
