#include "window_placement.h"

#include <algorithm>

namespace qtx::ui {

namespace {

// One axis: centred, then pulled back over the far edge, then over the near edge, which
// wins when the frame is longer than the area.
int Place(int length, int areaStart, int areaLength) {
  const int centred = areaStart + (areaLength - length) / 2;
  const int farthest = areaStart + areaLength - length;
  return std::max(std::min(centred, farthest), areaStart);
}

}  // namespace

QPoint FramePosition(QSize frame, const QRect& available) {
  return {Place(frame.width(), available.left(), available.width()),
          Place(frame.height(), available.top(), available.height())};
}

}  // namespace qtx::ui
