#pragma once

// The figures a field-mapping lab asks of a map: the extremes of the field and where they
// lie, its mean, RMS and spread, its homogeneity over a region under each of the usual
// definitions, and the drift of the temperature along the scan. Computed as the values
// arrive, in memory that does not grow with the map, and shared by the report of a run and
// by the viewer, so that both give the same numbers for the same points.

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qtx {

// A sum of many doubles that stays accurate to about one rounding whatever their number:
// each is added with Neumaier's compensation (Kahan's summation, which also keeps the low
// part of a larger addend). The figures below add one such term a block of points.
class CarefulSum {
 public:
  void Add(double value) {
    const double sum = total_ + value;
    if (std::fabs(total_) >= std::fabs(value)) {
      compensation_ += (total_ - sum) + value;
    } else {
      compensation_ += (value - sum) + total_;
    }
    total_ = sum;
  }
  double Total() const { return total_ + compensation_; }

 private:
  double total_ = 0;
  double compensation_ = 0;
};

// The figures take the points of a map in blocks: at most FigureBlockLength neighbours of a
// row, from a column that is a multiple of it. A block is summed plainly about its own first
// number, and the blocks' sums are then added carefully in scan order. A block depends only
// on where its points lie in the grid, so that the figures of a map are the same to the last
// bit whether its points are added one by one or in blocks that the record step's threads
// computed, and whatever the threads' number.
inline constexpr std::uint64_t FigureBlockLength = 64;

// Where a point of the map lies: its row (along X) and column (along Y) in the matrix, and
// its position in scan units, counted as the grid is, by adding the step once per point.
struct GridPoint {
  std::uint64_t Row = 0;
  std::uint64_t Column = 0;
  double X = 0;
  double Y = 0;
};

// The numbers of one block of points, in scan order.
struct FieldBlock {
  void Add(double value, const GridPoint& at) {
    if (Numbers == 0) {
      Shift = value;
      Lowest = Highest = value;
      LowestAt = HighestAt = at;
    } else if (value < Lowest) {
      Lowest = value;
      LowestAt = at;
    } else if (value > Highest) {
      Highest = value;
      HighestAt = at;
    }
    const double shifted = value - Shift;
    Sum += shifted;
    Squares += shifted * shifted;
    ++Numbers;
  }

  std::uint64_t Numbers = 0;
  double Lowest = 0;
  double Highest = 0;
  GridPoint LowestAt;
  GridPoint HighestAt;
  double Shift = 0;  // the first number
  double Sum = 0;    // of the numbers less Shift
  double Squares = 0;
};

// The field figures of a set of points. The mean, RMS and standard deviation are taken from
// careful sums of the values less the first value, so that a field that varies by parts
// per million about a large mean keeps its spread (a sum of squares of the values
// themselves would cancel it away). The standard deviation is the population's (divided
// by the count, not the count less one).
class FieldFigures {
 public:
  // Points come in scan order, one by one or as whole blocks; a block given whole begins
  // where the last point given ends a block.
  void Add(double value, const GridPoint& at) {
    const std::uint64_t block = at.Column / FigureBlockLength;
    if (open_.Numbers > 0 && (at.Row != openRow_ || block != openBlock_)) Fold();
    openRow_ = at.Row;
    openBlock_ = block;
    open_.Add(value, at);
  }
  void AddBlock(const FieldBlock& block) {
    Fold();
    Take(block);
  }
  void AddEmpty() { ++empty_; }
  void AddText() { ++texts_; }

  std::uint64_t Numbers() const { return numbers_ + open_.Numbers; }
  std::uint64_t EmptyPoints() const { return empty_; }
  std::uint64_t TextPoints() const { return texts_; }
  // The first of the lowest and of the highest values in scan order, and where they lie;
  // meaningful when Numbers() > 0.
  double Lowest() const { return Settled().lowest_; }
  double Highest() const { return Settled().highest_; }
  GridPoint LowestAt() const { return Settled().lowestAt_; }
  GridPoint HighestAt() const { return Settled().highestAt_; }
  double Mean() const;
  double Rms() const;
  double StandardDeviation() const;
  double PeakToPeak() const {
    const FieldFigures settled = Settled();
    return settled.highest_ - settled.lowest_;
  }

 private:
  void Fold() {
    if (open_.Numbers == 0) return;
    Take(open_);
    open_ = FieldBlock();
  }
  void Take(const FieldBlock& block);
  // With the open block taken in.
  FieldFigures Settled() const {
    FieldFigures settled = *this;
    settled.Fold();
    return settled;
  }

  std::uint64_t numbers_ = 0;  // in the blocks taken
  std::uint64_t empty_ = 0;
  std::uint64_t texts_ = 0;
  double lowest_ = 0;
  double highest_ = 0;
  GridPoint lowestAt_;
  GridPoint highestAt_;
  double shift_ = 0;
  CarefulSum sum_;
  CarefulSum squares_;
  FieldBlock open_;  // the block being added to, point by point
  std::uint64_t openRow_ = 0;
  std::uint64_t openBlock_ = 0;
};

// A part of the scanned plane, in scan position units: a circle about (CX, CY) of radius R,
// or the rectangle between the corners (X0, Y0) and (X1, Y1), edges included.
//
// Offsets from the middle are compared by the sums of their squares. A region so large or so
// small that these would leave the normal doubles (the square of a radius of 1e300 is
// infinite, and so was every point's, so that the circle held them all; that of 1e-200 is 0)
// sums them in units of a power of two near its size instead: scaling by a power of two is
// exact, so that the sums are rounded as those of a region of an ordinary size, and a point
// exactly on a circle's edge is inside at any size.
struct Region {
  enum class Shape { Circle, Rectangle };
  std::string Name;
  Shape Kind = Shape::Circle;
  double CentreX = 0, CentreY = 0, Radius = 0;  // a circle
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;        // a rectangle, X0 <= X1 and Y0 <= Y1

  bool Contains(double x, double y) const {
    if (Kind == Shape::Rectangle) return x >= X0 && x <= X1 && y >= Y0 && y <= Y1;
    const double dx = x - CentreX, dy = y - CentreY;
    if (OfOrdinarySize()) return dx * dx + dy * dy <= Radius * Radius;
    return Radius == 0 ? dx == 0 && dy == 0 : ScaledSquares(dx, dy) <= ScaledSquares(Radius, 0);
  }
  // Halfway between the corners, without the overflow of their sum.
  double MiddleX() const { return Kind == Shape::Circle ? CentreX : std::midpoint(X0, X1); }
  double MiddleY() const { return Kind == Shape::Circle ? CentreY : std::midpoint(Y0, Y1); }
  // The square of a point's distance from the middle, by which a region's centre is chosen,
  // for a point in the region; the squares of one region compare with each other only.
  double DistanceToMiddle(double x, double y) const {
    const double dx = x - MiddleX(), dy = y - MiddleY();
    return OfOrdinarySize() ? dx * dx + dy * dy : ScaledSquares(dx, dy);
  }
  // "circle:CX,CY,R" or "rect:X0,Y0,X1,Y1", each number in its written form.
  std::string Description() const;

 private:
  // The radius, or the larger half side of the rectangle.
  double Size() const {
    if (Kind == Shape::Circle) return Radius;
    // Each corner halved before the difference, which then cannot overflow.
    return std::fmax(X1 / 2 - X0 / 2, Y1 / 2 - Y0 / 2);
  }
  // Whether the squares of the offsets of the region's points, up to twice the squared size,
  // are normal doubles.
  bool OfOrdinarySize() const {
    const double squared = Size() * Size();
    return squared >= std::numeric_limits<double>::min() &&
           squared <= std::numeric_limits<double>::max() / 4;
  }
  // dx^2 + dy^2 in units of the square of a power of two near the size (not 0).
  double ScaledSquares(double dx, double dy) const;
};

// "[NAME=]circle:CX,CY,R" or "[NAME=]rect:X0,Y0,X1,Y1"; a region without a name is called
// `defaultName`. A rectangle's corners may be given in either order. Nothing when the text
// is no region (or a radius is negative, or a number is not finite).
std::optional<Region> ParseRegion(std::string_view text, const std::string& defaultName);

// The homogeneity of a region under the definitions in use, each in parts per million.
// The centre is the point of the region nearest the region's centre (the circle's, the
// rectangle's middle), the first in scan order of equally near ones; a centre without a
// number leaves its definition out.
enum class HomogeneityDefinition { OverMean, OverSum, FromCentre, RmsOverMean };
inline constexpr HomogeneityDefinition AllHomogeneityDefinitions[] = {
    HomogeneityDefinition::OverMean, HomogeneityDefinition::OverSum,
    HomogeneityDefinition::FromCentre, HomogeneityDefinition::RmsOverMean};
// The formula as the report labels it, and the short name a tolerance names it by.
const char* FormulaOf(HomogeneityDefinition definition);
const char* NameOf(HomogeneityDefinition definition);
std::optional<HomogeneityDefinition> DefinitionNamed(std::string_view name);

// The points of one region in one block of the map: their figures, and the first of them
// nearest the region's centre.
struct RegionBlock {
  // A point of the block, taken when it lies in the region.
  void Add(const Region& region, double value, const GridPoint& at) {
    if (!region.Contains(at.X, at.Y)) return;
    const double distance = region.DistanceToMiddle(at.X, at.Y);
    if (Points == 0 || distance < CentreDistance) {
      CentreDistance = distance;
      Centre = at;
      CentreValue = value;
    }
    ++Points;
    Field.Add(value, at);
  }

  FieldBlock Field;
  std::uint64_t Points = 0;
  double CentreDistance = 0;  // squared
  GridPoint Centre;
  double CentreValue = 0;
};

// The figures of one region: its points' field figures, and the point nearest its centre.
class RegionFigures {
 public:
  explicit RegionFigures(Region region) : region_(std::move(region)) {}

  // One point of the map: taken when it lies in the region. `value` is null for a point
  // without a number, `isText` telling a text from an empty point.
  void Add(const double* value, bool isText, const GridPoint& at) {
    if (!region_.Contains(at.X, at.Y)) return;
    const double distance = region_.DistanceToMiddle(at.X, at.Y);
    if (points_ == 0 || distance < centreDistance_) {
      centreDistance_ = distance;
      centre_ = at;
      centreValue_ = value ? std::optional<double>(*value) : std::nullopt;
    }
    ++points_;
    if (value) {
      figures_.Add(*value, at);
    } else if (isText) {
      figures_.AddText();
    } else {
      figures_.AddEmpty();
    }
  }
  // The region's numbers of a whole block, as FieldFigures::AddBlock takes them.
  void AddBlock(const RegionBlock& block) {
    if (block.Points == 0) return;
    if (points_ == 0 || block.CentreDistance < centreDistance_) {
      centreDistance_ = block.CentreDistance;
      centre_ = block.Centre;
      centreValue_ = block.CentreValue;
    }
    points_ += block.Points;
    figures_.AddBlock(block.Field);
  }

  const Region& Shape() const { return region_; }
  const FieldFigures& Figures() const { return figures_; }
  std::uint64_t Points() const { return points_; }
  const GridPoint& Centre() const { return centre_; }
  const std::optional<double>& CentreValue() const { return centreValue_; }
  // In parts per million; nothing when the region has no number, or for FromCentre when
  // its centre has none.
  std::optional<double> Homogeneity(HomogeneityDefinition definition) const;

 private:
  Region region_;
  FieldFigures figures_;
  std::uint64_t points_ = 0;
  double centreDistance_ = 0;
  GridPoint centre_;
  std::optional<double> centreValue_;
};

// The temperatures of one block of points, in scan order, with their places in the block.
struct TemperatureBlock {
  void Add(double temperature, std::uint64_t place) {
    if (Numbers == 0) {
      Shift = temperature;
      Lowest = Highest = temperature;
    }
    Lowest = temperature < Lowest ? temperature : Lowest;
    Highest = temperature > Highest ? temperature : Highest;
    const double shifted = temperature - Shift;
    Sum += shifted;
    Products += static_cast<double>(place) * shifted;
    PlaceSum += place;
    PlaceSquares += place * place;
    ++Numbers;
  }

  std::uint64_t FirstRecord = 0;  // the record index of the block's first point
  std::uint64_t Numbers = 0;
  double Lowest = 0;
  double Highest = 0;
  double Shift = 0;     // the first number
  double Sum = 0;       // of the numbers less Shift
  double Products = 0;  // of each number less Shift by its place in the block
  std::uint64_t PlaceSum = 0;
  std::uint64_t PlaceSquares = 0;
};

// The temperatures of a scan: their extremes and mean, and how far they drifted along the
// scan's order: the least-squares slope of the temperature over the record index (in K a
// record; every point counts as a record, also one without a number) and the mean of the
// last row less the mean of the first. Each point is given, in scan order, with Add or
// AddNoNumber, and each row's end with EndRow; or a block of points with AddBlock, which
// takes the block's points as the record step's threads computed them.
class TemperatureFigures {
 public:
  void Add(double temperature) {
    const std::uint64_t block = column_ / FigureBlockLength;
    if (open_.Numbers > 0 && block != openBlock_) Fold();
    if (open_.Numbers == 0) {
      openBlock_ = block;
      open_.FirstRecord = records_ - column_ % FigureBlockLength;
    }
    open_.Add(temperature, column_ % FigureBlockLength);
    ++records_;
    ++column_;
  }
  void AddNoNumber() {
    ++records_;
    ++column_;
  }
  // A whole block of `records` points, which begins where the last point given ends a block.
  void AddBlock(const TemperatureBlock& block, std::uint64_t records) {
    Fold();
    Take(block);
    records_ += records;
    column_ += records;
  }
  void EndRow();

  std::uint64_t Numbers() const { return numbers_ + open_.Numbers; }
  double Lowest() const { return Settled().lowest_; }
  double Highest() const { return Settled().highest_; }
  double Mean() const;
  // Nothing with fewer than two numbers.
  std::optional<double> SlopePerRecord() const;
  // Nothing until a row with a number has ended (the first row then is also the last).
  std::optional<double> LastRowLessFirst() const;

 private:
  void Fold() {
    if (open_.Numbers == 0) return;
    Take(open_);
    open_ = TemperatureBlock();
  }
  void Take(const TemperatureBlock& block);
  TemperatureFigures Settled() const {
    TemperatureFigures settled = *this;
    settled.Fold();
    return settled;
  }

  std::uint64_t numbers_ = 0;  // in the blocks taken
  std::uint64_t records_ = 0;
  std::uint64_t column_ = 0;
  double lowest_ = 0;
  double highest_ = 0;
  double shift_ = 0;
  CarefulSum sum_;
  CarefulSum products_;  // of each number less shift_ by its record index
  // The record indices' sum and sum of squares, exactly.
  __extension__ unsigned __int128 indexSum_ = 0;
  __extension__ unsigned __int128 indexSquares_ = 0;
  CarefulSum rowSum_;
  std::uint64_t rowNumbers_ = 0;
  std::optional<double> firstRowMean_;
  std::optional<double> lastRowMean_;
  TemperatureBlock open_;
  std::uint64_t openBlock_ = 0;
};

}  // namespace qtx
