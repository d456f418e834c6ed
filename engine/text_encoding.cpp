/*
 * Tells well-formed UTF-8 from other bytes and re-encodes the latter as Latin-1 characters. Both
 * converters step through the text by Utf8SequenceLength, whose 0 means that no valid sequence
 * starts there. After one such byte UnitsAsUtf8 converts the whole text, MessageAsUtf8 that byte
 * alone.
 */
#include "text_encoding.h"

#include <cstdint>

namespace qtx {

namespace {

void AppendLatin1(std::string& out, unsigned char byte) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    // The top two bits go into the lead byte and the low six into the second: 0xe9 becomes 0xc3
    // 0xa9.
    out += static_cast<char>(0xc0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3f));
  }
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  if (first < 0x80) {
    return 1;
  } else if (first >= 0xc2 && first <= 0xdf) {
    // Leads 0xc0 and 0xc1 are refused, as they could only spell ASCII in two bytes.
    length = 2;
    codePoint = first & 0x1fu;
  } else if (first >= 0xe0 && first <= 0xef) {
    length = 3;
    codePoint = first & 0x0fu;
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4;
    codePoint = first & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end is invalid; this also keeps byte(i) below in range.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3fu);
  }
  // Refuses surrogates and overlong forms: 0xe0 0x80 0x80 gives 0, below 0x800.
  if (length == 3 && (codePoint < 0x800 || (codePoint >= 0xd800 && codePoint <= 0xdfff))) return 0;
  if (length == 4 && (codePoint < 0x10000 || codePoint > 0x10ffff)) return 0;
  return length;
}

std::string UnitsAsUtf8(std::string_view raw) {
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t length = Utf8SequenceLength(raw.substr(at));
    if (length == 0) {
      // One byte that starts no UTF-8 says the program wrote Latin-1: every other byte
      // beyond ASCII is a Latin-1 character too, even where a few happen to read as UTF-8.
      std::string out;
      out.reserve(raw.size() * 2);
      for (const char byte : raw) AppendLatin1(out, static_cast<unsigned char>(byte));
      return out;
    }
    at += length;
  }
  return std::string(raw);
}

std::string MessageAsUtf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t length = Utf8SequenceLength(raw.substr(at));
    if (length == 0) {
      AppendLatin1(out, static_cast<unsigned char>(raw[at]));
      // One byte only, so that a valid sequence right after it is still copied whole.
      ++at;
    } else {
      out.append(raw.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace qtx
