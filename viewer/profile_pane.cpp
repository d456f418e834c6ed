#include "profile_pane.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "map_picture.h"

namespace qtx::viewer {

namespace {

struct Span {
  double Low = 0;
  double High = 0;
};

// Round values from about `low` to `high`: steps of 1, 2 or 5 times a power of ten, about
// five of them. A span of one value is widened about it, so that it still has an axis.
std::vector<double> RoundTicks(Span& span) {
  if (!(span.High > span.Low)) {
    const double half = span.Low == 0 ? 1 : std::abs(span.Low) / 10;
    span = {span.Low - half, span.Low + half};
  }
  const double rough = (span.High - span.Low) / 5;
  const double power = std::pow(10, std::floor(std::log10(rough)));
  double step = power;
  for (const double factor : {2.0, 5.0, 10.0}) {
    if (step >= rough) break;
    step = power * factor;
  }
  std::vector<double> ticks;
  for (double index = std::ceil(span.Low / step); index * step <= span.High; ++index) {
    ticks.push_back(index * step);
  }
  return ticks;
}

}  // namespace

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent) { setMinimumSize(200, 140); }

void ProfilePlot::SetProfile(const Profile& profile) {
  profile_ = profile;
  update();
}

void ProfilePlot::Clear() {
  profile_.reset();
  update();
}

void ProfilePlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!profile_ || profile_->Points.empty()) return;
  const std::vector<ProfilePoint>& points = profile_->Points;
  Span across{points.front().Position, points.front().Position};
  Span up{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const ProfilePoint& point : points) {
    across = {std::min(across.Low, point.Position), std::max(across.High, point.Position)};
    if (!std::isnan(point.Number))
      up = {std::min(up.Low, point.Number), std::max(up.High, point.Number)};
  }
  const QFontMetrics metrics = painter.fontMetrics();
  if (!(up.High >= up.Low)) {
    painter.drawText(rect(), Qt::AlignCenter, tr("No point of this cut holds a number."));
    return;
  }
  const std::vector<double> acrossTicks = RoundTicks(across);
  const std::vector<double> upTicks = RoundTicks(up);
  int widest = 0;
  for (const double tick : upTicks) {
    widest = std::max(widest, metrics.horizontalAdvance(preview::FormatNumber(tick)));
  }
  const QRect box = rect().adjusted(widest + 12, metrics.height() / 2 + 4,
                                    -metrics.horizontalAdvance(QStringLiteral("0000")) / 2 - 4,
                                    -metrics.height() - 10);
  if (box.width() < 10 || box.height() < 10) return;
  const auto x = [&](double position) {
    return box.left() + (position - across.Low) / (across.High - across.Low) * box.width();
  };
  const auto y = [&](double value) {
    return box.bottom() - (value - up.Low) / (up.High - up.Low) * box.height();
  };

  painter.setPen(QColor(0xd0, 0xd0, 0xd0));
  for (const double tick : upTicks)
    painter.drawLine(QPointF(box.left(), y(tick)), QPointF(box.right(), y(tick)));
  painter.setPen(Qt::black);
  painter.drawRect(box);
  for (const double tick : acrossTicks) {
    const QString text = preview::FormatNumber(tick);
    const int width = metrics.horizontalAdvance(text) + 2;
    const double at = x(tick);
    painter.drawLine(QPointF(at, box.bottom()), QPointF(at, box.bottom() + 4));
    painter.drawText(QRectF(at - width / 2.0, box.bottom() + 6, width, metrics.height()),
                     Qt::AlignCenter, text);
  }
  for (const double tick : upTicks) {
    const double at = y(tick);
    painter.drawLine(QPointF(box.left() - 4, at), QPointF(box.left(), at));
    painter.drawText(QRectF(0, at - metrics.height() / 2.0, box.left() - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, preview::FormatNumber(tick));
  }

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x21, 0x5f, 0xa8), 1.5));
  QPainterPath line;
  bool drawing = false;
  for (const ProfilePoint& point : points) {
    if (std::isnan(point.Number)) {
      drawing = false;
      continue;
    }
    const QPointF place(x(point.Position), y(point.Number));
    if (drawing) {
      line.lineTo(place);
    } else {
      line.moveTo(place);
      drawing = true;
    }
  }
  painter.drawPath(line);
  // Each point marked where there is room, so that a short cut shows what was read.
  if (box.width() >= 6 * static_cast<int>(points.size())) {
    painter.setBrush(painter.pen().color());
    for (const ProfilePoint& point : points) {
      if (!std::isnan(point.Number))
        painter.drawEllipse(QPointF(x(point.Position), y(point.Number)), 2, 2);
    }
  }
}

ProfilePane::ProfilePane(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel),
      valueAxis_(new QLabel),
      plot_(new ProfilePlot),
      positionAxis_(new QLabel) {
  title_->setObjectName(QStringLiteral("profileTitle"));
  title_->setWordWrap(true);
  valueAxis_->setObjectName(QStringLiteral("profileValueAxis"));
  plot_->setObjectName(QStringLiteral("profilePlot"));
  positionAxis_->setObjectName(QStringLiteral("profilePositionAxis"));
  positionAxis_->setAlignment(Qt::AlignHCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(valueAxis_);
  layout->addWidget(plot_, 1);
  layout->addWidget(positionAxis_);
  Clear();
}

void ProfilePane::Clear() {
  title_->setText(tr("Point at the map and press H or V, or drag a line with Ctrl held."));
  valueAxis_->clear();
  positionAxis_->clear();
  plot_->Clear();
}

void ProfilePane::SetProfile(const Profile& profile) {
  title_->setText(profile.Title);
  valueAxis_->setText(profile.ValueTitle);
  positionAxis_->setText(profile.PositionTitle);
  plot_->SetProfile(profile);
}

}  // namespace qtx::viewer
