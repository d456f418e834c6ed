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

// What OpenStream opens a file for: reading a file that ends (a regular file, and nothing
// else), or writing it anew (anything but a FIFO or a socket, which cannot hold a file's
// bytes: a device such as /dev/null is written as a file).
enum class StreamUse { ReadFile, WriteFile };

// The file at a UTF-8 path as a binary stream for `use`, opened without blocking, so that a
// FIFO without its other end never keeps the caller waiting, and checked on what was opened.
// On failure nullptr, with the cause after the path ("cannot open: ...", "not a regular
// file", "a FIFO or socket cannot hold a file").
std::FILE* OpenStream(const std::string& utf8Path, StreamUse use, std::string& cause);

std::filesystem::path PathFromUtf8(const std::string& utf8Path);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace qtx
