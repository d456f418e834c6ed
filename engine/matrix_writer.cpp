#include "matrix_writer.h"

#include <cerrno>
#include <charconv>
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

}  // namespace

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
