// The field map: a matrix reduced to at most so many cells a side by block means, as its
// values arrive.

#include "field_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "matrix_text.h"

namespace qtx::preview {
namespace {

using testing::MapOf;
using testing::MatrixText;

constexpr float None = std::numeric_limits<float>::quiet_NaN();

struct ReductionCase {
  std::string Name;
  MatrixText Matrix;
  std::uint32_t LargestSide;
  std::uint64_t Block;
  std::vector<std::vector<float>> Cells;  // by cell row; None: no number in the block
  std::uint64_t Numbers;
  std::uint64_t NoNumbers;
  double Lowest;
  double Highest;
};

void PrintTo(const ReductionCase& entry, std::ostream* out) { *out << entry.Name; }

class Reductions : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(Reductions, GiveTheMeanOfTheNumbersOfEachBlock) {
  const ReductionCase& expected = GetParam();
  const FieldMap map = MapOf(expected.Matrix, expected.LargestSide);
  const FieldMapSummary& summary = map.Summary;
  EXPECT_EQ(summary.Rows, expected.Matrix.size());
  EXPECT_EQ(summary.Columns, expected.Matrix.front().size());
  EXPECT_EQ(summary.Block, expected.Block);
  ASSERT_EQ(summary.CellRows, expected.Cells.size());
  ASSERT_EQ(summary.CellColumns, expected.Cells.front().size());
  for (std::uint32_t row = 0; row < summary.CellRows; ++row) {
    for (std::uint32_t column = 0; column < summary.CellColumns; ++column) {
      const float want = expected.Cells[row][column];
      const float got = map.CellAt(row, column);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << "cell " << row << "," << column << " is " << got;
      } else {
        EXPECT_FLOAT_EQ(got, want) << "cell " << row << "," << column;
      }
    }
  }
  EXPECT_EQ(summary.Numbers, expected.Numbers);
  EXPECT_EQ(summary.NoNumbers, expected.NoNumbers);
  if (expected.Numbers > 0) {
    EXPECT_EQ(summary.Lowest, expected.Lowest);
    EXPECT_EQ(summary.Highest, expected.Highest);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, Reductions,
    ::testing::Values(
        ReductionCase{"SmallerThanTheLargestSideKeepsEveryPoint",
                      {{"-1.5", "", "2"}, {"\"off\"", "0", "7.25"}},
                      1024,
                      1,
                      {{-1.5f, None, 2}, {None, 0, 7.25f}},
                      4,
                      2,
                      -1.5,
                      7.25},
        ReductionCase{"BlocksAverageOnlyTheirNumbers",
                      {{"0", "10", "1", ""},
                       {"10", "0", "", "\"x\""},
                       {"", "", "4", "4"},
                       {"", "", "4", "-8"}},
                      2,
                      2,
                      {{5, 1}, {None, 1}},
                      9,
                      7,
                      -8,
                      10},
        // 5 rows into 2 cells a side take blocks of 3: the last cells hold what is left.
        ReductionCase{"TheLastBlocksHoldWhatIsLeft",
                      {{"1", "1", "1", "1"},
                       {"1", "1", "1", "1"},
                       {"1", "1", "1", "4"},
                       {"2", "2", "6", "6"},
                       {"2", "2", "6", "6"}},
                      2,
                      3,
                      {{1, 2}, {20.0f / 6, 6}},
                      20,
                      0,
                      1,
                      6},
        ReductionCase{"TheLongerSideDecidesTheBlockOfBoth",
                      {{"1", "2", "3", "4", "5"}},
                      2,
                      3,
                      {{2, 4.5f}},
                      5,
                      0,
                      1,
                      5},
        ReductionCase{"NoNumberAtAll", {{"", "\"t\""}}, 1024, 1, {{None, None}}, 0, 2, 0, 0}),
    [](const ::testing::TestParamInfo<ReductionCase>& info) { return info.param.Name; });

TEST(FieldMapBuilder, BegunAgainStartsAfreshAndIsCompleteAfterItsLastRow) {
  FieldMapBuilder builder;
  builder.Begin(2, 2);
  for (int row = 0; row < 2; ++row) {
    builder.Add(testing::ValueOf("9"));
    builder.Add(testing::ValueOf("9"));
    builder.EndRow();
  }
  EXPECT_TRUE(builder.Complete());

  builder.Begin(2, 1);
  builder.Add(testing::ValueOf("3"));
  builder.EndRow();
  EXPECT_FALSE(builder.Complete());
  builder.Add(testing::ValueOf(""));
  builder.EndRow();
  EXPECT_TRUE(builder.Complete());
  const FieldMap map = builder.Take();
  EXPECT_EQ(map.Summary.Numbers, 1u);
  EXPECT_EQ(map.Summary.NoNumbers, 1u);
  EXPECT_EQ(map.Summary.Highest, 3);
  EXPECT_EQ(map.CellAt(0, 0), 3);
  EXPECT_TRUE(std::isnan(map.CellAt(1, 0)));
  EXPECT_FALSE(builder.Complete());
}

}  // namespace
}  // namespace qtx::preview
