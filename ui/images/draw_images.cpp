// draw_images: draws the window's pictures and the program's icon into a folder.
// The pictures are kept in the repository; this is how they were made, to be run again
// when one of them is to change:  draw_images ui/images

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The "jet" scale of the lab's plotting tools: blue for the lowest value, red for the highest.
QColor Jet(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const auto channel = [t](double centre) {
    return std::clamp(1.5 - std::abs(4.0 * t - centre), 0.0, 1.0);
  };
  return QColor::fromRgbF(channel(3.0), channel(2.0), channel(1.0));
}

// The field above a bar magnet, normal to the scan plane: a north and a south pole at a
// height below the plane, each falling off as a point source does.
double PoleField(double x, double y, double poleX, double poleY, double depth) {
  const double r2 = (x - poleX) * (x - poleX) + (y - poleY) * (y - poleY) + depth * depth;
  return depth / (r2 * std::sqrt(r2));
}

double MagnetField(double x, double y) {
  const double depth = 1.1;
  const double peak = 1.0 / (depth * depth);
  return (PoleField(x, y, -1.4, 0.3, depth) - PoleField(x, y, 1.4, -0.3, depth)) / peak;
}

// A false-colour map of the field with iso-field lines, the value scaled from -1..1 to 0..1.
void DrawFieldMap(QImage& image, QRectF fieldArea, int levels) {
  const int width = image.width();
  const int height = image.height();
  std::vector<double> values(static_cast<std::size_t>(width * height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const double x = fieldArea.left() + fieldArea.width() * (column + 0.5) / width;
      const double y = fieldArea.top() + fieldArea.height() * (row + 0.5) / height;
      values[static_cast<std::size_t>(row * width + column)] =
          std::clamp(0.5 + 0.5 * MagnetField(x, y), 0.0, 1.0);
    }
  }
  const auto level = [&](int column, int row) {
    return static_cast<int>(values[static_cast<std::size_t>(row * width + column)] * levels);
  };
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      QColor colour = Jet(values[static_cast<std::size_t>(row * width + column)]);
      const bool contour = (column + 1 < width && level(column + 1, row) != level(column, row)) ||
                           (row + 1 < height && level(column, row + 1) != level(column, row));
      if (contour) colour = colour.darker(135);
      image.setPixelColor(column, row, colour);
    }
  }
}

void DrawBanner(const QString& path) {
  QImage image(393, 81, QImage::Format_RGB888);
  DrawFieldMap(image, QRectF(-13.0, -1.75, 16.9, 3.49), 14);

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  // The scan grid: one point per measurement, as the scanner steps over the plane.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 70));
  for (int x = 244; x < 393; x += 9) {
    for (int y = 5; y < 81; y += 9) painter.drawEllipse(QPointF(x, y), 0.8, 0.8);
  }

  // The left part is darkened for the name to stand out on it.
  QLinearGradient shade(0, 0, 250, 0);
  shade.setColorAt(0.0, QColor(8, 12, 48, 215));
  shade.setColorAt(0.75, QColor(8, 12, 48, 150));
  shade.setColorAt(1.0, QColor(8, 12, 48, 0));
  painter.fillRect(QRect(0, 0, 250, 81), shade);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(22);
  title.setBold(true);
  painter.setFont(title);
  const QString name = QStringLiteral("QTX Format to 2D Matrix");
  painter.setPen(QColor(0, 0, 0, 160));
  painter.drawText(QPointF(11, 35), name);
  painter.setPen(QColor(255, 255, 255));
  painter.drawText(QPointF(10, 34), name);

  QFont subtitle(QStringLiteral("DejaVu Sans"));
  subtitle.setPixelSize(11);
  painter.setFont(subtitle);
  painter.setPen(QColor(210, 222, 255));
  painter.drawText(QPointF(11, 53), QStringLiteral("Magnetic field scans into field and"));
  painter.drawText(QPointF(11, 67), QStringLiteral("temperature matrices"));

  // A colour scale, as beside any field map.
  const QRectF scale(376, 8, 8, 65);
  QLinearGradient scaleGradient(scale.bottomLeft(), scale.topLeft());
  for (int step = 0; step <= 8; ++step) scaleGradient.setColorAt(step / 8.0, Jet(step / 8.0));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(scale, scaleGradient);
  painter.setPen(QColor(20, 20, 40));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(scale.adjusted(-1, -1, 0, 0));
  for (int tick = 0; tick <= 4; ++tick) {
    const int y = static_cast<int>(scale.top() + tick * (scale.height() - 1) / 4.0);
    painter.drawLine(QPointF(scale.left() - 4, y), QPointF(scale.left() - 1, y));
  }
  painter.end();
  image.save(path);
}

