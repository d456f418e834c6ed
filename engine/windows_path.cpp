#include "windows_path.h"

namespace qtx {

bool IsForeignWindowsPath(std::string_view path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  const bool driveLetter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                                (path[0] >= 'a' && path[0] <= 'z'));
  return driveLetter && path[1] == ':' && path[2] == '\\';
#endif
}

}  // namespace qtx
