#pragma once

// The written form of a number: the text a matrix holds for a double.

#include <cstddef>
#include <string_view>

namespace qtx {

// Whether `text`, a number as ParseNumber reads it, is exactly what the writer writes for
// the double it reads as, which is what std::to_chars writes but for a zero of either sign:
// the shortest digits that read back as that double, in fixed notation where that is not
// longer than scientific. Only fixed notation with at most 15 significant digits, below
// 10^15, is recognised, for which this follows from the digits alone; every other text
// (1.50, +1, .5, 1e3, 17 digits, -0) is not taken for the written form. ScanNumber finds the
// same while it reads the number.
bool IsWrittenForm(std::string_view text);

// Room enough for any number's written form: the longest, -2.2250738585072014e-308, has 24
// characters.
inline constexpr std::size_t LongestNumber = 32;

// Writes the written form of `value` at `out`, which has room for LongestNumber characters,
// and returns the end of what it wrote: std::to_chars's shortest form, a zero without its sign.
char* FormatNumber(double value, char* out);

}  // namespace qtx
