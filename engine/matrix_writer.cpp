#include "matrix_writer.h"

#include <cstring>

#include "failures.h"
#include "same_file.h"
#include "shortest_number.h"
#include "windows_path.h"

namespace qtx {

namespace {

constexpr std::size_t BufferSize = 64 * 1024;
// The longest shortest-form double, -2.2250738585072014e-308, has 24 characters.
constexpr std::size_t LongestNumber = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsWrittenForm(std::string_view text) {
  if (text == "-0") return false;  // a zero is written without its sign
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  // The longest text taken is 0.000 followed by 15 digits.
  const std::size_t length = text.size();
  if (length == 0 || length > 20) return false;
  std::size_t period = length;  // where the period is; length for none
  for (std::size_t i = 0; i < length; ++i) {
    if (IsDigit(text[i])) continue;
    if (text[i] != '.' || period != length) return false;  // an exponent, a second period
    period = i;
  }
  // ".5" is written "0.5", "5." is written "5", "007" and "00.5" lose their leading zeros.
  if (period == 0 || period == length - 1) return false;
  if (text[0] == '0' && length > 1 && period != 1) return false;

  // Two different decimals of at most 15 significant digits never read as the same double,
  // so such digits are the shortest that read back as it, and the only ones of that length.
  // std::to_chars then chooses fixed notation unless scientific is shorter, that is unless
  // zeros stand for a power of ten: 1e+05 for 100000, 1e-04 for 0.0001.
  constexpr std::size_t MostDigits = 15;
  const auto scientificLength = [](std::size_t significantDigits) {
    return significantDigits + (significantDigits > 1 ? 1 : 0) + 4;  // 1.5e+05, 1e-04
  };
  if (period < length) {
    if (text.back() == '0') return false;                 // "1.50" is written "1.5"
    if (text[0] != '0') return length - 1 <= MostDigits;  // 296.15: never shorter as 2.9615e+02
    std::size_t zeros = 0;                                // after "0."
    while (text[2 + zeros] == '0') ++zeros;
    const std::size_t significantDigits = length - 2 - zeros;
    return significantDigits <= MostDigits && length <= scientificLength(significantDigits);
  }
  // A whole number, which must be below 10^15 as well: std::to_chars writes the whole part
  // of a larger double in full, 307762200305038976 for the text 307762200305039000.
  if (length > MostDigits) return false;
  std::size_t significantDigits = length;
  while (significantDigits > 1 && text[significantDigits - 1] == '0') --significantDigits;
  return length <= scientificLength(significantDigits);
}

MatrixWriter::MatrixWriter() = default;

MatrixWriter::~MatrixWriter() = default;

void MatrixWriter::Open(const std::string& path, const std::vector<std::string>& filesNotToEmpty) {
  OpenWithoutEmptying(path, filesNotToEmpty);
  Empty();
}

void MatrixWriter::OpenWithoutEmptying(const std::string& path,
                                       const std::vector<std::string>& filesNotToEmpty) {
  if (file_.IsOpen()) Fail("the writer is already open");
  path_ = path;
  if (IsForeignWindowsPath(path)) Fail(ForeignWindowsPathCause);
  for (const std::string& kept : filesNotToEmpty) {
    if (IsSameFile(path, kept)) Fail("is the same file as " + kept + ", which the run reads");
  }
  file_.OpenForWriting(path);
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(BufferSize);
  used_ = 0;
  separatorDue_ = false;
  writeFailed_ = false;
}

void MatrixWriter::Fail(const std::string& cause) const {
  throw UnexpectedFailure(path_ + ": " + cause);
}

void MatrixWriter::WriteValue(const FieldValue& value) {
  AppendValue(value);
  Append(',');
}

void MatrixWriter::WriteLastValue(const FieldValue& value) {
  AppendValue(value);
  Append('\r');
  Append('\n');
}

void MatrixWriter::Begin(const MatrixShape&) { separatorDue_ = false; }

void MatrixWriter::Value(const FieldValue& value, std::string_view asRead) {
  if (separatorDue_) Append(',');
  AppendValue(value, asRead);
  separatorDue_ = true;
}

void MatrixWriter::EndRow() {
  separatorDue_ = false;
  Append('\r');
  Append('\n');
}

void MatrixWriter::WriteValue(const FieldValue& value, std::string_view asRead) {
  AppendValue(value, asRead);
  Append(',');
}

void MatrixWriter::WriteLastValue(const FieldValue& value, std::string_view asRead) {
  AppendValue(value, asRead);
  Append('\r');
  Append('\n');
}

// Shaped for speed: std::to_chars takes several times longer than checking and copying the
// few characters that a scanner writes for a number.
void MatrixWriter::AppendValue(const FieldValue& value, std::string_view asRead) {
  if (value.Kind != ValueKind::Number || asRead.size() > LongestNumber || !IsWrittenForm(asRead)) {
    AppendValue(value);
    return;
  }
  if (!file_.IsOpen()) Fail("the writer is not open");
  if (BufferSize - used_ < LongestNumber) Flush();
  std::memcpy(buffer_.get() + used_, asRead.data(), asRead.size());
  used_ += asRead.size();
}

void MatrixWriter::AppendValue(const FieldValue& value) {
  if (!file_.IsOpen()) Fail("the writer is not open");
  switch (value.Kind) {
    case ValueKind::Empty:
      return;
    case ValueKind::Number: {
      if (BufferSize - used_ < LongestNumber) Flush();
      char* const start = buffer_.get() + used_;
      // The shortest text that reads back as exactly this double, with a period whatever
      // the locale, byte for byte as std::to_chars writes it, in fewer instructions. A zero
      // is written 0, never -0: a read -0, or a correction that gives -0.0, is no negative
      // value.
      const double number = value.Number == 0 ? 0.0 : value.Number;
      used_ += static_cast<std::size_t>(WriteShortestNumber(start, number) - start);
      return;
    }
    case ValueKind::Text:
      Append('"');
      for (const char c : value.Text) {
        Append(c);
        if (c == '"') Append('"');
      }
      Append('"');
      return;
  }
}

void MatrixWriter::Append(char c) {
  if (used_ == BufferSize) Flush();
  buffer_[used_++] = c;
}

void MatrixWriter::Flush() {
  if (used_ == 0) return;
  const std::size_t buffered = used_;
  // What could not be written is dropped with this one report, so that closing the file
  // afterwards does not fail a second time on the same bytes.
  used_ = 0;
  try {
    file_.Write(buffer_.get(), buffered);
  } catch (const UnexpectedFailure&) {
    writeFailed_ = true;
    throw;
  }
}

void MatrixWriter::Close() {
  if (!file_.IsOpen()) return;
  std::string failure;
  try {
    // A file closed in the middle of a row ends as WriteValue leaves it: with the comma.
    // After a failed write nothing more is written: the failure has been reported once.
    if (separatorDue_ && !writeFailed_) Append(',');
    separatorDue_ = false;
    if (!writeFailed_) Flush();
  } catch (const UnexpectedFailure& flushFailure) {
    failure = flushFailure.what();
  }
  used_ = 0;
  try {
    file_.Close();
  } catch (const UnexpectedFailure& closeFailure) {
    if (failure.empty()) failure = closeFailure.what();
  }
  if (!failure.empty()) throw UnexpectedFailure(failure);
}

}  // namespace qtx
