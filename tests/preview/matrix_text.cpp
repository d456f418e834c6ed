/*
 * Turns cells written as strings into field values and feeds them through a map builder.
 */
#include "matrix_text.h"

namespace qtx::preview::testing {

FieldValue ValueOf(const std::string& cell) {
  if (cell.empty()) return FieldValue::MakeEmpty();
  // `"ab"` has 4 characters and gives substr(1, 2), ab.
  if (cell.size() >= 2 && cell.front() == '"') {
    return FieldValue::MakeText(cell.substr(1, cell.size() - 2));
  }
  return FieldValue::MakeNumber(std::stod(cell));
}

FieldMap MapOf(const MatrixText& matrix, std::uint32_t largestSide) {
  FieldMapBuilder builder(largestSide);
  // The first row sets the column count; an empty matrix has no front() to ask.
  builder.Begin(matrix.size(), matrix.empty() ? 0 : matrix.front().size());
  for (const auto& row : matrix) {
    for (const std::string& cell : row) builder.Add(ValueOf(cell));
    builder.EndRow();
  }
  return builder.Take();
}

}  // namespace qtx::preview::testing
