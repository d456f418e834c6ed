#pragma once

#include <string_view>

namespace qtx {

// Whether `path` is a Windows path (a drive letter, a colon and a backslash, as in
// C:\QUAV\MAGNET\Field1.QTF) on a system that has no drive letters. Such a name is a legal
// file name here, so opening it would quietly create a file of that odd name in the working
// folder instead of the file the user meant; the run refuses it instead. Always false on
// Windows, where the name opens a file as usual.
bool IsForeignWindowsPath(std::string_view path);

inline constexpr char ForeignWindowsPathCause[] =
    "a Windows path, which names no file on this system";

}  // namespace qtx
