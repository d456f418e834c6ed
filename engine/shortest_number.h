#pragma once

#include <cstddef>

namespace qtx {

// The most characters WriteShortestNumber writes: a sign, 17 significant digits, a period
// and a four-character exponent, as in -2.2250738585072014e-308. No fixed form is longer:
// fixed notation is chosen only where it is no longer than the scientific one.
inline constexpr std::size_t ShortestNumberMaxLength = 24;

// The bytes from its start that WriteShortestNumber may store into: it writes with wide
// stores, which can reach past the end of the number.
inline constexpr std::size_t ShortestNumberRoom = 32;

// Writes `value` exactly as std::to_chars(first, last, value) writes it with libstdc++:
// the fewest significant digits that read back as `value`, in fixed notation unless
// scientific notation is shorter, a whole number in fixed notation written in full
// (307762200305038976, not 307762200305039000). Returns the end of what it wrote, which
// is at most ShortestNumberMaxLength characters. `out` must have room for
// ShortestNumberRoom bytes; what follows the number within them may be overwritten.
//
// The engine passes only finite values (a correction that leaves the range of a double
// fails the run); inf and nan are written as std::to_chars writes them all the same.
char* WriteShortestNumber(char* out, double value) noexcept;

}  // namespace qtx
