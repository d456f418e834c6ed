#pragma once

#include <string>

namespace qtx {

// The matrices that a scan converts into when no one names them: beside the scan, under its
// name with the extension replaced by .QTF for the field values and by .QTT for the
// temperatures (a name without one gains it). Paths in UTF-8, as the engine takes them.
struct MatrixPaths {
  std::string FieldMatrixPath;
  std::string TemperatureMatrixPath;
};

MatrixPaths DefaultMatrixPaths(const std::string& sourcePath);

}  // namespace qtx
