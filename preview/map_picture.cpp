#include "map_picture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "colour_maps.h"
#include "picture_font.h"

namespace qtx::preview {

namespace {

constexpr int Margin = 14;
constexpr int TitleGap = 10;  // between the title block and the map
constexpr int TickLength = 5;
constexpr int LabelGap = 3;  // between a tick mark and its label
constexpr int BarGap = 28;   // between the map and the colour bar
constexpr int BarWidth = 18;
constexpr int MinBarHeight = 160;
constexpr int MinMapSide = 64;
constexpr int NaturalMapSide = 512;
constexpr int NoNumberIndex = ColourLevels;  // the grey's entry in the cells' colour table

const QColor TextColour(0x20, 0x20, 0x20);
const QColor FrameColour(0x40, 0x40, 0x40);

QFont TextFont(const QString& family) { return PictureFont(family, 13, false); }
QFont TitleFont(const QString& family) { return PictureFont(family, 17, true); }

QRgb ColourAtLevel(const ColourScale& scale, int level) {
  const double t = static_cast<double>(level) / (ColourLevels - 1);
  switch (scale.Map) {
    case ColourMap::Viridis:
      break;
    case ColourMap::Diverging:
      return DivergingAt(t);
    case ColourMap::Thermal:
      return ThermalAt(t);
  }
  return ViridisAt(t);
}

int LevelOf(const ColourScale& scale, double value) {
  if (!(scale.High > scale.Low)) return (ColourLevels - 1) / 2;
  const double t = std::clamp((value - scale.Low) / (scale.High - scale.Low), 0.0, 1.0);
  return static_cast<int>(std::lround(t * (ColourLevels - 1)));
}

// Round values between `low` and `high` for labels, about `wanted` of them: multiples of
// 1, 2, 2.5 or 5 times a power of ten, each written with as many decimals as its step
// needs, so that 3 x 0.1 is labelled 0.3. A step up to twice as long is taken instead when
// both ends are multiples of it, so that an axis from -5 to 5 reads -5, -2.5, 0, 2.5, 5.
struct Label {
  double Value;
  QString Text;
};

bool IsMultipleOf(double value, double step) {
  const double quotient = value / step;
  return std::abs(quotient - std::round(quotient)) < 1e-9 * std::max(1.0, std::abs(quotient));
}

std::vector<Label> RoundValuesBetween(double low, double high, int wanted, double finest) {
  if (low > high) std::swap(low, high);
  const double span = high - low;
  if (!(span > 0) || !std::isfinite(span) || wanted < 1) return {};
  const double rough = std::max(span / wanted, finest);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = 0;
  for (const double multiple : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0, 25.0, 50.0}) {
    const double candidate = multiple * power;
    if (candidate < rough) continue;
    if (step == 0) step = candidate;
    if (candidate > 2 * step) break;
    if (IsMultipleOf(low, candidate) && IsMultipleOf(high, candidate)) {
      step = candidate;
      break;
    }
  }
  // Decimals enough for the step's last digit: 2.5 x 10^-1 needs two.
  int decimals = 0;
  while (decimals < 17 && !IsMultipleOf(step * std::pow(10.0, decimals), 1.0)) ++decimals;
  const double scaleToDecimals = std::pow(10.0, decimals);
  std::vector<Label> labels;
  const double first = std::ceil(low / step);
  const double last = std::floor(high / step);
  for (double k = first; k <= last && labels.size() < 64; ++k) {
    const double value = std::round(k * step * scaleToDecimals) / scaleToDecimals;
    labels.push_back({value, FormatNumber(value)});
  }
  return labels;
}

// The labels of one axis or of the colour bar: its two ends as they are, and round values
// between them, no closer together than `finest`, that keep clear of the ends. `pixelOf`
// places a value along the axis.
template <typename PixelOf>
std::vector<Label> LabelsAlong(double first, double last, int pixels, int spacing, int clearance,
                               double finest, const PixelOf& pixelOf) {
  std::vector<Label> labels{{first, FormatNumber(first)}};
  if (last == first) return labels;
  for (const Label& label :
       RoundValuesBetween(first, last, std::max(1, pixels / spacing), finest)) {
    const double place = pixelOf(label.Value);
    if (std::abs(place - pixelOf(first)) >= clearance &&
        std::abs(place - pixelOf(last)) >= clearance) {
      labels.push_back(label);
    }
  }
  labels.push_back({last, FormatNumber(last)});
  std::sort(labels.begin(), labels.end(),
            [](const Label& a, const Label& b) { return a.Value < b.Value; });
  return labels;
}

// Along X, the point `index` lies at the middle of its share of the map's width; the map
// spans whole blocks, so that the last block's missing points have their share too.
double XPixelOfIndex(const MapPicture& picture, const QRect& map, double index) {
  const double points = static_cast<double>(picture.Summary.CellRows * picture.Summary.Block);
  return map.left() + (index + 0.5) * map.width() / points;
}

// Along Y, upwards from the map's bottom edge.
double YPixelOfIndex(const MapPicture& picture, const QRect& map, double index) {
  const double points = static_cast<double>(picture.Summary.CellColumns * picture.Summary.Block);
  return map.top() + map.height() - (index + 0.5) * map.height() / points;
}

// The labels of an axis of `count` points from `start` in steps of `step`: none finer
// than the grid, so that grid indices are labelled by whole numbers.
template <typename PixelOfIndex>
std::vector<Label> AxisLabels(double start, double step, std::uint64_t count, int pixels,
                              int spacing, int clearance, const PixelOfIndex& pixelOfIndex) {
  if (count == 0) return {};
  const double last = PositionOf(start, step, count - 1);
  return LabelsAlong(start, last, pixels, spacing, clearance, std::abs(step),
                     [&](double value) { return pixelOfIndex((value - start) / step); });
}

double BarPixelOf(const ColourScale& scale, const QRect& bar, double value) {
  if (!(scale.High > scale.Low)) return bar.top() + bar.height() / 2.0;
  return bar.top() + 0.5 + (scale.High - value) / (scale.High - scale.Low) * (bar.height() - 1);
}

QString LegendText(const FieldMapSummary& summary) {
  return QStringLiteral("empty or text: %1 point%2")
      .arg(summary.NoNumbers)
      .arg(summary.NoNumbers == 1 ? "" : "s");
}

void Translate(MapLayout& layout, QPoint offset) {
  layout.Map.translate(offset);
  if (!layout.Bar.isEmpty()) layout.Bar.translate(offset);
  if (!layout.LegendSwatch.isEmpty()) layout.LegendSwatch.translate(offset);
  for (PlacedText& text : layout.Texts) text.Box.translate(offset);
  for (QLine& line : layout.TickMarks) line.translate(offset);
}

}  // namespace

