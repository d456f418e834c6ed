#pragma once

#include <QPoint>
#include <QRect>

namespace qtx::ui {

// Places and sizes of the window are kept in twips, 15 to a pixel at 96 dots per inch.
// They become Qt's device-independent pixels, so Qt scales them on other screens.
constexpr int TwipsPerPixel = 15;

constexpr int Pixels(int twips) { return twips / TwipsPerPixel; }

constexpr QPoint TwipsPoint(int left, int top) { return {Pixels(left), Pixels(top)}; }

constexpr QRect TwipsRect(int left, int top, int width, int height) {
  return {Pixels(left), Pixels(top), Pixels(width), Pixels(height)};
}

}  // namespace qtx::ui
