#pragma once

#include <cstdint>
#include <vector>

#include "field_value.h"

namespace qtx::preview {

// What a field map is of: the matrix's size, how far it was reduced, and what its values
// were.
struct FieldMapSummary {
  std::uint64_t Rows = 0;     // of the matrix: its X positions
  std::uint64_t Columns = 0;  // values per row: its Y positions
  // Each cell of the map stands for a square block of Block x Block points of the matrix
  // (fewer at the last row and column of cells when the counts are not multiples of it).
  std::uint64_t Block = 1;
  std::uint32_t CellRows = 0;
  std::uint32_t CellColumns = 0;
  std::uint64_t Numbers = 0;    // points that hold a number
  std::uint64_t NoNumbers = 0;  // points that hold an empty value or a text
  double Lowest = 0;            // of the numbers, when there is one
  double Highest = 0;
};

// A matrix reduced to at most a given number of cells a side: each cell the mean of the
// numbers in its block, NaN when the block holds none.
struct FieldMap {
  FieldMapSummary Summary;
  std::vector<float> Cells;  // row by row: cell (r, c) at r * CellColumns + c

  float CellAt(std::uint32_t row, std::uint32_t column) const {
    return Cells[std::size_t{row} * Summary.CellColumns + column];
  }
};

// Builds a field map from a matrix given value by value, row by row, as a run writes it,
// holding one row of blocks being summed and the cells finished so far: its memory depends
// on the size of the map, never on that of the matrix.
class FieldMapBuilder {
 public:
  explicit FieldMapBuilder(std::uint32_t largestSide = 1024);

  // Starts afresh with a matrix of this size. The block is the smallest that fits the
  // larger side into the largest side, the same along both, so that the map keeps the
  // proportions of the scanned plane.
  void Begin(std::uint64_t rows, std::uint64_t columns);
  void Add(const FieldValue& value) {
    if (value.Kind == ValueKind::Number) {
      AddNumber(value.Number);
    } else {
      ++summary_.NoNumbers;
    }
    if (++inBlock_ == summary_.Block) {
      inBlock_ = 0;
      ++cell_;
    }
  }
  void EndRow();

  // Whether every row of the matrix has been given since Begin.
  bool Complete() const { return begun_ && rowsSeen_ == summary_.Rows; }
  // The map so far; the builder is left to be begun again.
  FieldMap Take();

 private:
  void AddNumber(double number) {
    // Values beyond the row's length have no cell; a run never gives them.
    if (cell_ >= summary_.CellColumns) return;
    sums_[cell_] += number;
    ++counts_[cell_];
    if (summary_.Numbers == 0 || number < summary_.Lowest) summary_.Lowest = number;
    if (summary_.Numbers == 0 || number > summary_.Highest) summary_.Highest = number;
    ++summary_.Numbers;
  }
  void FinishBand();

  std::uint32_t largestSide_;
  bool begun_ = false;
  FieldMapSummary summary_;
  std::vector<float> cells_;
  std::vector<double> sums_;           // of the row of blocks being summed
  std::vector<std::uint64_t> counts_;  // numbers in each of its blocks
  std::uint64_t rowsSeen_ = 0;
  std::uint64_t inBlock_ = 0;  // values of the current row in the current block
  std::uint32_t cell_ = 0;     // the current block along the row
};

}  // namespace qtx::preview
