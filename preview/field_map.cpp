/*
 * Reduces a matrix that arrives value by value to at most a set number of cells a side, each the
 * mean of its block. Begin sizes the blocks and clears the state; the numbers of a row then go
 * into one sum and count per cell column. EndRow turns these into means once a band of rows is
 * full or the last row has come. Take moves the cells out, so Begin must come before the next
 * matrix.
 */
#include "field_map.h"

#include <algorithm>
#include <limits>

namespace qtx::preview {

namespace {

std::uint64_t DivideRoundingUp(std::uint64_t dividend, std::uint64_t divisor) {
  return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

}  // namespace

FieldMapBuilder::FieldMapBuilder(std::uint32_t largestSide)
    : largestSide_(std::max<std::uint32_t>(largestSide, 1)) {}

void FieldMapBuilder::Begin(std::uint64_t rows, std::uint64_t columns) {
  summary_ = FieldMapSummary();
  summary_.Rows = rows;
  summary_.Columns = columns;
  // 3000 rows and 500 columns with a largest side of 1024 need blocks of 3 and 1, so the block is
  // 3 and the map 1000 x 167 cells. The lower limit of 1 keeps an empty matrix from dividing by
  // zero below.
  summary_.Block = std::max<std::uint64_t>(
      1, std::max(DivideRoundingUp(rows, largestSide_), DivideRoundingUp(columns, largestSide_)));
  summary_.CellRows = static_cast<std::uint32_t>(DivideRoundingUp(rows, summary_.Block));
  summary_.CellColumns = static_cast<std::uint32_t>(DivideRoundingUp(columns, summary_.Block));
  cells_.assign(std::size_t{summary_.CellRows} * summary_.CellColumns,
                std::numeric_limits<float>::quiet_NaN());
  sums_.assign(summary_.CellColumns, 0.0);
  counts_.assign(summary_.CellColumns, 0);
  rowsSeen_ = 0;
  inBlock_ = 0;
  cell_ = 0;
  begun_ = true;
}

void FieldMapBuilder::EndRow() {
  inBlock_ = 0;
  cell_ = 0;
  if (rowsSeen_ >= summary_.Rows) return;  // rows beyond the matrix have no cells either
  ++rowsSeen_;
  if (rowsSeen_ % summary_.Block == 0 || rowsSeen_ == summary_.Rows) FinishBand();
}

void FieldMapBuilder::FinishBand() {
  // rowsSeen_ already counts the row just ended: with blocks of 3, six rows seen give band 1.
  const std::uint64_t band = (rowsSeen_ - 1) / summary_.Block;
  float* const row = cells_.data() + band * summary_.CellColumns;
  for (std::uint32_t column = 0; column < summary_.CellColumns; ++column) {
    // A block without numbers keeps the NaN that Begin wrote.
    if (counts_[column] > 0) {
      // A mean beyond the range of a float is drawn as the largest one of its sign.
      constexpr double Largest = std::numeric_limits<float>::max();
      const double mean = sums_[column] / static_cast<double>(counts_[column]);
      row[column] = static_cast<float>(std::clamp(mean, -Largest, Largest));
    }
    sums_[column] = 0.0;
    counts_[column] = 0;
  }
}

FieldMap FieldMapBuilder::Take() {
  FieldMap map{summary_, std::move(cells_)};
  cells_ = {};
  begun_ = false;
  return map;
}

}  // namespace qtx::preview
