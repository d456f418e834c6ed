#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "field_map.h"

namespace qtx::preview {

// Reads a matrix file as this program writes it (QTF or QTT: one row a line, values
// separated by commas, a text between double quotes, an empty value as nothing; CR LF or
// LF ends a line) into a field map of at most `largestSide` cells a side. The file is read
// twice, first to count its rows and values, then into the map, so that only the map is
// held however large the matrix. A file that cannot be read, or rows of different lengths,
// are an UnexpectedFailure naming the path and the line.
//
// With `index`, also finds where each row and every MarkEvery-th value of it begin, so that
// any point can later be read back from the file.
struct MatrixFileIndex;
FieldMap ReadMatrixFileMap(const std::string& path, std::uint32_t largestSide = 1024,
                           MatrixFileIndex* index = nullptr);

// Where the values of a matrix file begin: a byte offset for every MarkEvery-th value of
// every row, about a thousandth of the file's size, so that a point is found by reading at
// most MarkEvery values of its row. The file's size tells that it has changed since.
struct MatrixFileIndex {
  static constexpr std::uint64_t MarkEvery = 256;
  std::string Path;
  std::uint64_t Size = 0;
  std::uint64_t Rows = 0;
  std::uint64_t Columns = 0;
  std::uint64_t MarksPerRow = 0;
  std::vector<std::uint64_t> Marks;  // row r's value k * MarkEvery at r * MarksPerRow + k
};
// Indexes a matrix file, reading it once, without making a map of it.
MatrixFileIndex IndexMatrixFile(const std::string& path);

// Points of a matrix read back from its file: Rows x Columns from FirstRow and FirstColumn,
// each as its number (NaN for an empty value or a text) and as the characters the file
// holds for it.
struct MatrixRegion {
  std::uint64_t FirstRow = 0;
  std::uint64_t FirstColumn = 0;
  std::uint64_t Rows = 0;
  std::uint64_t Columns = 0;
  std::vector<double> Numbers;    // row by row
  std::string Characters;         // of every point, one after the other
  std::vector<std::size_t> Ends;  // where each point's characters end in Characters

  bool Holds(std::uint64_t row, std::uint64_t column) const {
    return row >= FirstRow && row - FirstRow < Rows && column >= FirstColumn &&
           column - FirstColumn < Columns;
  }
  std::size_t IndexOf(std::uint64_t row, std::uint64_t column) const {
    return static_cast<std::size_t>((row - FirstRow) * Columns + (column - FirstColumn));
  }
  double NumberAt(std::uint64_t row, std::uint64_t column) const {
    return Numbers[IndexOf(row, column)];
  }
  std::string_view CharactersAt(std::uint64_t row, std::uint64_t column) const {
    const std::size_t at = IndexOf(row, column);
    const std::size_t begin = at == 0 ? 0 : Ends[at - 1];
    return std::string_view(Characters).substr(begin, Ends[at] - begin);
  }
};
// Reads the points of `rows` rows from `firstRow` and `columns` columns from `firstColumn`
// (within the matrix) from the indexed file. A file that has changed since it was indexed
// or cannot be read is an UnexpectedFailure naming the path.
MatrixRegion ReadMatrixRegion(const MatrixFileIndex& index, std::uint64_t firstRow,
                              std::uint64_t rows, std::uint64_t firstColumn, std::uint64_t columns);

}  // namespace qtx::preview
