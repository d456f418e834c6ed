#include "window_fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QRect>
#include <QStringList>
#include <algorithm>

namespace qtx::ui {

namespace {

constexpr double LaidOutPointSize = 8.25;
constexpr double SmallestPointSize = 6.0;
constexpr double PointSizeStep = 0.25;

// "MS Sans Serif" is seldom installed outside Windows, and fontconfig would quietly put a
// wider face in its place, cutting captions off. So the families are tried in order of
// likeness to its metrics, and the first installed one at which every text fits is taken.
const QStringList& LikelyFamilies() {
  static const QStringList families = {
      QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
      QStringLiteral("Tahoma"),        QStringLiteral("Liberation Sans"),
      QStringLiteral("Arimo"),         QStringLiteral("DejaVu Sans Condensed"),
      QStringLiteral("DejaVu Sans"),
  };
  return families;
}

QStringList InstalledFamilies() {
  QStringList installed;
  for (const QString& family : LikelyFamilies()) {
    if (QFontDatabase::hasFamily(family)) installed.append(family);
  }
  // The toolkit's own face is the last resort, so there is always one to try.
  installed.append(QFont().family());
  return installed;
}

QFont WindowFont(const QString& family, double pointSize, bool bold) {
  QFont font(family);
  font.setPointSizeF(pointSize);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  // The layout asks for the Greek character set as well; every family above covers it.
  return font;
}

// The largest size, from the laid-out one down, at which some family shows every text
// whole; at each size the families are tried in order. A screen whose font scale makes
// even the smallest size too large gets the laid-out size.
QFont FittingFont(const std::vector<TextInBox>& texts, bool bold) {
  const QStringList families = InstalledFamilies();
  for (double size = LaidOutPointSize; size >= SmallestPointSize; size -= PointSizeStep) {
    for (const QString& family : families) {
      const QFont font = WindowFont(family, size, bold);
      if (std::all_of(texts.begin(), texts.end(),
                      [&](const TextInBox& text) { return TextFits(font, text); })) {
        return font;
      }
    }
  }
  return WindowFont(families.front(), LaidOutPointSize, bold);
}

}  // namespace

bool TextFits(const QFont& font, const TextInBox& text) {
  const QFontMetrics metrics(font);
  // Measured as QLabel lays its text out, so that what fits here shows whole there.
  const int flags = text.Wraps ? Qt::TextWordWrap : 0;
  const QRect needed = metrics.boundingRect(QRect(0, 0, text.Box.width(), 2000), flags, text.Text);
  return needed.width() <= text.Box.width() && needed.height() <= text.Box.height();
}

QFont BoldFont(const std::vector<TextInBox>& texts) { return FittingFont(texts, true); }

QFont StandardFont(const std::vector<TextInBox>& texts) { return FittingFont(texts, false); }

}  // namespace qtx::ui