double PositionOf(double start, double step, std::uint64_t index) {
  double position = start;
  for (std::uint64_t i = 0; i < index; ++i) position += step;
  return position;
}

QString FormatNumber(double number) {
  if (number == 0) return QStringLiteral("0");
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  return QString::fromLatin1(digits, static_cast<int>(result.ptr - digits));
}

ColourScale ChooseColourScale(const FieldMapSummary& summary, MapQuantity quantity) {
  if (quantity == MapQuantity::Temperature) {
    return {ColourMap::Thermal, summary.Lowest, summary.Highest};
  }
  if (summary.Numbers == 0) return {};
  if (summary.Lowest < 0 && summary.Highest > 0) {
    const double reach = std::max(-summary.Lowest, summary.Highest);
    return {ColourMap::Diverging, -reach, reach};
  }
  return {ColourMap::Viridis, summary.Lowest, summary.Highest};
}

MapPicture MakeMapPicture(const FieldMap& map, const MapAxes& axes, const MapCaption& caption) {
  MapPicture picture{map.Summary, axes, caption, ChooseColourScale(map.Summary, caption.Quantity),
                     QImage()};
  const std::uint32_t cellRows = map.Summary.CellRows;
  const std::uint32_t cellColumns = map.Summary.CellColumns;
  if (cellRows == 0 || cellColumns == 0) return picture;

  QImage cells(static_cast<int>(cellRows), static_cast<int>(cellColumns), QImage::Format_Indexed8);
  QList<QRgb> colours;
  for (int level = 0; level < ColourLevels; ++level) {
    colours.push_back(ColourAtLevel(picture.Scale, level));
  }
  colours.push_back(NoNumberGrey);
  cells.setColorTable(colours);
  // Rows of the matrix go across and its columns up: the image's first line is the last
  // column.
  for (std::uint32_t column = 0; column < cellColumns; ++column) {
    uchar* const line = cells.scanLine(static_cast<int>(cellColumns - 1 - column));
    for (std::uint32_t row = 0; row < cellRows; ++row) {
      const float value = map.CellAt(row, column);
      line[row] =
          static_cast<uchar>(std::isnan(value) ? NoNumberIndex : LevelOf(picture.Scale, value));
    }
  }
  picture.Cells = std::move(cells);
  return picture;
}

