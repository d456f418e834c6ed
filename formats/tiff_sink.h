#pragma once

#include <vector>

#include "map_file.h"

typedef struct tiff TIFF;

namespace qtx {

// A matrix as a 32-bit float TIFF that ImageJ calibrates: X across, Y down, one pixel a
// grid point. The ImageJ description gives the unit of the positions, the origin (in
// pixels, so that pixel i lies at the scan's X of point i) and the unit of the values; the
// resolution tags give the pixels per unit, one over the step. The values are the matrix's,
// rounded to float32; a negative step is written mirrored, from the lowest position up.
//
// A map whose band holds it whole is written in strips, image row by image row, as every
// TIFF reader takes it; a larger one in tiles as wide as a band (a band of rows of X is a
// column of tiles), so that no more than a band is ever held.
class TiffFile final : public MapFile {
 public:
  TiffFile(std::string path, MapQuantity quantity);
  ~TiffFile() override;

 private:
  std::uint64_t BandRows(const MatrixShape& shape) const override;
  std::uint64_t FirstBandRows(const MatrixShape& shape) const override;
  void Open(const MatrixShape& shape) override;
  void WriteBand(std::size_t index, MapBand& band) override;
  void Finish(bool failed) override;
  void Check() override;

  [[noreturn]] void Fail(const char* what);
  bool Tiled() const;

  TIFF* tiff_ = nullptr;
  std::vector<float> pixels_;
};

// The ImageJ description of a map of this shape and quantity.
std::string ImageJDescription(const MatrixShape& shape, const MapQuantity& quantity,
                              std::uint64_t notANumber);

}  // namespace qtx
