#pragma once

#include <QIcon>
#include <QPushButton>
#include <QSize>

namespace qtx::ui {

// A push button that shows its picture unscaled, with the caption (if any) beneath it.
// An ampersand in the caption marks the access key, as on any Qt button.
class PictureButton final : public QPushButton {
  Q_OBJECT

 public:
  PictureButton(const QString& picturePath, const QString& caption, QWidget* parent);

  QSize PictureSize() const { return pictureSize_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QIcon picture_;  // an icon, so that a disabled button shows the toolkit's greyed picture
  QSize pictureSize_;
};

}  // namespace qtx::ui
