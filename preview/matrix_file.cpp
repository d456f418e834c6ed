#include "matrix_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>

#include "failures.h"
#include "system_path.h"

namespace qtx::preview {

namespace {

// Longer unquoted fields are texts: no number is written with so many characters.
constexpr std::size_t LongestNumber = 1024;

class MatrixFileScanner {
 public:
  using OnValue = std::function<void(const FieldValue& value, bool lastInRow)>;

  explicit MatrixFileScanner(std::string path) : path_(std::move(path)) {}

  // Calls `onValue` for each value in file order and returns the number of rows.
  // `valuesPerRow` 0 takes the first row's length; every row must have the same. With
  // `marks`, notes where every MarkEvery-th value of each row begins.
  std::uint64_t Scan(const OnValue& onValue, std::uint64_t& valuesPerRow,
                     std::vector<std::uint64_t>* marks = nullptr) {
    Open();
    std::uint64_t rows = 0;
    std::uint64_t inRow = 0;
    FieldValue value;
    int c = Next();
    if (c == EOF) return Close(), 0;
    for (;;) {
      if (marks != nullptr && inRow % MatrixFileIndex::MarkEvery == 0) {
        marks->push_back(position_ - 1);
      }
      c = ReadField(c, value, nullptr);
      const bool lastInRow = c != ',';
      ++inRow;
      if (lastInRow) {
        ++rows;
        if (valuesPerRow == 0) valuesPerRow = inRow;
        if (inRow != valuesPerRow) {
          Fail("holds " + std::to_string(inRow) + " values where the first line holds " +
               std::to_string(valuesPerRow));
        }
      } else if (valuesPerRow != 0 && inRow >= valuesPerRow) {
        Fail("holds more values than the first line, " + std::to_string(valuesPerRow));
      }
      onValue(value, lastInRow);
      if (!lastInRow) {
        c = Next();
        continue;
      }
      inRow = 0;
      if (c == '\r') {
        c = Next();
        if (c == '\n') c = Next();
      } else if (c == '\n') {
        c = Next();
      }
      ++line_;
      if (c == EOF) break;
    }
    size_ = position_;
    Close();
    return rows;
  }

  // The bytes the last Scan read: the file's size then.
  std::uint64_t Size() const { return size_; }

  // Reads `count` values of the row `row` from the value `first` on, beginning at the byte
  // `offset`, where the value `atOffset` of the row begins; calls `onValue` with each
  // value and its characters. The row must hold `valuesPerRow` values.
  void ReadRow(std::uint64_t row, std::uint64_t offset, std::uint64_t atOffset, std::uint64_t first,
               std::uint64_t count, std::uint64_t valuesPerRow,
               const std::function<void(const FieldValue&, const std::string&)>& onValue) {
    line_ = row + 1;
    if (!Seek(offset)) {
      throw UnexpectedFailure(path_ + ": cannot read: " + std::generic_category().message(errno));
    }
    FieldValue value;
    int c = Next();
    for (std::uint64_t column = atOffset; column < first + count; ++column) {
      c = ReadField(c, value, &raw_);
      if (column >= first) onValue(value, raw_);
      const bool lastInRow = c != ',';
      if (lastInRow != (column + 1 == valuesPerRow)) {
        Fail("holds other values than when it was opened");
      }
      if (!lastInRow) c = Next();
    }
  }

  void Open() {
    std::string cause;
    file_.reset(OpenStream(path_, StreamUse::ReadFile, cause));
    if (!file_) throw UnexpectedFailure(path_ + ": " + cause);
    line_ = 1;
    position_ = 0;
  }

  // The file's size as it is now.
  std::uint64_t SizeNow() {
    if (!Seek(-1)) {
      throw UnexpectedFailure(path_ + ": cannot read: " + std::generic_category().message(errno));
    }
#ifdef _WIN32
    const long long size = _ftelli64(file_.get());
#else
    const off_t size = ftello(file_.get());
#endif
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
  }

  void Close() { file_.reset(); }

 private:
  // Moves to the byte `offset`; -1 for the end of the file.
  bool Seek(std::int64_t offset) {
    const int whence = offset < 0 ? SEEK_END : SEEK_SET;
    const std::int64_t to = offset < 0 ? 0 : offset;
#ifdef _WIN32
    const bool moved = _fseeki64(file_.get(), to, whence) == 0;
#else
    const bool moved = fseeko(file_.get(), static_cast<off_t>(to), whence) == 0;
#endif
    if (moved && offset >= 0) position_ = static_cast<std::uint64_t>(offset);
    return moved;
  }

