#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qtx::bench {

// The size and kind of a generated scan. Positions run from 0 in steps of 1, so that
// XCount and YCount are exactly the grid's counts.
struct ScanShape {
  int XCount = 100;
  int YCount = 100;
  // A background scan: the same header settings as the source of that shape, a field
  // close to zero, its own date, time and comments.
  bool Background = false;
  std::uint32_t Seed = 1;
};

// Writes a scan the way the scanner does: the 26 header fields on five lines, one record
// `x,y,z,field,temperature` a line, "END", then the seven footer values, every line ended
// by CR LF. Field values carry six or seven significant digits and a sign, temperatures
// two decimals (296.15). The text is handed to `sink` in pieces of about 64 KiB, so that a
// scan of any size is written with little memory.
void GenerateScan(const ScanShape& shape, const std::function<void(std::string_view)>& sink);

// The whole scan in memory.
std::string GenerateScanText(const ScanShape& shape);

}  // namespace qtx::bench
