// Arbitrary bytes to a FieldReader over memory, read with ReadValue, ReadText and
// ReadRecord in an order chosen by the input, until the reader fails.
//
// Input: one byte that chooses the order of the reads, then the bytes to read.
//
// Beyond not crashing: every read returns or throws an UnexpectedFailure; the reads end
// (no more fields than bytes, plus the one Empty a final comma leaves); each value agrees
// with the characters ReadText gives for the same field; and the values, written as a
// matrix row by MatrixWriter, read back as the same values.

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

enum class Read { Value, Text, Record };

// The read at each step, from the order byte: two bits a step, repeating.
Read ReadAt(std::uint8_t order, std::size_t step) {
  switch ((order >> (2 * (step % 4))) & 3) {
    case 1:
      return Read::Text;
    case 2:
      return Read::Record;
    default:
      return Read::Value;
  }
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

// Reads every field of `bytes` in the given order; a second reader gives each field's
// characters alongside.
std::vector<FieldValue> ReadAll(std::string_view bytes, std::uint8_t order) {
  FieldReader reader;
  reader.OpenMemory(bytes);
  FieldReader characters;
  characters.OpenMemory(bytes);

  std::vector<FieldValue> values;
  const auto checkNext = [&](const FieldValue& value) {
    std::string text;
    try {
      text = characters.ReadText();
    } catch (const qtx::UnexpectedFailure&) {
      Fail("ReadText fails on a field that ReadValue read");
    }
    CheckAgainstText(value, text);
    values.push_back(value);
  };

  std::uint64_t remaining = reader.RemainingBytes();
  for (std::size_t step = 0;; ++step) {
    // A final comma leaves one Empty without taking a byte; every other field takes one.
    Require(values.size() <= bytes.size() + 1, "more fields than the bytes can hold");
    try {
      switch (ReadAt(order, step)) {
        case Read::Value:
          checkNext(reader.ReadValue());
          break;
        case Read::Text:
          checkNext(FieldValue::MakeText(reader.ReadText()));
          break;
        case Read::Record: {
          const qtx::ScanRecord record = reader.ReadRecord();
          for (const FieldValue& value : record.Values) checkNext(value);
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
  return values;
}

// Writes the values as one matrix row and reads them back from the file.
void CheckWrittenRowReadsBack(const std::vector<FieldValue>& values) {
  // A row of one Empty value is a bare line end, which reads as no field at all.
  if (values.empty() || (values.size() == 1 && values[0].Kind == ValueKind::Empty)) return;
  static const std::string path = qtx::fuzzing::ScratchPath("row.QTF");
  qtx::MatrixWriter writer;
  writer.Open(path);
  for (std::size_t i = 0; i + 1 < values.size(); ++i) writer.WriteValue(values[i]);
  writer.WriteLastValue(values.back());
  writer.Close();

  FieldReader reader;
  reader.Open(path);
  for (const FieldValue& written : values) {
    FieldValue read;
    try {
      reader.ReadValue(read);
    } catch (const qtx::UnexpectedFailure& failure) {
      Fail(std::string("a written row does not read back: ") + failure.what());
    }
    if (!SameValue(read, written)) {
      Fail("a written value reads back as another: " + Describe(written) + " as " + Describe(read));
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
  const std::vector<FieldValue> values = ReadAll(bytes, data[0]);
  CheckWrittenRowReadsBack(values);
  return 0;
}
