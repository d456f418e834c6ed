#pragma once

#include <optional>

#include "map_file.h"
#include "system_file.h"

namespace qtx {

// A matrix as a Gwyddion Simple Field: a text header of "Key = value" lines, NUL bytes up
// to a multiple of four, then little-endian float32 values, XRes across (along the scan's X)
// and YRes rows down (along Y). Gwyddion reads the units without their prefix, so the
// positions and the values are written in SI base units (m, T, K), scaled to them; a map
// whose unit is not known, or a normalised field, has no ZUnits. Each pixel is centred on
// its scan position: the offsets lie half a step before the lowest point, and a negative
// step is written mirrored, from the lowest position up, as the format's sizes are positive.
// The values stream into their places in the file, a band of rows of X (a strip of columns
// of the image) at a time.
class GsfFile final : public MapFile {
 public:
  GsfFile(std::string path, MapQuantity quantity);
  ~GsfFile() override;

 private:
  void Open(const MatrixShape& shape) override;
  void WriteBand(std::size_t index, MapBand& band) override;
  void Finish(bool failed) override;

  SystemFile file_;
  std::uint64_t dataOffset_ = 0;
  double valueScale_ = 1;
  std::vector<unsigned char> bytes_;
};

// The header, padding included, of a map of this shape and quantity with `notANumber`
// values that were no number; with none, room for the largest count, which the header
// written once the map is whole fills with the same length.
std::string GsfHeader(const MatrixShape& shape, const MapQuantity& quantity,
                      std::optional<std::uint64_t> notANumber);

}  // namespace qtx
