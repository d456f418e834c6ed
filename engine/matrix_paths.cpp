#include "matrix_paths.h"

#include "system_path.h"

namespace qtx {

namespace {

// Through the system's path type, so that only the last name's extension is replaced, never
// a dot in a folder's name, with the separators of the system the program runs on.
std::string WithExtension(const std::string& path, const char* extension) {
  return PathToUtf8(PathFromUtf8(path).replace_extension(extension));
}

}  // namespace

MatrixPaths DefaultMatrixPaths(const std::string& sourcePath) {
  return {WithExtension(sourcePath, ".QTF"), WithExtension(sourcePath, ".QTT")};
}

std::string PreviewPathBeside(const std::string& fieldMatrixPath) {
  return WithExtension(fieldMatrixPath, ".png");
}

std::string PathBesideFieldMatrix(const std::string& fieldMatrixPath, const char* extension) {
  return WithExtension(fieldMatrixPath, extension);
}

std::string NpyPathOf(const std::string& matrixPath) { return matrixPath + ".npy"; }

std::string AxesPathOf(const std::string& fieldMatrixPath) { return fieldMatrixPath + ".json"; }

std::string ReportPathOf(const std::string& fieldMatrixPath) {
  return fieldMatrixPath + ".report.json";
}

}  // namespace qtx