// An open folder, its glyph kept clear of the edges of the short browse buttons.
void DrawBrowse(const QString& path) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor outline(120, 80, 10);

  QPainterPath back;
  back.moveTo(4.5, 8.5);
  back.lineTo(11.5, 8.5);
  back.lineTo(13.5, 10.5);
  back.lineTo(24.5, 10.5);
  back.lineTo(24.5, 25.5);
  back.lineTo(4.5, 25.5);
  back.closeSubpath();
  painter.setPen(QPen(outline, 1));
  painter.setBrush(QColor(222, 168, 40));
  painter.drawPath(back);

  // A sheet of paper sticking out of the folder.
  painter.setBrush(QColor(255, 255, 255));
  painter.setPen(QPen(QColor(130, 130, 150), 1));
  painter.drawRect(QRectF(8.5, 12.5, 13, 9));
  painter.setPen(QPen(QColor(80, 110, 200), 1));
  painter.drawLine(QPointF(10.5, 15.5), QPointF(19.5, 15.5));
  painter.drawLine(QPointF(10.5, 17.5), QPointF(17.5, 17.5));

  QPainterPath flap;
  flap.moveTo(4.5, 25.5);
  flap.lineTo(8.5, 15.5);
  flap.lineTo(28.5, 15.5);
  flap.lineTo(24.5, 25.5);
  flap.closeSubpath();
  QLinearGradient flapGradient(0, 15, 0, 26);
  flapGradient.setColorAt(0.0, QColor(255, 228, 120));
  flapGradient.setColorAt(1.0, QColor(240, 190, 60));
  painter.setPen(QPen(outline, 1));
  painter.setBrush(flapGradient);
  painter.drawPath(flap);
  painter.end();
  image.save(path);
}

// A field map becoming a matrix: a false-colour tile, an arrow, and a sheet of numbers.
void DrawTransform(const QString& path) {
  QImage image(30, 30, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QImage tile(13, 13, QImage::Format_RGB888);
  DrawFieldMap(tile, QRectF(-3.0, -3.0, 6.0, 6.0), 6);

  QPainter painter(&image);
  painter.drawImage(QPoint(1, 2), tile);
  painter.setPen(QColor(30, 30, 60));
  painter.drawRect(QRect(0, 1, 14, 14));

  // The matrix: a white sheet ruled into rows and columns.
  painter.fillRect(QRect(16, 15, 13, 13), QColor(255, 255, 255));
  painter.setPen(QColor(150, 160, 190));
  for (int line = 19; line < 28; line += 4) {
    painter.drawLine(QPoint(17, line), QPoint(28, line));
    painter.drawLine(QPoint(line - 3 + 1, 16), QPoint(line - 3 + 1, 27));
  }
  painter.setPen(QColor(30, 30, 60));
  painter.drawRect(QRect(15, 14, 14, 14));

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 130, 40), 2.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(15, 8), QPointF(22, 8));
  painter.drawLine(QPointF(22, 8), QPointF(22, 11));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 130, 40));
  painter.drawPolygon(QPolygonF({QPointF(18.5, 10.5), QPointF(25.5, 10.5), QPointF(22, 14)}));
  painter.end();
  image.save(path);
}

