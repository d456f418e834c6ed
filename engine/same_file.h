#pragma once

#include <string>

namespace qtx {

// True when both paths exist and name the same file (the same device and inode), however
// they are spelled: relative or absolute, through symbolic links or hard links.
bool IsSameFile(const std::string& first, const std::string& second);

}  // namespace qtx
