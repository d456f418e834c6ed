#pragma once

#include <QWidget>
#include <memory>

#include "map_document.h"

namespace qtx::viewer {

// Draws a map document: fitted to the widget, which then follows the window's size, or at
// the size it is saved in (1:1), inside a scroll area. Says what lies under the pointer.
class MapView : public QWidget {
  Q_OBJECT

 public:
  explicit MapView(QWidget* parent = nullptr);

  void SetDocument(std::shared_ptr<const MapDocument> document);
  const MapDocument* Document() const { return document_.get(); }
  void SetFitted(bool fitted);
  bool Fitted() const { return fitted_; }
  // Where everything is drawn now.
  const preview::MapLayout& Layout() const { return layout_; }

  // What lies at `place`: the position in the plane (or the grid indices), and the value
  // there, or empty outside the map.
  QString DescribePlace(QPointF place) const;

  QSize sizeHint() const override;

 signals:
  void PointerMoved(const QString& description);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void LayOut();

  std::shared_ptr<const MapDocument> document_;
  bool fitted_ = true;
  preview::MapLayout layout_;
};

}  // namespace qtx::viewer
