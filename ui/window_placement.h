#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace qtx::ui {

// Where the top left corner of a window's frame goes when the window opens on a screen
// whose free area (without panels and docks) is `available`: the frame centred on that
// area, then moved so that it lies wholly on it. A frame wider or taller than the area
// keeps its top left corner on the area, so that its title bar and close box stay in reach.
QPoint FramePosition(QSize frame, const QRect& available);

}  // namespace qtx::ui
