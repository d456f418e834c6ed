#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtx {

// The texts of scans and of map files are kept as the bytes their program wrote: UTF-8, or
// Latin-1 where older Windows programs wrote them (the micro sign of "µT" as the one byte
// 0xB5). These make UTF-8 of them where a text must be UTF-8, as a Python str or a JSON
// string must be. Neither throws but for std::bad_alloc; both give valid UTF-8 for any bytes.

// The length of the UTF-8 sequence that starts `text`: 1 for an ASCII byte, 2 to 4 for a
// character beyond ASCII, 0 when `text` is empty or starts none (an overlong form, a
// surrogate, a code point beyond U+10FFFF or a sequence cut short is none either).
std::size_t Utf8SequenceLength(std::string_view text);

// Units, or any other text that one program wrote whole (a header's), as UTF-8: a text
// that is UTF-8 throughout is given as it is; any other is taken as Latin-1 throughout,
// each byte the character of its code, so that "\xb5T" gives "µT" (U+00B5, then 'T').
std::string UnitsAsUtf8(std::string_view raw);

// A text put together from UTF-8 (paths, the engine's words) and bytes quoted from a scan,
// such as a run's message, as UTF-8: each UTF-8 sequence kept, each byte that starts none
// taken as a Latin-1 character, so that a path beyond ASCII reads the same beside a Latin-1
// value.
std::string MessageAsUtf8(std::string_view raw);

}  // namespace qtx
