#include "field_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "failures.h"
#include "system_path.h"

namespace qtx {

namespace {

// The room the buffer keeps beyond the longest field. Each read fills all the room there is,
// so even a field of the longest length that straddles two reads is kept whole after it has
// been moved to the front, with at least this much read after it.
constexpr std::size_t ReadChunk = 256 * 1024;
constexpr std::size_t BufferSize = FieldReader::MaxFieldLength + ReadChunk;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsSeparator(char c) { return c == ',' || IsLineEnd(c); }

std::string SystemMessage(int error) { return std::generic_category().message(error); }

}  // namespace

FieldReader::FieldReader() = default;

FieldReader::~FieldReader() {
  if (file_ != nullptr) std::fclose(file_);
}

void FieldReader::Open(const std::string& path) {
  if (open_) Fail("the reader is already open");
  path_ = path;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), error);
  if (error) Fail("cannot open: " + error.message());
  if (!std::filesystem::is_regular_file(status)) Fail("not a regular file");

  errno = 0;
  file_ = OpenFile(path, "rb");
  if (file_ == nullptr) Fail("cannot open: " + SystemMessage(errno));
  // The reader's own buffer is the only one; the stream passes reads straight through.
  std::setvbuf(file_, nullptr, _IONBF, 0);

  const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(path), error);
  totalBytes_ = error ? 0 : size;
  if (!ownedBuffer_) ownedBuffer_ = std::make_unique<char[]>(BufferSize);
  position_ = end_ = ownedBuffer_.get();
  bytesTaken_ = 0;
  endOfInput_ = false;
  atLineStart_ = true;
  open_ = true;
}

void FieldReader::OpenMemory(std::string_view bytes) {
  if (open_) Fail("the reader is already open");
  path_ = "(memory)";
  // The caller's bytes are the whole input: nothing is ever read into the buffer.
  position_ = bytes.data();
  end_ = position_ + bytes.size();
  totalBytes_ = bytesTaken_ = bytes.size();
  endOfInput_ = true;
  atLineStart_ = true;
  open_ = true;
}

void FieldReader::Close() {
  if (!open_) return;
  open_ = false;
  position_ = end_ = nullptr;
  if (file_ == nullptr) return;
  std::FILE* const file = file_;
  file_ = nullptr;
  errno = 0;
  if (std::fclose(file) != 0) Fail("cannot close: " + SystemMessage(errno));
}

std::uint64_t FieldReader::RemainingBytes() const {
  const std::uint64_t unread = totalBytes_ > bytesTaken_ ? totalBytes_ - bytesTaken_ : 0;
  return unread + static_cast<std::uint64_t>(end_ - position_);
}

void FieldReader::Fail(const std::string& cause) const {
  throw UnexpectedFailure(path_ + ": " + cause);
}

bool FieldReader::ReadMore() {
  if (endOfInput_) return false;
  // Everything from position_ on belongs to the field being scanned; keep it.
  const std::size_t kept = static_cast<std::size_t>(end_ - position_);
  if (kept > MaxFieldLength + 2) {  // + 2 for the quotes of a quoted field
    Fail("a field is longer than " + std::to_string(MaxFieldLength) + " bytes");
  }
  char* const buffer = ownedBuffer_.get();
  if (position_ != buffer) {
    std::memmove(buffer, position_, kept);
    position_ = buffer;
    end_ = buffer + kept;
  }
  const std::size_t read = std::fread(buffer + kept, 1, BufferSize - kept, file_);
  if (read == 0) {
    if (std::ferror(file_)) Fail("cannot read: " + SystemMessage(errno));
    endOfInput_ = true;
    return false;
  }
  end_ += read;
  bytesTaken_ += read;
  return true;
}

inline bool FieldReader::Available(std::size_t offset) {
  while (position_ + offset >= end_) {
    if (!ReadMore()) return false;
  }
  return true;
}

FieldReader::RawField FieldReader::NextField() {
  if (!open_) Fail("the reader is not open");

  // Blanks before a field, and line ends before the first field of a line, are skipped.
  // Shaped for speed: the loop runs over the bytes already buffered and asks for more
  // only when it reaches their end, instead of checking the end at every byte.
  for (;;) {
    while (position_ != end_ && (IsBlank(*position_) || (atLineStart_ && IsLineEnd(*position_)))) {
      ++position_;
    }
    if (position_ != end_ || !ReadMore()) break;
  }
  if (position_ == end_) {
    if (atLineStart_) Fail("no field left: the file ends too early");
    // A comma right before the end of the file leaves one Empty field.
    atLineStart_ = true;
    return {};
  }
  return *position_ == '"' ? NextQuotedField() : NextUnquotedField();
}

