#include "line_control.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <algorithm>

namespace qtx::ui {

LineControl::LineControl(QPoint from, QPoint to, const QColor& colour, QWidget* parent)
    : QWidget(parent), from_(from), to_(to), colour_(colour) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // Both ends are drawn, so the widget covers both, whichever way the line runs.
  setGeometry(QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                    QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y()))));
}

void LineControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(colour_, 1, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(from_ - pos(), to_ - pos());
}

}  // namespace qtx::ui
