// A matrix file read back point by point: the characters the file holds for each point,
// wherever in its row the point lies.

#include "matrix_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "failures.h"
#include "test_support.h"

namespace qtx::preview {
namespace {

using qtx::testing::TempDir;

// The characters of the point at `row`, `column` of the matrix written below: numbers in
// shortest form, every seventh point empty and every eleventh a text.
std::string PointText(std::uint64_t row, std::uint64_t column) {
  const std::uint64_t n = row * 1000 + column;
  if (n % 11 == 0) return "\"t" + std::to_string(n) + "\"\"q\"";
  if (n % 7 == 0) return "";
  return std::to_string(row) + "." + std::to_string(column + 1) + "e-3";
}

TEST(MatrixFile, ReadsBackTheCharactersOfAnyRegionAcrossTheMarksOfItsRows) {
  TempDir dir;
  const std::string path = dir.Path("grid.QTF");
  constexpr std::uint64_t Rows = 5;
  constexpr std::uint64_t Columns = 3 * MatrixFileIndex::MarkEvery + 7;
  std::string text;
  for (std::uint64_t row = 0; row < Rows; ++row) {
    for (std::uint64_t column = 0; column < Columns; ++column) {
      text += PointText(row, column) + (column + 1 < Columns ? "," : row % 2 ? "\n" : "\r\n");
    }
  }
  qtx::testing::WriteFile(path, text);
  MatrixFileIndex index;
  const FieldMap map = ReadMatrixFileMap(path, 1024, &index);
  EXPECT_EQ(map.Summary.Columns, Columns);
  EXPECT_EQ(index.Rows, Rows);
  EXPECT_EQ(index.Columns, Columns);
  EXPECT_EQ(IndexMatrixFile(path).Marks, index.Marks);

  struct Case {
    std::uint64_t FirstRow, Rows, FirstColumn, Columns;
  };
  for (const Case& entry : std::vector<Case>{{0, 5, 0, Columns},
                                             {1, 1, 255, 2},
                                             {2, 3, 511, 260},
                                             {4, 1, Columns - 1, 1},
                                             {3, 2, 700, 75}}) {
    const MatrixRegion region =
        ReadMatrixRegion(index, entry.FirstRow, entry.Rows, entry.FirstColumn, entry.Columns);
    for (std::uint64_t row = entry.FirstRow; row < entry.FirstRow + entry.Rows; ++row) {
      for (std::uint64_t column = entry.FirstColumn; column < entry.FirstColumn + entry.Columns;
           ++column) {
        const std::string expected = PointText(row, column);
        ASSERT_EQ(region.CharactersAt(row, column), expected) << row << ", " << column;
        const bool number = !expected.empty() && expected.front() != '"';
        EXPECT_EQ(std::isnan(region.NumberAt(row, column)), !number) << row << ", " << column;
      }
    }
  }
  EXPECT_EQ(ReadMatrixRegion(index, 2, 1, 300, 1).NumberAt(2, 300), 2.301e-3);

  // A file changed since: never a point of another matrix taken for one of this.
  qtx::testing::WriteFile(path, text.substr(0, text.size() - 3) + "\r\n");
  EXPECT_THROW(ReadMatrixRegion(index, 0, 1, 0, 1), UnexpectedFailure);
  EXPECT_THROW(ReadMatrixRegion(index, 0, 6, 0, 1), UnexpectedFailure);
}

}  // namespace
}  // namespace qtx::preview