// Offsets are counted from position_, which ReadMore may move while a field is scanned.
FieldReader::RawField FieldReader::NextUnquotedField() {
  // Shaped for speed as in NextField: a field almost always lies wholly in the buffer.
  std::size_t length = 0;
  bool separated = false;
  for (;;) {
    const char* scan = position_ + length;
    while (scan != end_ && !IsSeparator(*scan)) ++scan;
    length = static_cast<std::size_t>(scan - position_);
    if (scan != end_) {
      separated = true;
      break;
    }
    if (!ReadMore()) break;
  }
  const char* const start = position_;
  std::size_t trimmed = length;
  while (trimmed > 0 && IsBlank(start[trimmed - 1])) --trimmed;
  EndField(length, separated);
  return {std::string_view(start, trimmed), false};
}

FieldReader::RawField FieldReader::NextQuotedField() {
  std::size_t closing = 1;
  bool doubledQuotes = false;
  for (;;) {
    if (!Available(closing)) Fail("a quoted field has no closing quote");
    if (position_[closing] == '"') {
      if (!Available(closing + 1) || position_[closing + 1] != '"') break;
      doubledQuotes = true;
      closing += 2;
    } else {
      ++closing;
    }
  }
  std::size_t after = closing + 1;
  while (Available(after) && IsBlank(position_[after])) ++after;
  const bool separated = Available(after);
  if (separated && !IsSeparator(position_[after])) {
    Fail("characters follow the closing quote of a field");
  }

  const char* const start = position_;
  std::string_view characters(start + 1, closing - 1);
  if (doubledQuotes) {
    unquoted_.clear();
    for (std::size_t i = 0; i < characters.size(); ++i) {
      unquoted_.push_back(characters[i]);
      if (characters[i] == '"') ++i;  // the second quote of a pair
    }
    characters = unquoted_;
  }
  EndField(after, separated);
  return {characters, true};
}

// Steps over a field of `length` bytes and the separator after it, if any. The bytes of
// the field stay in the buffer until the next read.
void FieldReader::EndField(std::size_t length, bool separated) {
  if (separated) {
    atLineStart_ = position_[length] != ',';
    position_ += length + 1;
  } else {
    atLineStart_ = true;
    position_ += length;
  }
}

void FieldReader::ReadValue(FieldValue& value) { ReadNumberCharacters(value); }

std::string_view FieldReader::ReadNumberCharacters(FieldValue& value) {
  const RawField field = NextField();
  if (field.Quoted) {
    value.SetText(field.Characters);
  } else if (field.Characters.empty()) {
    value.SetEmpty();
  } else if (const std::optional<double> number = ParseNumber(field.Characters)) {
    value.SetNumber(*number);
    return field.Characters;
  } else {
    value.SetText(field.Characters);
  }
  return {};
}

FieldValue FieldReader::ReadValue() {
  FieldValue value;
  ReadValue(value);
  return value;
}

std::string FieldReader::ReadText() { return std::string(NextField().Characters); }

// Shaped for speed: the three positions of a record are stepped over as fields, so that a
// malformed one still fails the read, but not interpreted, since no step of a run uses them.
void FieldReader::SkipPositions(ScanRecord& record) {
  constexpr int PositionCount = 3;
  for (int position = 0; position < PositionCount; ++position) {
    NextField();
    record.Values[position].SetEmpty();
  }
}

void FieldReader::ReadRecord(ScanRecord& record) {
  SkipPositions(record);
  ReadValue(record.Field());
  ReadValue(record.Values[4]);  // the temperature
}

void FieldReader::ReadRecord(ScanRecord& record, RecordCharacters& characters) {
  SkipPositions(record);
  // Copied, since reading the next field may move the buffer; a number's characters are
  // few, and a string keeps its capacity, so this allocates nothing record after record.
  characters.Field.assign(ReadNumberCharacters(record.Field()));
  characters.Temperature.assign(ReadNumberCharacters(record.Values[4]));
}

ScanRecord FieldReader::ReadRecord() {
  ScanRecord record;
  ReadRecord(record);
  return record;
}

}  // namespace qtx