  // Reads one field that begins with `c` and returns the character after it: a comma, a
  // line end or EOF. With `raw`, keeps the field's characters there, up to a bound.
  int ReadField(int c, FieldValue& value, std::string* raw) {
    if (raw != nullptr) raw->clear();
    const auto keep = [&](int character) {
      if (raw != nullptr && raw->size() < LongestNumber)
        raw->push_back(static_cast<char>(character));
    };
    if (c == '"') {
      keep(c);
      for (;;) {
        c = Next();
        keep(c);
        if (c == EOF) Fail("ends inside a quoted text");
        if (c != '"') continue;
        c = Next();
        if (c != '"') break;  // a doubled quote stands for one
        keep(c);
      }
      if (c != ',' && c != '\r' && c != '\n' && c != EOF) {
        Fail("characters follow the closing quote of a text");
      }
      value.SetText({});  // what a text says plays no part in the map
      return c;
    }
    token_.clear();
    bool tooLong = false;
    while (c != ',' && c != '\r' && c != '\n' && c != EOF) {
      if (token_.size() < LongestNumber) {
        token_.push_back(static_cast<char>(c));
      } else {
        tooLong = true;
      }
      c = Next();
    }
    if (raw != nullptr) raw->assign(token_);
    if (token_.empty()) {
      value.SetEmpty();
    } else if (const std::optional<double> number = tooLong ? std::nullopt : ParseNumber(token_)) {
      value.SetNumber(*number);
    } else {
      value.SetText({});
    }
    return c;
  }

  int Next() {
    // One reader a file, on one thread: the unlocked read saves a lock a character.
#ifdef _WIN32
    const int c = _getc_nolock(file_.get());
#else
    const int c = getc_unlocked(file_.get());
#endif
    if (c == EOF && std::ferror(file_.get())) {
      throw UnexpectedFailure(path_ + ": cannot read: " + std::generic_category().message(errno));
    }
    if (c != EOF) ++position_;
    return c;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw UnexpectedFailure(path_ + ": line " + std::to_string(line_) + ": " + what);
  }

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::uint64_t line_ = 1;
  std::uint64_t position_ = 0;  // of the next character
  std::uint64_t size_ = 0;
  std::string token_;
  std::string raw_;
};

}  // namespace

namespace {

MatrixFileIndex MakeIndex(const std::string& path, MatrixFileScanner& scanner,
                          std::vector<std::uint64_t> marks, std::uint64_t rows,
                          std::uint64_t valuesPerRow) {
  MatrixFileIndex index;
  index.Path = path;
  index.Size = scanner.Size();
  index.Rows = rows;
  index.Columns = valuesPerRow;
  index.MarksPerRow = valuesPerRow == 0 ? 0 : (valuesPerRow - 1) / MatrixFileIndex::MarkEvery + 1;
  index.Marks = std::move(marks);
  return index;
}

}  // namespace

MatrixFileIndex IndexMatrixFile(const std::string& path) {
  MatrixFileScanner scanner(path);
  std::uint64_t valuesPerRow = 0;
  std::vector<std::uint64_t> marks;
  const std::uint64_t rows = scanner.Scan([](const FieldValue&, bool) {}, valuesPerRow, &marks);
  return MakeIndex(path, scanner, std::move(marks), rows, valuesPerRow);
}

MatrixRegion ReadMatrixRegion(const MatrixFileIndex& index, std::uint64_t firstRow,
                              std::uint64_t rows, std::uint64_t firstColumn,
                              std::uint64_t columns) {
  MatrixRegion region{firstRow, firstColumn, rows, columns, {}, {}, {}};
  if (rows == 0 || columns == 0) return region;
  if (firstRow + rows > index.Rows || firstColumn + columns > index.Columns) {
    throw UnexpectedFailure(index.Path + ": no such points in the matrix");
  }
  MatrixFileScanner scanner(index.Path);
  scanner.Open();
  if (scanner.SizeNow() != index.Size) {
    throw UnexpectedFailure(index.Path + ": changed since it was opened");
  }
  region.Numbers.reserve(static_cast<std::size_t>(rows * columns));
  region.Ends.reserve(static_cast<std::size_t>(rows * columns));
  const std::uint64_t mark = firstColumn / MatrixFileIndex::MarkEvery;
  for (std::uint64_t row = firstRow; row < firstRow + rows; ++row) {
    scanner.ReadRow(row, index.Marks[row * index.MarksPerRow + mark],
                    mark * MatrixFileIndex::MarkEvery, firstColumn, columns, index.Columns,
                    [&](const FieldValue& value, const std::string& characters) {
                      region.Numbers.push_back(value.Kind == ValueKind::Number
                                                   ? value.Number
                                                   : std::numeric_limits<double>::quiet_NaN());
                      region.Characters += characters;
                      region.Ends.push_back(region.Characters.size());
                    });
  }
  scanner.Close();
  return region;
}

FieldMap ReadMatrixFileMap(const std::string& path, std::uint32_t largestSide,
                           MatrixFileIndex* index) {
  MatrixFileScanner scanner(path);
  std::uint64_t valuesPerRow = 0;
  std::vector<std::uint64_t> marks;
  const std::uint64_t rows = scanner.Scan([](const FieldValue&, bool) {}, valuesPerRow,
                                          index != nullptr ? &marks : nullptr);
  if (index != nullptr) *index = MakeIndex(path, scanner, std::move(marks), rows, valuesPerRow);

  FieldMapBuilder builder(largestSide);
  builder.Begin(rows, valuesPerRow);
  const std::uint64_t rowsRead = scanner.Scan(
      [&](const FieldValue& value, bool lastInRow) {
        builder.Add(value);
        if (lastInRow) builder.EndRow();
      },
      valuesPerRow);
  if (rowsRead != rows) throw UnexpectedFailure(path + ": changed while it was read");
  return builder.Take();
}

}  // namespace qtx::preview
