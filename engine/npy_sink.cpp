#include "npy_sink.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "failures.h"

namespace qtx {

namespace {

constexpr std::size_t BufferSize = 64 * 1024;

std::string DictionaryOf(std::uint64_t rows, std::uint64_t columns) {
  return "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
         std::to_string(columns) + "), }";
}

// The header of `dictionary`, padded with blanks to `room` characters at least.
std::string HeaderOf(std::string dictionary, std::size_t room) {
  if (dictionary.size() < room) dictionary.append(room - dictionary.size(), ' ');
  // Magic (6 bytes), version (2) and length (2) come before the dictionary.
  constexpr std::size_t Preamble = 10;
  constexpr std::size_t Alignment = 64;
  const std::size_t unpadded = Preamble + dictionary.size() + 1;  // with its line feed
  dictionary.append((Alignment - unpadded % Alignment) % Alignment, ' ');
  dictionary.push_back('\n');

  const auto length = static_cast<std::uint16_t>(dictionary.size());
  std::string header("\x93NUMPY\x01\x00", 8);
  header.push_back(static_cast<char>(length & 0xff));
  header.push_back(static_cast<char>(length >> 8));
  return header + dictionary;
}

}  // namespace

std::string NpyHeader(std::uint64_t rows, std::uint64_t columns) {
  return HeaderOf(DictionaryOf(rows, columns), 0);
}

std::string NpyHeaderWithRoom(std::uint64_t rows, std::uint64_t columns) {
  constexpr std::uint64_t Largest = std::numeric_limits<std::uint64_t>::max();
  return HeaderOf(DictionaryOf(rows, columns), DictionaryOf(Largest, Largest).size());
}

NpySink::NpySink(std::string path) : pending_(std::move(path)) {}

NpySink::~NpySink() { CloseQuietly(); }

void NpySink::Fail(const std::string& cause) const {
  throw UnexpectedFailure(Path() + ": " + cause);
}

template <typename Write>
void NpySink::OnFile(const Write& write) {
  try {
    write();
  } catch (const UnexpectedFailure& failure) {
    const std::string cause = pending_.AsCauseOfTheFile(failure.what());
    if (cause == failure.what()) throw;
    throw UnexpectedFailure(cause);
  }
}

void NpySink::CloseQuietly() {
  if (!file_.IsOpen()) return;
  try {
    file_.Close();
  } catch (const UnexpectedFailure&) {
  }
}

std::string NpySink::Header() const {
  const MatrixShape counted = count_.Counted();
  if (!count_.Counts()) return NpyHeader(counted.Rows, counted.ValuesPerRow);
  // A grid without rows, whose Y positions are beyond a million, has no count of them to
  // give: its shape is (0, 0), which holds its no values all the same.
  const std::uint64_t columns =
      counted.ValuesPerRow == MatrixShape::Unknown ? 0 : counted.ValuesPerRow;
  return NpyHeaderWithRoom(counted.Rows, columns);
}

void NpySink::Begin(const MatrixShape& shape) {
  if (file_.IsOpen()) Close();
  count_.Begin(shape);
  const std::string& temporary = pending_.TemporaryPath();
  OnFile([&] {
    file_.OpenForWriting(temporary);
    file_.Empty();
  });
  if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(BufferSize);
  used_ = 0;
  const std::string header = Header();
  Append(header.data(), header.size());
}

void NpySink::Value(const FieldValue& value, std::string_view /*asRead*/) {
  double number = std::numeric_limits<double>::quiet_NaN();
  if (value.Kind == ValueKind::Number) number = value.Number == 0 ? 0.0 : value.Number;
  count_.Value();
  // Little-endian whatever the machine's own order, byte by byte.
  const auto bits = std::bit_cast<std::uint64_t>(number);
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  Append(bytes, sizeof bytes);
}

void NpySink::Append(const void* bytes, std::size_t size) {
  if (!file_.IsOpen()) Fail("written before it was begun");
  if (BufferSize - used_ < size) Flush();
  std::memcpy(buffer_.get() + used_, bytes, size);
  used_ += size;
}

void NpySink::Flush() {
  if (used_ == 0) return;
  const std::size_t buffered = used_;
  used_ = 0;  // what could not be written is reported once
  OnFile([&] { file_.Write(reinterpret_cast<const char*>(buffer_.get()), buffered); });
}

void NpySink::Close() {
  if (!file_.IsOpen()) return;
  try {
    Flush();
    if (count_.Counts()) {
      // The counted shape over the header the file began with, which has room for it.
      const std::string header = Header();
      OnFile([&] { file_.WriteAt(0, header.data(), header.size()); });
    }
  } catch (...) {
    CloseQuietly();
    throw;
  }
  OnFile([&] { file_.Close(); });
}

void NpySink::Publish() {
  if (!pending_.HasTemporary()) Fail("cannot write: no pass of the run has begun it");
  try {
    Close();
  } catch (const UnexpectedFailure&) {
    pending_.Remove();
    throw;
  }
  pending_.Publish();
}

void NpySink::Discard() {
  CloseQuietly();
  pending_.Remove();
}

}  // namespace qtx