// An open door with an arrow leading out through it.
void DrawExit(const QString& path) {
  QImage image(30, 30, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  // The door frame and the dark doorway.
  painter.setPen(QPen(QColor(70, 70, 80), 1));
  painter.setBrush(QColor(45, 45, 60));
  painter.drawRect(QRectF(4.5, 2.5, 14, 25));
  // The door, swung open towards the viewer.
  QPolygonF door({QPointF(4.5, 2.5), QPointF(12.5, 5.5), QPointF(12.5, 29.5), QPointF(4.5, 27.5)});
  QLinearGradient wood(4, 0, 13, 0);
  wood.setColorAt(0.0, QColor(196, 128, 64));
  wood.setColorAt(1.0, QColor(150, 90, 40));
  painter.setPen(QPen(QColor(100, 60, 20), 1));
  painter.setBrush(wood);
  painter.drawPolygon(door);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(250, 220, 120));
  painter.drawEllipse(QPointF(10.5, 16.5), 1.2, 1.2);

  // The arrow, red, out of the doorway to the right.
  painter.setBrush(QColor(215, 30, 30));
  painter.setPen(QPen(QColor(140, 10, 10), 1));
  painter.drawPolygon(
      QPolygonF({QPointF(14.5, 12.5), QPointF(21.5, 12.5), QPointF(21.5, 8.5), QPointF(28.5, 15.5),
                 QPointF(21.5, 22.5), QPointF(21.5, 18.5), QPointF(14.5, 18.5)}));
  painter.end();
  image.save(path);
}

// The program's icon: a field map on a rounded tile, with a matrix sheet over its corner.
void DrawIcon(const QString& path, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  const double unit = size / 32.0;
  QImage map(size, size, QImage::Format_RGB888);
  DrawFieldMap(map, QRectF(-3.2, -3.2, 6.4, 6.4), 8);

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath tile;
  tile.addRoundedRect(QRectF(1 * unit, 1 * unit, 30 * unit, 30 * unit), 5 * unit, 5 * unit);
  painter.setClipPath(tile);
  painter.drawImage(QPoint(0, 0), map);
  painter.setClipping(false);
  painter.setPen(QPen(QColor(20, 20, 60), std::max(1.0, unit)));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(tile);

  const QRectF sheet(16.5 * unit, 16.5 * unit, 12 * unit, 12 * unit);
  painter.setPen(QPen(QColor(20, 20, 60), std::max(1.0, unit)));
  painter.setBrush(QColor(255, 255, 255));
  painter.drawRect(sheet);
  painter.setPen(QPen(QColor(110, 130, 200), std::max(1.0, 0.6 * unit)));
  for (int line = 1; line <= 3; ++line) {
    const double offset = line * sheet.width() / 4.0;
    painter.drawLine(QPointF(sheet.left() + unit, sheet.top() + offset),
                     QPointF(sheet.right() - unit, sheet.top() + offset));
    painter.drawLine(QPointF(sheet.left() + offset, sheet.top() + unit),
                     QPointF(sheet.left() + offset, sheet.bottom() - unit));
  }
  painter.end();
  image.save(path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_images FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  DrawBanner(folder.filePath(QStringLiteral("banner.png")));
  DrawBrowse(folder.filePath(QStringLiteral("browse.png")));
  DrawTransform(folder.filePath(QStringLiteral("transform.png")));
  DrawExit(folder.filePath(QStringLiteral("exit.png")));
  // The window's icon is the 32-pixel one; the others are for the desktop's icon theme.
  DrawIcon(folder.filePath(QStringLiteral("qtx2matrix.png")), 32);
  for (int size : {16, 48, 64, 128, 256}) {
    DrawIcon(folder.filePath(QStringLiteral("qtx2matrix-%1.png").arg(size)), size);
  }
  return 0;
}
