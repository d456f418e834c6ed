#include "matrix_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "failures.h"
#include "same_file.h"
#include "system_path.h"

namespace qtx {

namespace {

constexpr std::size_t BufferSize = 64 * 1024;
// The longest shortest-form double, -2.2250738585072014e-308, has 24 characters.
constexpr std::size_t LongestNumber = 32;

std::string SystemMessage(int error) { return std::generic_category().message(error); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsWrittenForm(std::string_view text) {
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

MatrixWriter::~MatrixWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void MatrixWriter::Open(const std::string& path, const std::vector<std::string>& filesNotToEmpty) {
  if (file_ != nullptr) Fail("the writer is already open");
  path_ = path;
  for (const std::string& kept : filesNotToEmpty) {
    if (IsSameFile(path, kept)) Fail("is the same file as " + kept + ", which the run reads");
  }
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(PathFromUtf8(path), error).type();
  if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket) {
    Fail("a FIFO or socket cannot hold a matrix");
  }

  errno = 0;
  file_ = OpenFile(path, "wb");
  if (file_ == nullptr) Fail("cannot create: " + SystemMessage(errno));
  // The writer's own buffer is the only one; the stream passes writes straight through.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  if (!buffer_) buffer_ = std::make_unique<char[]>(BufferSize);
  used_ = 0;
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
  if (file_ == nullptr) Fail("the writer is not open");
  if (BufferSize - used_ < LongestNumber) Flush();
  std::memcpy(buffer_.get() + used_, asRead.data(), asRead.size());
  used_ += asRead.size();
}

void MatrixWriter::AppendValue(const FieldValue& value) {
  if (file_ == nullptr) Fail("the writer is not open");
  switch (value.Kind) {
    case ValueKind::Empty:
      return;
    case ValueKind::Number: {
      if (BufferSize - used_ < LongestNumber) Flush();
      char* const start = buffer_.get() + used_;
      // Without a precision, std::to_chars gives the shortest text that reads back as
      // exactly this double, with a period whatever the locale.
      const std::to_chars_result result =
          std::to_chars(start, buffer_.get() + BufferSize, value.Number);
      used_ += static_cast<std::size_t>(result.ptr - start);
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
  errno = 0;
  const std::size_t written = std::fwrite(buffer_.get(), 1, used_, file_);
  const std::size_t buffered = used_;
  // What could not be written is dropped with this one report, so that closing the file
  // afterwards does not fail a second time on the same bytes.
  used_ = 0;
  if (written != buffered) Fail("cannot write: " + SystemMessage(errno));
}

void MatrixWriter::Close() {
  if (file_ == nullptr) return;
  std::string failure;
  try {
    Flush();
  } catch (const UnexpectedFailure& flushFailure) {
    failure = flushFailure.what();
  }
  std::FILE* const file = file_;
  file_ = nullptr;
  used_ = 0;
  errno = 0;
  if (std::fclose(file) != 0 && failure.empty()) {
    failure = path_ + ": cannot close: " + SystemMessage(errno);
  }
  if (!failure.empty()) throw UnexpectedFailure(failure);
}

}  // namespace qtx
