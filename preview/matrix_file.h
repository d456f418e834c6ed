#pragma once

#include <cstdint>
#include <string>

#include "field_map.h"

namespace qtx::preview {

// Reads a matrix file as this program writes it (QTF or QTT: one row a line, values
// separated by commas, a text between double quotes, an empty value as nothing; CR LF or
// LF ends a line) into a field map of at most `largestSide` cells a side. The file is read
// twice, first to count its rows and values, then into the map, so that only the map is
// held however large the matrix. A file that cannot be read, or rows of different lengths,
// are an UnexpectedFailure naming the path and the line.
FieldMap ReadMatrixFileMap(const std::string& path, std::uint32_t largestSide = 1024);

}  // namespace qtx::preview
