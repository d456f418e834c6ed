#pragma once

#include <QDialog>
#include <optional>

#include "map_picture.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qtx::viewer {

// Asks for a colour range: its lowest and its highest value, each a number as a matrix
// writes it, the lowest below the highest. OK is offered only for such a range, and the
// dialog says what is wrong with any other.
class RangeDialog : public QDialog {
  Q_OBJECT

 public:
  RangeDialog(const preview::ColourScale& shown, QWidget* parent = nullptr);

  // The range typed, when it is one.
  std::optional<preview::ColourRange> Range() const;

 private:
  void Check();

  QLineEdit* low_;
  QLineEdit* high_;
  QLabel* problem_;
  QPushButton* ok_;
};

}  // namespace qtx::viewer
