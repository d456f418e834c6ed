#include "field_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "field_value.h"
#include "written_form.h"

namespace qtx {

void FieldFigures::Take(const FieldBlock& block) {
  if (block.Numbers == 0) return;
  if (numbers_ == 0) {
    shift_ = block.Shift;
    lowest_ = block.Lowest;
    highest_ = block.Highest;
    lowestAt_ = block.LowestAt;
    highestAt_ = block.HighestAt;
  }
  if (block.Lowest < lowest_) {
    lowest_ = block.Lowest;
    lowestAt_ = block.LowestAt;
  }
  if (block.Highest > highest_) {
    highest_ = block.Highest;
    highestAt_ = block.HighestAt;
  }
  // The block's sums about its first number, moved to the first number of all:
  // sum (v - s + d) = Sum + n d, and sum (v - s + d)^2 = Squares + 2 d Sum + n d^2.
  const double count = static_cast<double>(block.Numbers);
  const double moved = block.Shift - shift_;
  sum_.Add(block.Sum);
  sum_.Add(count * moved);
  squares_.Add(block.Squares);
  squares_.Add(2 * moved * block.Sum);
  squares_.Add(count * moved * moved);
  numbers_ += block.Numbers;
}

double FieldFigures::Mean() const {
  const FieldFigures settled = Settled();
  if (settled.numbers_ == 0) return 0;
  return settled.shift_ + settled.sum_.Total() / static_cast<double>(settled.numbers_);
}

double FieldFigures::StandardDeviation() const {
  const FieldFigures settled = Settled();
  if (settled.numbers_ == 0) return 0;
  const double count = static_cast<double>(settled.numbers_);
  const double meanShifted = settled.sum_.Total() / count;
  const double variance = settled.squares_.Total() / count - meanShifted * meanShifted;
  return variance > 0 ? std::sqrt(variance) : 0;
}

double FieldFigures::Rms() const {
  if (Numbers() == 0) return 0;
  const double mean = Mean();
  const double deviation = StandardDeviation();
  return std::sqrt(mean * mean + deviation * deviation);
}

namespace {

std::string Written(double value) {
  char digits[LongestNumber];
  return std::string(digits, FormatNumber(value, digits));
}

// The numbers of "A,B,C", as many as `count`, each as the matrices' numbers are read.
bool ParseNumbers(std::string_view text, double* numbers, int count) {
  for (int i = 0; i < count; ++i) {
    const std::size_t comma = i + 1 < count ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return false;
    const std::optional<double> number = ParseNumber(text.substr(0, comma));
    if (!number || !std::isfinite(*number)) return false;
    numbers[i] = *number;
    text.remove_prefix(comma == text.size() ? comma : comma + 1);
  }
  return true;
}

}  // namespace

double Region::ScaledSquares(double dx, double dy) const {
  // An offset of up to twice the size is then at most 8; the exponent is kept where
  // 2^-exponent is a normal double (a subnormal size is then below 1, its square still normal).
  const int exponent = std::clamp(std::ilogb(Size()), -1022, 1022);
  const double sx = std::scalbn(dx, -exponent), sy = std::scalbn(dy, -exponent);
  return sx * sx + sy * sy;
}

std::string Region::Description() const {
  if (Kind == Shape::Circle) {
    return "circle:" + Written(CentreX) + "," + Written(CentreY) + "," + Written(Radius);
  }
  return "rect:" + Written(X0) + "," + Written(Y0) + "," + Written(X1) + "," + Written(Y1);
}

std::optional<Region> ParseRegion(std::string_view text, const std::string& defaultName) {
  Region region;
  region.Name = defaultName;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view shape = text.substr(0, colon);
  if (const std::size_t equals = shape.find('='); equals != std::string_view::npos) {
    region.Name = std::string(shape.substr(0, equals));
    shape.remove_prefix(equals + 1);
    if (region.Name.empty()) return std::nullopt;
  }
  const std::string_view numbers = text.substr(colon + 1);
  if (shape == "circle") {
    double values[3];
    if (!ParseNumbers(numbers, values, 3) || values[2] < 0) return std::nullopt;
    region.Kind = Region::Shape::Circle;
    region.CentreX = values[0];
    region.CentreY = values[1];
    region.Radius = values[2];
    return region;
  }
  if (shape == "rect") {
    double values[4];
    if (!ParseNumbers(numbers, values, 4)) return std::nullopt;
    region.Kind = Region::Shape::Rectangle;
    region.X0 = std::fmin(values[0], values[2]);
    region.X1 = std::fmax(values[0], values[2]);
    region.Y0 = std::fmin(values[1], values[3]);
    region.Y1 = std::fmax(values[1], values[3]);
    return region;
  }
  return std::nullopt;
}

const char* FormulaOf(HomogeneityDefinition definition) {
  switch (definition) {
    case HomogeneityDefinition::OverMean:
      return "(max-min)/mean";
    case HomogeneityDefinition::OverSum:
      return "(max-min)/(max+min)";
    case HomogeneityDefinition::FromCentre:
      return "max|B-B(centre)|/B(centre)";
    case HomogeneityDefinition::RmsOverMean:
      return "rms(B-mean)/mean";
  }
  return "";
}

const char* NameOf(HomogeneityDefinition definition) {
  switch (definition) {
    case HomogeneityDefinition::OverMean:
      return "mean";
    case HomogeneityDefinition::OverSum:
      return "sum";
    case HomogeneityDefinition::FromCentre:
      return "centre";
    case HomogeneityDefinition::RmsOverMean:
      return "rms";
  }
  return "";
}

std::optional<HomogeneityDefinition> DefinitionNamed(std::string_view name) {
  for (const HomogeneityDefinition definition : AllHomogeneityDefinitions) {
    if (name == NameOf(definition)) return definition;
  }
  return std::nullopt;
}

std::optional<double> RegionFigures::Homogeneity(HomogeneityDefinition definition) const {
  if (figures_.Numbers() == 0) return std::nullopt;
  constexpr double Million = 1e6;
  const double lowest = figures_.Lowest();
  const double highest = figures_.Highest();
  switch (definition) {
    case HomogeneityDefinition::OverMean:
      return (highest - lowest) / figures_.Mean() * Million;
    case HomogeneityDefinition::OverSum:
      return (highest - lowest) / (highest + lowest) * Million;
    case HomogeneityDefinition::FromCentre: {
      if (!centreValue_) return std::nullopt;
      const double centre = *centreValue_;
      return std::fmax(std::fabs(highest - centre), std::fabs(lowest - centre)) / centre * Million;
    }
    case HomogeneityDefinition::RmsOverMean:
      return figures_.StandardDeviation() / figures_.Mean() * Million;
  }
  return std::nullopt;
}

void TemperatureFigures::Take(const TemperatureBlock& block) {
  if (block.Numbers == 0) return;
  if (numbers_ == 0) {
    shift_ = block.Shift;
    lowest_ = block.Lowest;
    highest_ = block.Highest;
  }
  lowest_ = block.Lowest < lowest_ ? block.Lowest : lowest_;
  highest_ = block.Highest > highest_ ? block.Highest : highest_;
  // Each point's index i = i0 + j, j its place in the block, and its number less shift_ is
  // (t - s) + d: sum i (t - shift_) = i0 Sum + i0 n d + Products + (sum j) d.
  const std::uint64_t first = block.FirstRecord;
  const double count = static_cast<double>(block.Numbers);
  const double moved = block.Shift - shift_;
  const double start = static_cast<double>(first);
  sum_.Add(block.Sum);
  sum_.Add(count * moved);
  rowSum_.Add(block.Sum);
  rowSum_.Add(count * moved);
  products_.Add(start * block.Sum);
  products_.Add(start * count * moved);
  products_.Add(block.Products);
  products_.Add(static_cast<double>(block.PlaceSum) * moved);
  using Wide = decltype(indexSum_);
  indexSum_ += Wide{block.Numbers} * first + block.PlaceSum;
  indexSquares_ += Wide{block.Numbers} * first * first + Wide{2} * first * block.PlaceSum +
                   block.PlaceSquares;
  numbers_ += block.Numbers;
  rowNumbers_ += block.Numbers;
}

void TemperatureFigures::EndRow() {
  Fold();
  if (rowNumbers_ > 0) {
    const double mean = shift_ + rowSum_.Total() / static_cast<double>(rowNumbers_);
    if (!firstRowMean_) firstRowMean_ = mean;
    lastRowMean_ = mean;
  }
  rowSum_ = CarefulSum();
  rowNumbers_ = 0;
  column_ = 0;
}

double TemperatureFigures::Mean() const {
  const TemperatureFigures settled = Settled();
  if (settled.numbers_ == 0) return 0;
  return settled.shift_ + settled.sum_.Total() / static_cast<double>(settled.numbers_);
}

std::optional<double> TemperatureFigures::SlopePerRecord() const {
  const TemperatureFigures settled = Settled();
  if (settled.numbers_ < 2) return std::nullopt;
  const double count = static_cast<double>(settled.numbers_);
  const double indexSum = static_cast<double>(settled.indexSum_);
  const double indexMean = indexSum / count;
  const double spread = static_cast<double>(settled.indexSquares_) - indexMean * indexSum;
  const double together = settled.products_.Total() - indexMean * settled.sum_.Total();
  if (!(spread > 0)) return std::nullopt;
  return together / spread;
}

std::optional<double> TemperatureFigures::LastRowLessFirst() const {
  if (!firstRowMean_) return std::nullopt;
  return *lastRowMean_ - *firstRowMean_;
}

}  // namespace qtx
