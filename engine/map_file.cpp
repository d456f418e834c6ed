#include "map_file.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "failures.h"

namespace qtx {

const std::vector<MapFormatName>& MapFormatNames() {
  static const std::vector<MapFormatName> names = {
      {MapFormat::Gsf, "gsf", ".gsf", "GSF file"},
      {MapFormat::NetCdf, "nc", ".nc", "NetCDF file"},
      {MapFormat::Tiff, "tif", ".tif", "TIFF file"},
      {MapFormat::Mat, "mat", ".mat", "MAT file"},
  };
  return names;
}

std::optional<MapFormat> MapFormatNamed(std::string_view name) {
  for (const MapFormatName& known : MapFormatNames()) {
    if (name == known.Name) return known.Format;
  }
  return std::nullopt;
}

const MapFormatName& NameOf(MapFormat format) {
  for (const MapFormatName& known : MapFormatNames()) {
    if (known.Format == format) return known;
  }
  return MapFormatNames().front();
}

std::string MapFilePathOf(const std::string& matrixPath, MapFormat format) {
  return matrixPath + NameOf(format).Extension;
}

std::optional<SiUnit> SiUnitOf(std::string_view units) {
  struct BaseUnit {
    std::string_view Written;
    const char* Si;
    double Scale;
  };
  // Gauss and oersted are CGS units: a gauss is 1e-4 T, an oersted 1000 / (4 pi) A/m.
  static const BaseUnit bases[] = {
      {"T", "T", 1},   {"G", "T", 1e-4}, {"A/m", "A/m", 1}, {"Oe", "A/m", 1000 / (4 * std::numbers::pi)},
      {"K", "K", 1},   {"m", "m", 1},
  };
  struct Prefix {
    std::string_view Written;
    double Scale;
  };
  static const Prefix prefixes[] = {
      {"", 1},        {"k", 1e3},     {"M", 1e6},     {"m", 1e-3}, {"u", 1e-6},
      {"\xc2\xb5", 1e-6}, {"\xce\xbc", 1e-6}, {"n", 1e-9}, {"p", 1e-12},
  };
  for (const Prefix& prefix : prefixes) {
    if (units.substr(0, prefix.Written.size()) != prefix.Written) continue;
    const std::string_view rest = units.substr(prefix.Written.size());
    for (const BaseUnit& base : bases) {
      if (rest == base.Written) return SiUnit{base.Si, prefix.Scale * base.Scale};
    }
  }
  return std::nullopt;
}

MapQuantity FieldQuantity(const TransformSettings& settings) {
  return {"field", "magnetic field", "", settings, !settings.NormaliseField};
}

MapQuantity TemperatureQuantity(const TransformSettings& settings) {
  return {"temperature", "temperature", "K", settings};
}

std::string MapNumberText(double number) {
  if (number == 0) number = 0.0;
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  return std::string(digits, result.ptr);
}

std::string OnOneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> MapAttributes(const MapQuantity& quantity,
                                                                const MatrixShape& shape) {
  const TransformSettings& settings = quantity.Settings;
  std::vector<std::pair<std::string, std::string>> attributes = {
      {"source_scan", settings.SourcePath},
      {"background", BackgroundModeName(settings.BackgroundMode)},
  };
  if (settings.BackgroundMode == BackgroundMode::ConstantValue) {
    attributes.emplace_back("background_constant", settings.ConstantFieldText);
  }
  if (settings.BackgroundMode == BackgroundMode::BackgroundFile) {
    attributes.emplace_back("background_scan", settings.BackgroundPath);
  }
  attributes.emplace_back("normalise_to_highest_field", settings.NormaliseField ? "true" : "false");
  attributes.emplace_back("field_units", shape.FieldUnits);
  attributes.emplace_back("scan_step", MapNumberText(shape.ScanStep));
  attributes.emplace_back("x_start", MapNumberText(shape.XStart));
  attributes.emplace_back("y_start", MapNumberText(shape.YStart));
  return attributes;
}

std::vector<double> MapPositions(double start, double step, std::uint64_t count) {
  std::vector<double> positions;
  positions.reserve(static_cast<std::size_t>(count));
  double position = start;
  for (std::uint64_t index = 0; index < count; ++index) {
    positions.push_back(position == 0 ? 0.0 : position);
    position += step;
  }
  return positions;
}

double MapValue(const FieldValue& value) {
  if (value.Kind != ValueKind::Number) return std::numeric_limits<double>::quiet_NaN();
  return value.Number == 0 ? 0.0 : value.Number;
}

MapFileSink::MapFileSink(std::string path, MapQuantity quantity)
    : file_(std::move(path)), quantity_(std::move(quantity)) {}

void MapFileSink::NoteShape(const MatrixShape& shape) {
  if (quantity_.UnitsOfTheScan) quantity_.Units = shape.FieldUnits;
}

void MapFileSink::FailToWrite(const std::string& reason) const {
  throw UnexpectedFailure(Path() + ": cannot write: " + reason);
}

template <typename Number>
void HeldMap<Number>::Begin(const MatrixShape& shape, const std::string& path) {
  if (shape.Rows == MatrixShape::Unknown || shape.ValuesPerRow == MatrixShape::Unknown) {
    throw UnexpectedFailure(path +
                            ": a grid of more than a million points along an axis has no map");
  }
  rows_ = shape.Rows;
  columns_ = shape.ValuesPerRow;
  row_ = 0;
  column_ = 0;
  values_.clear();
  try {
    values_.assign(static_cast<std::size_t>(rows_ * columns_),
                   std::numeric_limits<Number>::quiet_NaN());
  } catch (const std::bad_alloc&) {
    throw UnexpectedFailure(path + ": the map of " + std::to_string(rows_) + " x " +
                            std::to_string(columns_) + " points does not fit in memory");
  }
}

template class HeldMap<float>;
template class HeldMap<double>;

template <typename Number>
void HeldMapSink<Number>::Begin(const MatrixShape& shape) {
  NoteShape(shape);
  map_.Begin(shape, Path());
  shape_ = shape;
  notANumber_ = 0;
  hasShape_ = true;
}

template <typename Number>
void HeldMapSink<Number>::Value(const FieldValue& value, std::string_view /*asRead*/) {
  const double number = MapValue(value);
  if (std::isnan(number)) ++notANumber_;
  map_.Put(static_cast<Number>(number * ValueScale()));
}

template class HeldMapSink<float>;
template class HeldMapSink<double>;

}  // namespace qtx
