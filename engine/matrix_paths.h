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

// Where the further outputs of a run go by default: beside the field matrix, the picture
// under its name with .png for its extension (Field1.QTF: Field1.png), the .npy files and
// the axes under the matrices' whole names with .npy and .json added (Field1.QTF.npy,
// Field1.QTT.npy, Field1.QTF.json), so that the two matrices' files never share a name.
std::string PreviewPathBeside(const std::string& fieldMatrixPath);
// A file of the whole scan beside the field matrix, under its name with `extension` for its
// extension (Field1.QTF, ".nc": Field1.nc).
std::string PathBesideFieldMatrix(const std::string& fieldMatrixPath, const char* extension);
std::string NpyPathOf(const std::string& matrixPath);
std::string AxesPathOf(const std::string& fieldMatrixPath);
// The field-quality report, under the field matrix's whole name with .report.json added
// (Field1.QTF.report.json).
std::string ReportPathOf(const std::string& fieldMatrixPath);

}  // namespace qtx
