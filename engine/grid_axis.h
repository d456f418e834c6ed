#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "field_value.h"

namespace qtx {

// The grid points along one axis, counted as CountGridPoints counts them, but only as far as
// they are asked for: a run counts along with the records it reads, so that a header whose
// step would make a count without practical end costs no more than the records the scan
// really holds.
class GridAxis {
 public:
  GridAxis(double start, double end, double step) : position_(start), end_(end), step_(step) {}

  // Whether the axis has a point number `index` (from 0), counting on as far as needed. A
  // step that cannot move the position while it is inside the range is an
  // UnexpectedFailure, met when the count reaches that position.
  bool HasPoint(std::uint64_t index) {
    while (index >= counted_ && !finished_) CountOne();
    return index < counted_;
  }
  // The number of points, once counting has reached the end of the range.
  std::optional<std::uint64_t> Count() const {
    return finished_ ? std::optional<std::uint64_t>(counted_) : std::nullopt;
  }

 private:
  void CountOne();

  double position_;
  const double end_;
  const double step_;
  std::uint64_t counted_ = 0;
  bool finished_ = false;
};

// The number of grid points from start to end in steps of step, counted by adding the
// step to the position one addition at a time and comparing each position exactly with
// end, so that the rounding of the additions decides the count as it decided the scan.
// Values that are no number, and a step that cannot move the position while it is still
// inside the range (a count without end), are UnexpectedFailures. Counting stops at
// `limit`, which the run sets just above what its files can still hold: a larger grid
// fails on reading all the same, at the same record.
std::uint64_t CountGridPoints(const FieldValue& start, const FieldValue& end,
                              const FieldValue& step,
                              std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

}  // namespace qtx
