#include "matrix_file.h"

#include <cerrno>
#include <cstdio>
#include <functional>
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
  // `valuesPerRow` 0 takes the first row's length; every row must have the same.
  std::uint64_t Scan(const OnValue& onValue, std::uint64_t& valuesPerRow) {
    Open();
    std::uint64_t rows = 0;
    std::uint64_t inRow = 0;
    FieldValue value;
    int c = Next();
    if (c == EOF) return Close(), 0;
    for (;;) {
      c = ReadField(c, value);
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
    Close();
    return rows;
  }

 private:
  // Reads one field that begins with `c` and returns the character after it: a comma, a
  // line end or EOF.
  int ReadField(int c, FieldValue& value) {
    if (c == '"') {
      for (;;) {
        c = Next();
        if (c == EOF) Fail("ends inside a quoted text");
        if (c != '"') continue;
        c = Next();
        if (c != '"') break;  // a doubled quote stands for one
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
    if (token_.empty()) {
      value.SetEmpty();
    } else if (const std::optional<double> number = tooLong ? std::nullopt : ParseNumber(token_)) {
      value.SetNumber(*number);
    } else {
      value.SetText({});
    }
    return c;
  }

  void Open() {
    std::string cause;
    file_.reset(OpenStream(path_, StreamUse::ReadFile, cause));
    if (!file_) throw UnexpectedFailure(path_ + ": " + cause);
    line_ = 1;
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
    return c;
  }

  void Close() { file_.reset(); }

  [[noreturn]] void Fail(const std::string& what) const {
    throw UnexpectedFailure(path_ + ": line " + std::to_string(line_) + ": " + what);
  }

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::uint64_t line_ = 1;
  std::string token_;
};

}  // namespace

FieldMap ReadMatrixFileMap(const std::string& path, std::uint32_t largestSide) {
  MatrixFileScanner scanner(path);
  std::uint64_t valuesPerRow = 0;
  const std::uint64_t rows = scanner.Scan([](const FieldValue&, bool) {}, valuesPerRow);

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
