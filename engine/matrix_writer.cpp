#include "matrix_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "failures.h"
#include "same_file.h"

namespace qtx {

namespace {

constexpr std::size_t BufferSize = 64 * 1024;
// The longest shortest-form double, -2.2250738585072014e-308, has 24 characters.
constexpr std::size_t LongestNumber = 32;

std::string SystemMessage(int error) { return std::system_category().message(error); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsWrittenForm(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && *p == '-') ++p;
  const std::size_t unsignedLength = static_cast<std::size_t>(end - p);

  const char* const integerStart = p;
  while (p != end && IsDigit(*p)) ++p;
  const std::size_t integerDigits = static_cast<std::size_t>(p - integerStart);
  // ".5" is written "0.5", "007" is written "7".
  if (integerDigits == 0 || (integerDigits > 1 && *integerStart == '0')) return false;
  std::size_t fractionDigits = 0;
  std::size_t fractionLeadingZeros = 0;
  if (p != end) {
    if (*p != '.') return false;  // an exponent
    const char* const fractionStart = ++p;
    while (p != end && IsDigit(*p)) ++p;
    fractionDigits = static_cast<std::size_t>(p - fractionStart);
    // "5." is written "5", "1.50" is written "1.5".
    if (p != end || fractionDigits == 0 || p[-1] == '0') return false;
    while (fractionStart[fractionLeadingZeros] == '0') ++fractionLeadingZeros;
  }

  // The significant digits run from the first digit other than 0 to the last one, and
  // `exponent` is the power of ten of the first.
  std::size_t significantDigits = 0;
  std::size_t exponent = 0;  // its magnitude
  if (*integerStart != '0') {
    significantDigits = integerDigits + fractionDigits;
    if (fractionDigits == 0) {
      while (integerStart[significantDigits - 1] == '0') --significantDigits;  // 1000 is 1e+03
    }
    exponent = integerDigits - 1;
  } else if (fractionDigits > 0) {
    significantDigits = fractionDigits - fractionLeadingZeros;
    exponent = fractionLeadingZeros + 1;
  } else {
    return true;  // 0 and -0, written as they are
  }

  // Two different decimals of at most 15 significant digits never read as the same double,
  // so such digits are the shortest that read back as it, and the only ones of their length.
  // The whole part must be below 10^15 as well: std::to_chars writes the whole part of a
  // larger double in full, 307762200305038976 for the text 307762200305039000.
  if (significantDigits > 15 || integerDigits > 15) return false;
  // std::to_chars chooses scientific notation (2.5e-05, 1e+06) where it is shorter, and
  // fixed notation where the two are equally long.
  const std::size_t scientificLength =
      significantDigits + (significantDigits > 1 ? 1 : 0) + 2 + (exponent < 100 ? 2 : 3);
  return unsignedLength <= scientificLength;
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
  const std::filesystem::file_type type = std::filesystem::status(path, error).type();
  if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket) {
    Fail("a FIFO or socket cannot hold a matrix");
  }

  errno = 0;
  file_ = std::fopen(path.c_str(), "wb");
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
