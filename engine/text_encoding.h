#pragma once

// Texts from a scan, which names its units in whatever encoding the program that wrote it
// used: UTF-8, or, as Windows programs write a micro sign, Latin-1.

#include <string>
#include <string_view>

namespace qtx {

// The text in UTF-8: as it stands when it is valid UTF-8, else each byte taken as Latin-1.
std::string TextAsUtf8(std::string_view text);

// A UTF-8 text as UTF-16 code units (a format that keeps its texts so); a byte that is no
// part of valid UTF-8 is taken as Latin-1.
std::u16string Utf16Of(std::string_view utf8);

}  // namespace qtx
