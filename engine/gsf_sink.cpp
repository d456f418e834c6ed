#include "gsf_sink.h"

#include <cmath>
#include <cstring>

#include "failures.h"

namespace qtx {

namespace {

// The count of points that were no number, padded to the width of the largest, so that the
// header keeps its length from the map's first value to its last.
std::string CountField(std::optional<std::uint64_t> count) {
  constexpr std::size_t Width = 20;
  std::string text = count ? std::to_string(*count) : std::string();
  text.append(Width - text.size(), ' ');
  return text;
}

}  // namespace

std::string GsfHeader(const MatrixShape& shape, const MapQuantity& quantity,
                      std::optional<std::uint64_t> notANumber) {
  const SiUnit length = *SiUnitOf(PositionUnits);
  const double step = std::fabs(shape.ScanStep) * length.Scale;
  std::string header = "Gwyddion Simple Field 1.0\n";
  const auto line = [&header](const std::string& key, const std::string& value) {
    header += key + " = " + OnOneLine(value) + "\n";
  };
  line("XRes", std::to_string(shape.Rows));
  line("YRes", std::to_string(shape.ValuesPerRow));
  line("XReal", MapNumberText(step * static_cast<double>(shape.Rows)));
  line("YReal", MapNumberText(step * static_cast<double>(shape.ValuesPerRow)));
  line("XOffset", MapNumberText(
                      LowestPosition(shape.XStart, shape.ScanStep, shape.Rows) * length.Scale -
                      step / 2));
  line("YOffset",
       MapNumberText(LowestPosition(shape.YStart, shape.ScanStep, shape.ValuesPerRow) *
                         length.Scale -
                     step / 2));
  line("XYUnits", length.Unit);
  // The title names the unit the values are in: SI's where the unit is known and they are
  // scaled to it, else the scan's own.
  const std::optional<SiUnit> values = SiUnitOf(quantity.Units);
  if (values) line("ZUnits", values->Unit);
  const std::string units = values ? values->Unit : quantity.Units;
  line("Title", units.empty() ? quantity.LongName : quantity.LongName + " (" + units + ")");
  for (const MapAttribute& attribute : MapAttributes(quantity.Settings, shape)) {
    line(attribute.Key, attribute.Text);
  }
  line("not_a_number_points", CountField(notANumber));
  // At least one NUL ends the header; the data begin at a multiple of four bytes.
  header.append(4 - header.size() % 4, '\0');
  return header;
}

GsfFile::GsfFile(std::string path, MapQuantity quantity)
    : MapFile(std::move(path), {std::move(quantity)}) {}

GsfFile::~GsfFile() {
  StopWriting();
  try {
    if (file_.IsOpen()) file_.Close();
  } catch (const UnexpectedFailure&) {
  }
}

void GsfFile::Open(const MatrixShape& shape) {
  const std::optional<SiUnit> values = SiUnitOf(Quantity(0).Units);
  valueScale_ = values ? values->Scale : 1;
  if (file_.IsOpen()) file_.Close();
  file_.OpenForWriting(TemporaryPath());
  file_.Empty();
  const std::string header = GsfHeader(shape, Quantity(0), std::nullopt);
  file_.Write(header.data(), header.size());
  dataOffset_ = header.size();
}

void GsfFile::WriteBand(std::size_t /*index*/, MapBand& band) {
  const MatrixShape& shape = Shape();
  const std::uint64_t count = band.Count();
  bytes_.resize(static_cast<std::size_t>(count) * 4);
  // The band's rows are image columns: from its first on, or, mirrored, ending at its first.
  const bool mirrored = shape.ScanStep < 0;
  const std::uint64_t firstColumn = mirrored ? shape.Rows - band.First() - count : band.First();
  for (std::uint64_t column = 0; column < band.Columns(); ++column) {
    const double* values = band.Values() + column * band.Stride();
    for (std::uint64_t k = 0; k < count; ++k) {
      const auto number = static_cast<float>(values[mirrored ? count - 1 - k : k] * valueScale_);
      PutLittleEndian(number, bytes_.data() + 4 * k);
    }
    const std::uint64_t row = ImageIndex(column, shape.ValuesPerRow, shape.ScanStep);
    file_.WriteAt(dataOffset_ + (row * shape.Rows + firstColumn) * 4,
                  reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  }
}

void GsfFile::Finish(bool failed) {
  bytes_ = {};
  if (failed) {
    if (file_.IsOpen()) file_.Close();
    return;
  }
  const MatrixShape& shape = Shape();
  const std::string header = GsfHeader(shape, Quantity(0), Band(0).NotANumber());
  file_.WriteAt(0, header.data(), header.size());
  CloseWhole(file_, dataOffset_ + shape.Rows * shape.ValuesPerRow * 4);
}

}  // namespace qtx
