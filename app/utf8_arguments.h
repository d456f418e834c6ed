#pragma once

// The command line as the program's UTF-8 strings. On Windows, main's argv holds the
// arguments in the ANSI code page, which loses every character outside it; there they are
// taken from the UTF-16 command line instead. Elsewhere they are argv as it is.

#include <string>
#include <vector>

namespace qtx {

std::vector<std::string> Utf8Arguments(int argc, char** argv);

// argv-style pointers into `arguments`, ended by a null pointer, for getopt and its kin.
std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments);

}  // namespace qtx
