#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <vector>

namespace qtx::ui {

// A text that must be shown whole in a box of the window; a wrapped text may take several
// lines, broken at word ends.
struct TextInBox {
  QString Text;
  QSize Box;
  bool Wraps = false;
};

bool TextFits(const QFont& font, const TextInBox& text);

// The window's two fonts: "MS Sans Serif" at 8.25 points, bold for the captions of the
// labels and regular for everything else, as the window was laid out for.
QFont BoldFont(const std::vector<TextInBox>& texts);
QFont StandardFont(const std::vector<TextInBox>& texts);

}  // namespace qtx::ui
