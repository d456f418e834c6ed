#include "same_file.h"

#include <filesystem>
#include <system_error>

namespace qtx {

bool IsSameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(first, second, error);
  return !error && same;
}

}  // namespace qtx
