/*
 * Asks the file system whether two UTF-8 paths lead to one file; a failed lookup gives false.
 */
#include "same_file.h"

#include <filesystem>
#include <system_error>

#include "system_path.h"

namespace qtx {

bool IsSameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(PathFromUtf8(first), PathFromUtf8(second), error);
  return !error && same;
}

}  // namespace qtx
