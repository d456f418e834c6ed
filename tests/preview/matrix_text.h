#pragma once

// Small matrices for the map's tests, written as their cells read: a number, "" for an
// empty value, and "text" (in quotes) for a text.

#include <string>
#include <vector>

#include "field_map.h"
#include "field_value.h"

namespace qtx::preview::testing {

using MatrixText = std::vector<std::vector<std::string>>;

FieldValue ValueOf(const std::string& cell);
// The map of `matrix` fed value by value, row by row, as a run feeds it.
FieldMap MapOf(const MatrixText& matrix, std::uint32_t largestSide = 1024);

}  // namespace qtx::preview::testing
