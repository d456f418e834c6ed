#include "map_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace qtx::viewer {

MapView::MapView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAutoFillBackground(false);
}

void MapView::SetDocument(std::shared_ptr<const MapDocument> document) {
  document_ = std::move(document);
  SetFitted(fitted_);
}

void MapView::SetFitted(bool fitted) {
  fitted_ = fitted;
  if (document_ && !fitted_) {
    const preview::MapLayout natural =
        preview::LayOutMapPicture(document_->Picture, preview::NaturalMapSize(document_->Picture));
    setFixedSize(natural.Size);
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  LayOut();
  updateGeometry();
  update();
}

void MapView::LayOut() {
  if (!document_) {
    layout_ = {};
    return;
  }
  layout_ = fitted_ ? preview::LayOutMapPictureToFit(document_->Picture, size())
                    : preview::LayOutMapPicture(document_->Picture,
                                                preview::NaturalMapSize(document_->Picture));
}

QSize MapView::sizeHint() const {
  if (!document_) return {640, 480};
  return preview::LayOutMapPicture(document_->Picture, preview::NaturalMapSize(document_->Picture))
      .Size;
}

void MapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!document_) {
    painter.drawText(rect(), Qt::AlignCenter,
                     tr("Open a QTX scan, or a QTF or QTT matrix (File menu), or drop one here."));
    return;
  }
  preview::PaintMapPicture(painter, document_->Picture, layout_);
}

void MapView::resizeEvent(QResizeEvent*) { LayOut(); }

void MapView::mouseMoveEvent(QMouseEvent* event) {
  emit PointerMoved(DescribePlace(event->position()));
}

void MapView::leaveEvent(QEvent*) { emit PointerMoved({}); }

QString MapView::DescribePlace(QPointF place) const {
  if (!document_) return {};
  const std::optional<preview::MapPoint> point =
      preview::PointAt(document_->Picture, layout_, place);
  if (!point) return {};
  const preview::MapAxes& axes = document_->Picture.Axes;
  const preview::FieldMapSummary& summary = document_->Map.Summary;
  QString where;
  if (axes.ScanPositions) {
    where =
        QStringLiteral("X = %1, Y = %2 (row %3, column %4)")
            .arg(preview::FormatNumber(preview::PositionOf(axes.XStart, axes.Step, point->Row)),
                 preview::FormatNumber(preview::PositionOf(axes.YStart, axes.Step, point->Column)))
            .arg(point->Row)
            .arg(point->Column);
  } else {
    where = QStringLiteral("row %1, column %2").arg(point->Row).arg(point->Column);
  }
  const float value = document_->Map.CellAt(point->CellRow, point->CellColumn);
  // The map keeps its cells in single precision: seven digits of them are the value's.
  const QString number = QString::number(value, 'g', 7);
  // The colour bar's label: the units, or what the values are when no unit says it.
  const QString label = document_->Picture.Caption.ValueLabel;
  QString what;
  if (std::isnan(value)) {
    what = summary.Block > 1 ? tr("no number in this block") : tr("no number (empty or text)");
  } else if (summary.Block > 1) {
    what = tr("mean of the %1 × %1 block: %2 %3").arg(summary.Block).arg(number, label);
  } else {
    what = QStringLiteral("%1 %2").arg(number, label);
  }
  return (where + QStringLiteral(": ") + what).trimmed();
}

}  // namespace qtx::viewer
