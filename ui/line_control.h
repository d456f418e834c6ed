#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

namespace qtx::ui {

// A straight, solid line one pixel wide between two points of its parent. It takes no
// input: clicks go through it to whatever lies beneath.
class LineControl final : public QWidget {
  Q_OBJECT

 public:
  LineControl(QPoint from, QPoint to, const QColor& colour, QWidget* parent);

  QPoint From() const { return from_; }
  QPoint To() const { return to_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPoint from_;
  QPoint to_;
  QColor colour_;
};

}  // namespace qtx::ui
