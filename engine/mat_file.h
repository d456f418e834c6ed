#pragma once

#include "map_file.h"
#include "system_file.h"

namespace qtx {

// Both maps of a scan as one MATLAB MAT file, version 5, as MATLAB, Octave and scipy load
// it: `field` and `temperature` as doubles with a row for each Y and a column for each X,
// as MATLAB's image and surface functions take a map (imagesc(x, y, field) draws X across
// and Y up; field(j, i) lies at x(i), y(j)), their positions `x` and `y`, and a struct
// `info` of the position units, the run's corrections and the scan's header values (numbers
// as numbers), with a struct of its own for each map (`info.field.units`, its long name and
// how many points held no number). Texts are UTF-8. MATLAB keeps an
// array column by column, so a band of rows of X is one run of the file: the maps stream
// into their places, and the small variables follow them once both are whole.
class MatFile final : public MapFile {
 public:
  explicit MatFile(std::string path, const TransformSettings& settings);
  ~MatFile() override;

 private:
  std::optional<std::string> Refusal(const MatrixShape& shape) const override;
  MapBand::Order BandOrder() const override { return MapBand::Order::ByRow; }
  void Open(const MatrixShape& shape) override;
  void WriteBand(std::size_t index, MapBand& band) override;
  void Finish(bool failed) override;

  SystemFile file_;
  std::uint64_t dataOffsets_[2] = {0, 0};
  std::uint64_t end_ = 0;  // where the maps end, and the small variables begin
  std::vector<unsigned char> bytes_;
};

}  // namespace qtx
