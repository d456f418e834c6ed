#pragma once

// Paths are UTF-8 throughout the program. These functions are where they meet the system:
// on Windows, whose narrow file functions read names in the ANSI code page, they become
// UTF-16; elsewhere the bytes go to the system as they are.

#include <cstdio>
#include <filesystem>
#include <string>

namespace qtx {

// std::fopen of a UTF-8 path; on failure nullptr, with errno saying why.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

std::filesystem::path PathFromUtf8(const std::string& utf8Path);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace qtx
