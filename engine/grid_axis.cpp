#include "grid_axis.h"

#include "failures.h"

namespace qtx {

void GridAxis::CountOne() {
  if (!(step_ >= 0 ? position_ <= end_ : position_ >= end_)) {
    finished_ = true;
    return;
  }
  ++counted_;
  const double next = position_ + step_;
  if (next == position_) {
    throw UnexpectedFailure(
        "the scan step cannot move the grid position from its start to its end");
  }
  position_ = next;
}

std::uint64_t CountGridPoints(const FieldValue& start, const FieldValue& end,
                              const FieldValue& step, std::uint64_t limit) {
  GridAxis axis(RequireNumber(start, "a grid start"), RequireNumber(end, "a grid end"),
                RequireNumber(step, "the scan step"));
  if (limit == 0 || !axis.HasPoint(limit - 1)) return axis.Count().value_or(0);
  return limit;
}

}  // namespace qtx