std::vector<const PlacedText*> MapLayout::TextsOf(TextRole role) const {
  std::vector<const PlacedText*> found;
  for (const PlacedText& text : Texts) {
    if (text.Role == role) found.push_back(&text);
  }
  return found;
}

QSize NaturalMapSize(const MapPicture& picture) {
  const int cellRows = static_cast<int>(picture.Summary.CellRows);
  const int cellColumns = static_cast<int>(picture.Summary.CellColumns);
  if (cellRows == 0 || cellColumns == 0) return {NaturalMapSide / 2, NaturalMapSide / 4};
  const int pixelsPerCell = std::max(1, NaturalMapSide / std::max(cellRows, cellColumns));
  const auto side = [&](int cells) {
    const int pixels = cells * pixelsPerCell;
    if (pixels >= MinMapSide) return pixels;
    // A thin map is stretched across, a whole number of pixels a cell.
    return cells * ((MinMapSide + cells - 1) / cells);
  };
  return {side(cellRows), side(cellColumns)};
}

MapLayout LayOutMapPicture(const MapPicture& picture, QSize mapSize) {
  const QString family = PictureFontFamily();
  const QFontMetrics text(TextFont(family));
  const QFontMetrics title(TitleFont(family));
  const int lineHeight = text.height();
  const FieldMapSummary& summary = picture.Summary;
  const bool hasBar = summary.Numbers > 0;
  const bool hasLegend = summary.NoNumbers > 0;
  MapLayout layout;

  const int titleHeight = title.height();
  const int subtitleHeight = picture.Caption.Subtitle.isEmpty() ? 0 : lineHeight;
  const int mapTop = Margin + titleHeight + subtitleHeight + TitleGap;
  const int mapWidth = std::max(1, mapSize.width());
  const int mapHeight = std::max(1, mapSize.height());

  // The colour bar runs beside the map, below its caption and above the legend, and is
  // never shorter than a readable scale.
  const int captionSpace = lineHeight + 6;
  const int legendSpace = hasLegend ? lineHeight + 8 : 0;
  const int barHeight = std::max(mapHeight - captionSpace - legendSpace, MinBarHeight);
  const int contentHeight = std::max(mapHeight, captionSpace + barHeight + legendSpace);

  // Y labels first: their width decides where the map begins.
  const MapAxes& axes = picture.Axes;
  QRect map(0, mapTop, mapWidth, mapHeight);
  const auto yPixel = [&](double index) { return YPixelOfIndex(picture, map, index); };
  const std::vector<Label> yLabels = AxisLabels(axes.YStart, axes.Step, summary.Columns, mapHeight,
                                                3 * lineHeight, lineHeight + 2, yPixel);
  int yLabelWidth = 0;
  for (const Label& label : yLabels) {
    yLabelWidth = std::max(yLabelWidth, text.horizontalAdvance(label.Text));
  }
  const int mapLeft = Margin + lineHeight + 6 + yLabelWidth + LabelGap + TickLength;
  map.moveLeft(mapLeft);
  layout.Map = map;

  const int belowMap = mapTop + contentHeight;
  const int xLabelTop = map.top() + mapHeight + TickLength + 2;
  const auto xPixel = [&](double index) { return XPixelOfIndex(picture, map, index); };
  int widestX = 0;
  for (const double index : {0.0, static_cast<double>(summary.Rows)}) {
    widestX =
        std::max(widestX, text.horizontalAdvance(FormatNumber(axes.XStart + index * axes.Step)));
  }
  const std::vector<Label> xLabels =
      AxisLabels(axes.XStart, axes.Step, summary.Rows, mapWidth, widestX + 3 * lineHeight,
                 widestX + lineHeight, xPixel);
  for (const Label& label : xLabels) {
    const int x = static_cast<int>(std::floor(xPixel((label.Value - axes.XStart) / axes.Step)));
    layout.TickMarks.emplace_back(x, map.top() + mapHeight, x,
                                  map.top() + mapHeight + TickLength - 1);
    const int width = text.horizontalAdvance(label.Text) + 2;
    layout.Texts.push_back({TextRole::XTick, label.Text,
                            QRect(x - width / 2, xLabelTop, width, lineHeight), Qt::AlignCenter});
  }
  for (const Label& label : yLabels) {
    const int y = static_cast<int>(std::floor(yPixel((label.Value - axes.YStart) / axes.Step)));
    layout.TickMarks.emplace_back(mapLeft - TickLength, y, mapLeft - 1, y);
    layout.Texts.push_back({TextRole::YTick, label.Text,
                            QRect(mapLeft - TickLength - LabelGap - yLabelWidth, y - lineHeight / 2,
                                  yLabelWidth, lineHeight),
                            Qt::AlignRight | Qt::AlignVCenter});
  }
  const QString xTitle = axes.ScanPositions ? QStringLiteral("X") : QStringLiteral("row");
  const QString yTitle = axes.ScanPositions ? QStringLiteral("Y") : QStringLiteral("column");
  const int xTitleTop = std::max(xLabelTop + lineHeight + 4, belowMap + 4);
  layout.Texts.push_back({TextRole::XAxisTitle, xTitle,
                          QRect(mapLeft, xTitleTop, mapWidth, lineHeight), Qt::AlignCenter});
  layout.Texts.push_back({TextRole::YAxisTitle, yTitle,
                          QRect(Margin, mapTop, lineHeight, mapHeight), Qt::AlignCenter});
  if (summary.CellRows == 0 || summary.CellColumns == 0) {
    layout.Texts.push_back({TextRole::Notice, QStringLiteral("The matrix has no rows."),
                            map.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap});
  }

  // The colour bar and its labels, right of the map.
  const int barLeft = mapLeft + mapWidth + BarGap;
  int right = barLeft + BarWidth;
  const QString caption = hasBar ? picture.Caption.ValueLabel : QStringLiteral("no numbers");
  layout.Texts.push_back({TextRole::BarCaption, caption,
                          QRect(barLeft, mapTop, text.horizontalAdvance(caption) + 2, lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter});
  right = std::max(right, barLeft + text.horizontalAdvance(caption) + 2);
  const QRect bar(barLeft, mapTop + captionSpace, BarWidth, barHeight);
  if (hasBar) {
    layout.Bar = bar;
    const ColourScale& scale = picture.Scale;
    const auto barPixel = [&](double value) { return BarPixelOf(scale, bar, value); };
    const std::vector<Label> barLabels = LabelsAlong(scale.Low, scale.High, barHeight,
                                                     3 * lineHeight, lineHeight + 2, 0.0, barPixel);
    for (const Label& label : barLabels) {
      const int y = static_cast<int>(std::floor(barPixel(label.Value)));
      const int labelLeft = bar.left() + BarWidth + TickLength + LabelGap;
      const int width = text.horizontalAdvance(label.Text) + 2;
      layout.TickMarks.emplace_back(bar.left() + BarWidth, y,
                                    bar.left() + BarWidth + TickLength - 1, y);
      layout.Texts.push_back({TextRole::BarTick, label.Text,
                              QRect(labelLeft, y - lineHeight / 2, width, lineHeight),
                              Qt::AlignLeft | Qt::AlignVCenter});
      right = std::max(right, labelLeft + width);
    }
  }
  if (hasLegend) {
    const int swatchTop = bar.top() + barHeight + 8;
    layout.LegendSwatch = QRect(barLeft, swatchTop + (lineHeight - 12) / 2, 12, 12);
    const QString legend = LegendText(summary);
    const int width = text.horizontalAdvance(legend) + 2;
    layout.Texts.push_back({TextRole::Legend, legend,
                            QRect(barLeft + 18, swatchTop, width, lineHeight),
                            Qt::AlignLeft | Qt::AlignVCenter});
    right = std::max(right, barLeft + 18 + width);
  }

  const int titleWidth = std::max(title.horizontalAdvance(picture.Caption.Title),
                                  text.horizontalAdvance(picture.Caption.Subtitle));
  const int width = std::max(right + Margin, titleWidth + 2 * Margin);
  layout.Texts.push_back({TextRole::Title, picture.Caption.Title,
                          QRect(Margin, Margin, width - 2 * Margin, titleHeight), Qt::AlignCenter});
  if (subtitleHeight > 0) {
    layout.Texts.push_back({TextRole::Subtitle, picture.Caption.Subtitle,
                            QRect(Margin, Margin + titleHeight, width - 2 * Margin, lineHeight),
                            Qt::AlignCenter});
  }
  layout.Size = QSize(width, xTitleTop + lineHeight + Margin);
  return layout;
}

MapLayout LayOutMapPictureToFit(const MapPicture& picture, QSize area) {
  const QSize natural = NaturalMapSize(picture);
  // What is around the map takes about the same room at any size of the map.
  const MapLayout naturalLayout = LayOutMapPicture(picture, natural);
  const int aroundWidth = naturalLayout.Size.width() - natural.width();
  const int aroundHeight = naturalLayout.Size.height() - natural.height();
  const double scale =
      std::min(static_cast<double>(area.width() - aroundWidth) / natural.width(),
               static_cast<double>(area.height() - aroundHeight) / natural.height());
  const QSize mapSize(std::max(1, static_cast<int>(natural.width() * scale)),
                      std::max(1, static_cast<int>(natural.height() * scale)));
  MapLayout layout = LayOutMapPicture(picture, mapSize);
  Translate(layout, QPoint(std::max(0, (area.width() - layout.Size.width()) / 2),
                           std::max(0, (area.height() - layout.Size.height()) / 2)));
  return layout;
}

void PaintMapPicture(QPainter& painter, const MapPicture& picture, const MapLayout& layout) {
  const QString family = PictureFontFamily();
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (!picture.Cells.isNull()) painter.drawImage(layout.Map, picture.Cells);
  painter.setPen(QPen(FrameColour, 0));
  painter.setBrush(Qt::NoBrush);
  // The frame lies just outside the cells, so that it covers none of them.
  painter.drawRect(layout.Map.adjusted(-1, -1, 0, 0));

  if (!layout.Bar.isEmpty()) {
    const int height = layout.Bar.height();
    QImage bar(1, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
      const double t = height > 1 ? 1.0 - static_cast<double>(y) / (height - 1) : 0.5;
      const int level = picture.Scale.High > picture.Scale.Low
                            ? static_cast<int>(std::lround(t * (ColourLevels - 1)))
                            : (ColourLevels - 1) / 2;
      bar.setPixel(0, y, ColourAtLevel(picture.Scale, level));
    }
    painter.drawImage(layout.Bar, bar);
    painter.drawRect(layout.Bar.adjusted(-1, -1, 0, 0));
  }
  if (!layout.LegendSwatch.isEmpty()) {
    painter.fillRect(layout.LegendSwatch, QColor::fromRgb(NoNumberGrey));
    painter.drawRect(layout.LegendSwatch.adjusted(-1, -1, 0, 0));
  }
  for (const QLine& line : layout.TickMarks) painter.drawLine(line);

  painter.setPen(TextColour);
  for (const PlacedText& text : layout.Texts) {
    painter.setFont(text.Role == TextRole::Title ? TitleFont(family) : TextFont(family));
    if (text.Role == TextRole::YAxisTitle) {
      // Written upwards, read with the head turned left, as a Y axis is.
      painter.save();
      painter.translate(text.Box.left(), text.Box.bottom() + 1);
      painter.rotate(-90);
      painter.drawText(QRect(0, 0, text.Box.height(), text.Box.width()), text.Flags, text.Text);
      painter.restore();
    } else {
      painter.drawText(text.Box, text.Flags, text.Text);
    }
  }
  painter.restore();
}

QImage DrawMapPicture(const MapPicture& picture) {
  const MapLayout layout = LayOutMapPicture(picture, NaturalMapSize(picture));
  // Three bytes a pixel: the picture is opaque, and the largest thing a run with a preview
  // holds.
  QImage image(layout.Size, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintMapPicture(painter, picture, layout);
  painter.end();
  return image;
}

std::optional<MapPoint> PointAt(const MapPicture& picture, const MapLayout& layout, QPointF place) {
  const FieldMapSummary& summary = picture.Summary;
  const QRect& map = layout.Map;
  if (summary.CellRows == 0 || summary.CellColumns == 0) return std::nullopt;
  const double across = (place.x() - map.left()) / map.width();
  const double up = (map.top() + map.height() - place.y()) / map.height();
  if (!(across >= 0 && across < 1 && up >= 0 && up < 1)) return std::nullopt;
  const auto index = [](double fraction, std::uint64_t cells, std::uint64_t block,
                        std::uint64_t count) {
    const auto point = static_cast<std::uint64_t>(fraction * static_cast<double>(cells * block));
    return std::min(point, count - 1);
  };
  MapPoint point;
  point.Row = index(across, summary.CellRows, summary.Block, summary.Rows);
  point.Column = index(up, summary.CellColumns, summary.Block, summary.Columns);
  point.CellRow = static_cast<std::uint32_t>(point.Row / summary.Block);
  point.CellColumn = static_cast<std::uint32_t>(point.Column / summary.Block);
  return point;
}

}  // namespace qtx::preview
