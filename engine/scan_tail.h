#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "field_value.h"
#include "scan_layout.h"

namespace qtx {

// The end of a scan as its last bytes show it: the end flag, where in the file it begins,
// and the seven footer values. Only a guess: a run that uses it confirms it when its
// reading of the whole scan reaches the end flag.
struct ScanTail {
  std::uint64_t EndFlagOffset = 0;
  FieldValue EndFlag;
  std::array<FieldValue, ScanFooter::FieldCount> Footer;
};

// The tail of the scan at `path` when its last bytes hold an end flag (END) followed by
// seven footer values and nothing but blanks and line ends; nothing otherwise, also when the
// file cannot be read.
std::optional<ScanTail> ReadScanTail(const std::string& path);

// Kind and value alike, numbers bit for bit.
bool IsExactlyTheSame(const FieldValue& first, const FieldValue& second);

}  // namespace qtx
