#include "picture_button.h"

#include <QPixmap>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace qtx::ui {

namespace {
constexpr int CaptionGap = 1;  // pixels between the picture and the caption
}

PictureButton::PictureButton(const QString& picturePath, const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {
  const QPixmap picture(picturePath);
  picture_ = QIcon(picture);
  pictureSize_ = picture.size();
  // The window marks no button as its default, and a plain QWidget makes none either.
  setAutoDefault(false);
  setDefault(false);
}

void PictureButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButtonBevel, option);

  const QString caption = text();
  const int captionHeight = caption.isEmpty() ? 0 : fontMetrics().height() + CaptionGap;
  // Picture and caption are centred together on the whole face: the browse buttons are
  // barely taller than their picture, whose glyph keeps clear of the button's edge.
  const int blockTop = (height() - pictureSize_.height() - captionHeight) / 2;
  const int shift = isDown() ? 1 : 0;  // a pressed face moves in, as the bevel does
  const QPoint pictureAt((width() - pictureSize_.width()) / 2 + shift, blockTop + shift);
  const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
  painter.drawPixmap(pictureAt, picture_.pixmap(pictureSize_, devicePixelRatio(), mode));

  if (!caption.isEmpty()) {
    const QRect captionRect(shift, pictureAt.y() + pictureSize_.height() + CaptionGap, width(),
                            captionHeight);
    int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this)) {
      flags |= Qt::TextHideMnemonic;
    }
    painter.drawItemText(captionRect, flags, palette(), isEnabled(), caption, QPalette::ButtonText);
  }

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

}  // namespace qtx::ui
