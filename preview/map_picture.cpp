/*
 * Turns a reduced matrix into a captioned picture with axes, a colour bar and a legend, and finds
 * the matrix point under a place in it. MakeMapPicture chooses the colour scale and colours the
 * cells; LayOutMapPicture then measures the texts and places every box and tick mark without
 * painting. PaintMapPicture draws from that layout, and PointAt reads places by it, so both need
 * the layout made for the picture shown. The matrix's rows are spread along X from the left and
 * its columns along Y from the bottom, and picture.Region says which part of them fills the map.
 */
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
// The grey follows the colours of the scale, so the table has ColourLevels + 1 entries and no
// level that LevelOf returns can reach it.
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
  // A scale without width would divide by zero, so every value takes the middle level. The negated
  // comparison also catches limits that are NaN. The colour bar in PaintMapPicture makes the same
  // choice, so that bar and cells agree.
  if (!(scale.High > scale.Low)) return (ColourLevels - 1) / 2;
  // Values outside the scale take the colour of its nearer end: on a scale from -1 to 1, the value
  // 3 gives 2, which is clamped to 1.
  const double t = std::clamp((value - scale.Low) / (scale.High - scale.Low), 0.0, 1.0);
  return static_cast<int>(std::lround(t * (ColourLevels - 1)));
}

// Round values between `low` and `high` for labels, about `wanted` of them: multiples of
// one of `steps` (1, 2, 2.5 or 5 along an axis; 1, 2 or 5 on the colour bar) times a power
// of ten, each written with as many decimals as its step needs, so that 3 x 0.1 is
// labelled 0.3. A step up to twice as long is taken instead when both ends are multiples of
// it, so that an axis from -5 to 5 reads -5, -2.5, 0, 2.5, 5.
constexpr double AxisSteps[] = {1.0, 2.0, 2.5, 5.0, 10.0, 20.0, 25.0, 50.0};
// The multiples must ascend, since RoundValuesBetween takes the first that is large enough and
// looks no further than twice that. They go beyond 10 because a rough step of 7 already needs 10,
// and 20 may then fit both ends better.
constexpr double BarSteps[] = {1.0, 2.0, 5.0, 10.0, 20.0, 50.0};

struct Label {
  double Value;
  QString Text;
};

// The tolerance grows with the quotient, as its rounding error does. 0.3 / 0.1 gives
// 2.9999999999999996 and still counts as a multiple.
bool IsMultipleOf(double value, double step) {
  const double quotient = value / step;
  return std::abs(quotient - std::round(quotient)) < 1e-9 * std::max(1.0, std::abs(quotient));
}

template <std::size_t Steps>
std::vector<Label> RoundValuesBetween(double low, double high, int wanted, double finest,
                                      const double (&steps)[Steps]) {
  // An axis with a negative step arrives with its larger end first.
  if (low > high) std::swap(low, high);
  const double span = high - low;
  // Past this line the span is positive and finite, which the logarithm below needs; a single
  // point or a NaN end gives no round values.
  if (!(span > 0) || !std::isfinite(span) || wanted < 1) return {};
  const double rough = std::max(span / wanted, finest);
  // From -5 to 5 with 6 values wanted, rough is 1.67 and power is 1. The multiple 2 is the first
  // that is large enough, but -5 is no multiple of it; 2.5 is within twice that and fits both
  // ends, so it becomes the step.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = 0;
  for (const double multiple : steps) {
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
  // Counting whole steps, rather than adding the step to a running value, keeps rounding errors
  // from building up. The limit of 64 bounds the list however many values are asked for.
  for (double k = first; k <= last && labels.size() < 64; ++k) {
    // 3 x 0.1 is 0.30000000000000004 in binary, and FormatNumber would print all of it; rounding
    // at the step's own decimals gives 0.3 again.
    const double value = std::round(k * step * scaleToDecimals) / scaleToDecimals;
    labels.push_back({value, FormatNumber(value)});
  }
  return labels;
}

// The labels of one axis or of the colour bar: its two ends written by `formatEnd`, and
// round values between them, multiples of one of `steps` no closer together than `finest`,
// that keep clear of the ends. `pixelOf` places a value along the axis.
template <std::size_t Steps, typename PixelOf>
std::vector<Label> LabelsAlong(double first, double last, int pixels, int spacing, int clearance,
                               double finest, const double (&steps)[Steps],
                               QString (*formatEnd)(double), const PixelOf& pixelOf) {
  std::vector<Label> labels{{first, formatEnd(first)}};
  // An axis of one point or a scale without width gets one label instead of the same text twice in
  // one place.
  if (last == first) return labels;
  for (const Label& label :
       RoundValuesBetween(first, last, std::max(1, pixels / spacing), finest, steps)) {
    const double place = pixelOf(label.Value);
    // The ends are the exact limits and take precedence: a round value closer to either than
    // `clearance` pixels is dropped, so that the texts do not run into each other. A round value
    // equal to an end goes the same way, at distance 0.
    if (std::abs(place - pixelOf(first)) >= clearance &&
        std::abs(place - pixelOf(last)) >= clearance) {
      labels.push_back(label);
    }
  }
  labels.push_back({last, formatEnd(last)});
  // With a negative step the first end is the larger one, so the list is sorted to run by value
  // whichever way the axis goes.
  std::sort(labels.begin(), labels.end(),
            [](const Label& a, const Label& b) { return a.Value < b.Value; });
  return labels;
}

// Along X, the point `index` lies at the middle of its share of the region's width.
double XPixelOfIndex(const MapPicture& picture, const QRect& map, double index) {
  // With rows 0 to 10 shown 100 pixels wide, index 0 lies 5 pixels from the left edge and index 9
  // lies at 95.
  const MapRegion& region = picture.Region;
  return map.left() + (index + 0.5 - region.RowBegin) * map.width() / region.Rows();
}

// Along Y, upwards from the map's bottom edge.
double YPixelOfIndex(const MapPicture& picture, const QRect& map, double index) {
  const MapRegion& region = picture.Region;
  return map.top() + map.height() -
         (index + 0.5 - region.ColumnBegin) * map.height() / region.Columns();
}

// The points of an axis of `count` points whose middles lie in [begin, end): the first and
// the last, or, when the region cuts one point only, that point twice.
struct ShownPoints {
  std::uint64_t First = 0;
  std::uint64_t Last = 0;
};
// Point i has its middle at i + 0.5. For a region from 2.6 to 5.5 the first point is ceil(2.1) = 3
// and the last is ceil(5.0) - 1 = 4, as the middle of point 5 lies on the excluded end. The lower
// limit `first` keeps the pair in order when the region holds no middle at all. `count` must not
// be 0, or count - 1 wraps round; AxisLabels returns before that.
ShownPoints ShownPointsOf(double begin, double end, std::uint64_t count) {
  const double lastIndex = static_cast<double>(count - 1);
  const double first = std::clamp(std::ceil(begin - 0.5), 0.0, lastIndex);
  const double last = std::clamp(std::ceil(end - 0.5) - 1, first, lastIndex);
  return {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last)};
}

// The labels of an axis of `count` points from `start` in steps of `step`, of the points
// the region shows: none finer than the grid, so that grid indices are labelled by whole
// numbers.
template <typename PixelOfIndex>
std::vector<Label> AxisLabels(double start, double step, std::uint64_t count, double begin,
                              double end, int pixels, int spacing, int clearance,
                              const PixelOfIndex& pixelOfIndex) {
  if (count == 0) return {};
  const ShownPoints shown = ShownPointsOf(begin, end, count);
  const double first = PositionOf(start, step, shown.First);
  // Going on from `first` makes the same additions as starting again from `start`, so the sum is
  // the same and the points before it are not walked twice.
  const double last = PositionOf(first, step, shown.Last - shown.First);
  return LabelsAlong(first, last, pixels, spacing, clearance, std::abs(step), AxisSteps,
                     &FormatNumber,
                     [&](double value) { return pixelOfIndex((value - start) / step); });
}

// With a bar 160 pixels high, High lies at top + 0.5 and Low at top + 159.5. These are the middles
// of the first and last pixel rows, which PaintMapPicture gives the two end colours.
double BarPixelOf(const ColourScale& scale, const QRect& bar, double value) {
  if (!(scale.High > scale.Low)) return bar.top() + bar.height() / 2.0;
  return bar.top() + 0.5 + (scale.High - value) / (scale.High - scale.Low) * (bar.height() - 1);
}

QString DataRangeText(const char* what, double value) {
  return QStringLiteral("data %1 %2").arg(QLatin1String(what), FormatRounded(value));
}

QString LegendText(const FieldMapSummary& summary) {
  return QStringLiteral("empty or text: %1 point%2")
      .arg(summary.NoNumbers)
      .arg(summary.NoNumbers == 1 ? "" : "s");
}

// Moves a finished layout as one piece. Size is left alone, so after a move it is still the
// picture's extent, not the place of its far corner. An absent bar or swatch keeps its empty
// rectangle, by which PaintMapPicture knows to leave it out.
void Translate(MapLayout& layout, QPoint offset) {
  layout.Map.translate(offset);
  if (!layout.Bar.isEmpty()) layout.Bar.translate(offset);
  if (!layout.LegendSwatch.isEmpty()) layout.LegendSwatch.translate(offset);
  for (PlacedText& text : layout.Texts) text.Box.translate(offset);
  for (QLine& line : layout.TickMarks) line.translate(offset);
}

}  // namespace

// Adds the step `index` times instead of multiplying, and the two can differ in the last digits:
// ten steps of 0.1 from 0 give 0.9999999999999999, not 1. The labels at the ends of an axis print
// such digits in full, so a product here would change them. The time taken grows with `index`.
double PositionOf(double start, double step, std::uint64_t index) {
  double position = start;
  for (std::uint64_t i = 0; i < index; ++i) position += step;
  return position;
}

QString FormatNumber(double number) {
  // Negative zero also compares equal to 0 and would otherwise be written as -0.
  if (number == 0) return QStringLiteral("0");
  char digits[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale. That takes at most 24 characters, so the buffer always suffices and the
  // error code needs no test.
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  return QString::fromLatin1(digits, static_cast<int>(result.ptr - digits));
}

QString FormatRounded(double number) {
  if (number == 0 || !std::isfinite(number)) return FormatNumber(number);
  const double magnitude = std::abs(number);
  QString text;
  if (magnitude >= 1e-4 && magnitude < 1e6) {
    // Keeps four significant digits: 12.3456 has a logarithm with floor 1, hence 2 decimals and
    // 12.35, while 0.00123456 has -3, hence 6 decimals and 0.001235. From 1000 up there are no
    // decimals, and the whole part is written in full.
    const int decimals = std::max(0, 3 - static_cast<int>(std::floor(std::log10(magnitude))));
    text = QString::number(number, 'f', decimals);
    // Zeros are dropped only behind a decimal point; without this test 1200 would become 12.
    if (text.contains(QLatin1Char('.'))) {
      while (text.endsWith(QLatin1Char('0'))) text.chop(1);
      if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
  } else {
    // 1.902e-05, as the shortest form writes its exponent: the mantissa without trailing
    // zeros.
    text = QString::number(number, 'e', 3);
    // The exponent is set aside before the zeros are trimmed, so that it keeps its own: 1.000e+10
    // becomes 1e+10.
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    QString mantissa = text.left(e);
    while (mantissa.endsWith(QLatin1Char('0'))) mantissa.chop(1);
    if (mantissa.endsWith(QLatin1Char('.'))) mantissa.chop(1);
    text = mantissa + text.mid(e);
  }
  // A value that rounds to zero at this precision keeps no sign.
  return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

RangeKind ResolveRange(const FieldMapSummary& summary, MapQuantity quantity, RangeKind kind) {
  if (kind != RangeKind::Automatic) return kind;
  // Zero is not a sign of its own: a field from -2 to 5 gets a symmetric range, one from 0 to 5
  // the range of its data. Temperatures take the range of their data even when both signs occur.
  const bool bothSigns = summary.Lowest < 0 && summary.Highest > 0;
  return quantity == MapQuantity::Field && bothSigns ? RangeKind::Symmetric : RangeKind::Data;
}

ColourScale ChooseColourScale(const FieldMapSummary& summary, MapQuantity quantity,
                              const ColourRange& range) {
  const RangeKind kind = ResolveRange(summary, quantity, range.Kind);
  // With no numbers, Lowest and Highest describe nothing, so the scale keeps its default limits. A
  // typed range does not depend on the data and is still used.
  if (summary.Numbers == 0 && kind != RangeKind::Typed) {
    return quantity == MapQuantity::Temperature ? ColourScale{ColourMap::Thermal} : ColourScale{};
  }
  ColourScale scale{ColourMap::Viridis, summary.Lowest, summary.Highest};
  if (kind == RangeKind::Symmetric) {
    // The larger magnitude serves both sides: data from -2 to 5 gives a scale from -5 to 5, with
    // zero at its middle.
    const double reach = std::max(std::abs(summary.Lowest), std::abs(summary.Highest));
    scale.Low = -reach;
    scale.High = reach;
  } else if (kind == RangeKind::Typed) {
    scale.Low = range.Low;
    scale.High = range.High;
  }
  // The map follows from the final limits, not from the kind of range, so a typed range from -3 to
  // 3 is diverging too, while -3 to 4 stays with Viridis. Temperatures are tested first and so are
  // thermal on any range.
  if (quantity == MapQuantity::Temperature) {
    scale.Map = ColourMap::Thermal;
  } else if (scale.Low < 0 && scale.Low == -scale.High) {
    // White is zero only on a range centred on it.
    scale.Map = ColourMap::Diverging;
  }
  return scale;
}

QList<QRgb> ColourTableOf(const ColourScale& scale) {
  QList<QRgb> colours;
  // The entry at index i must be the colour of level i, with the grey last, since ColourIndexOf
  // returns positions in this table.
  for (int level = 0; level < ColourLevels; ++level) colours.push_back(ColourAtLevel(scale, level));
  colours.push_back(NoNumberGrey);
  return colours;
}

// NaN marks a cell without numbers. It has to be caught before LevelOf, where rounding it to an
// integer would have no meaningful result.
int ColourIndexOf(const ColourScale& scale, double value) {
  return std::isnan(value) ? NoNumberIndex : LevelOf(scale, value);
}

// The region is counted in matrix points but made of whole blocks, so it can reach beyond the
// matrix: 3001 rows in blocks of 3 give 1001 cells and an end at 3003. The last cell is thus drawn
// as wide as the others though it covers fewer points. ShownPointsOf and PointAt clamp to the real
// points.
MapRegion WholeMapRegion(const FieldMapSummary& summary) {
  return {0, static_cast<double>(std::uint64_t{summary.CellRows} * summary.Block), 0,
          static_cast<double>(std::uint64_t{summary.CellColumns} * summary.Block)};
}

MapPicture MakeMapPicture(const FieldMap& map, const MapAxes& axes, const MapCaption& caption,
                          const ColourRange& range) {
  MapPicture picture{map.Summary, axes,
                     caption,     ChooseColourScale(map.Summary, caption.Quantity, range),
                     QImage(),    WholeMapRegion(map.Summary),
                     {}};
  const std::uint32_t cellRows = map.Summary.CellRows;
  const std::uint32_t cellColumns = map.Summary.CellColumns;
  // A matrix without cells leaves the image null, which DrawCells takes as nothing to draw. The
  // caption, axes and region are set all the same, so the picture can still be laid out.
  if (cellRows == 0 || cellColumns == 0) return picture;
  picture.Cells = ColourPoints(picture.Scale, cellRows, cellColumns,
                               [&](std::uint32_t row, std::uint32_t column) {
                                 return static_cast<double>(map.CellAt(row, column));
                               });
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
  // Without cells the divisions below would have a zero divisor. The fixed 256 x 128 pixels leave
  // room for the notice that LayOutMapPicture puts there.
  if (cellRows == 0 || cellColumns == 0) return {NaturalMapSide / 2, NaturalMapSide / 4};
  // 100 x 40 cells get 512 / 100 = 5 pixels each, a map of 500 x 200. With more than 512 cells
  // along a side the quotient is 0 and is raised to 1, so that no cell is lost.
  const int pixelsPerCell = std::max(1, NaturalMapSide / std::max(cellRows, cellColumns));
  // 1000 x 3 cells at one pixel each would be 3 pixels high; (64 + 2) / 3 = 22 pixels a cell make
  // that 66. The cells are then no longer square.
  const auto side = [&](int cells) {
    const int pixels = cells * pixelsPerCell;
    if (pixels >= MinMapSide) return pixels;
    // A thin map is stretched across, a whole number of pixels a cell.
    return cells * ((MinMapSide + cells - 1) / cells);
  };
  return {side(cellRows), side(cellColumns)};
}

// Places everything in pixels from the picture's top left corner. Heights come first, then the Y
// labels, whose width sets the map's left edge, then what lies below and to the right of the map.
// `right` gathers the furthest edge reached and decides the width of the whole. The texts are
// measured in the fonts that PaintMapPicture draws with; if the two differed, the boxes would no
// longer fit their texts.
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
  const int rangeSpace = hasBar ? 2 * lineHeight + 8 : 0;
  const int barHeight = std::max(mapHeight - captionSpace - rangeSpace - legendSpace, MinBarHeight);
  // The bar's column can be taller than the map. With lines of 16 pixels, a map 66 high and no
  // legend, the bar keeps its 160 and the column takes 22 + 160 + 40 = 222. The X axis title and
  // the picture's lower edge then follow this height, not the map's.
  const int contentHeight =
      std::max(mapHeight, captionSpace + barHeight + rangeSpace + legendSpace);

  // Y labels first: their width decides where the map begins.
  const MapAxes& axes = picture.Axes;
  // The map starts at x = 0 because its left edge is not known yet, and places along Y do not
  // depend on it. The lambdas hold `map` by reference, so they see the later moveLeft.
  QRect map(0, mapTop, mapWidth, mapHeight);
  const auto yPixel = [&](double index) { return YPixelOfIndex(picture, map, index); };
  const MapRegion& region = picture.Region;
  const std::vector<Label> yLabels =
      AxisLabels(axes.YStart, axes.Step, summary.Columns, region.ColumnBegin, region.ColumnEnd,
                 mapHeight, 3 * lineHeight, lineHeight + 2, yPixel);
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
  // The spacing must be known before the labels are chosen, so their width is estimated from the
  // positions at the region's two ends.
  for (const double index : {std::floor(region.RowBegin), std::ceil(region.RowEnd)}) {
    widestX =
        std::max(widestX, text.horizontalAdvance(FormatNumber(axes.XStart + index * axes.Step)));
  }
  const std::vector<Label> xLabels =
      AxisLabels(axes.XStart, axes.Step, summary.Rows, region.RowBegin, region.RowEnd, mapWidth,
                 widestX + 3 * lineHeight, widestX + lineHeight, xPixel);
  for (const Label& label : xLabels) {
    const int x = static_cast<int>(std::floor(xPixel((label.Value - axes.XStart) / axes.Step)));
    // The mark starts in the pixel row of the frame's lower edge, just below the cells, so that
    // the two join.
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
  // Without numbers there is no bar, no scale and no data range, and this caption says why. It
  // still counts towards the picture's width.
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
    // A finest step of 0 leaves the spacing to the bar's height alone, as values have no grid to
    // respect. When Low equals High there is one label, at the middle of the bar.
    const std::vector<Label> barLabels =
        LabelsAlong(scale.Low, scale.High, barHeight, 3 * lineHeight, lineHeight + 2, 0.0, BarSteps,
                    &FormatRounded, barPixel);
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
  if (hasBar) {
    // The data's own range, whatever range the colours span.
    int top = bar.top() + barHeight + 6;
    for (const QString& line :
         {DataRangeText("min", summary.Lowest), DataRangeText("max", summary.Highest)}) {
      const int width = text.horizontalAdvance(line) + 2;
      layout.Texts.push_back({TextRole::DataRange, line, QRect(barLeft, top, width, lineHeight),
                              Qt::AlignLeft | Qt::AlignVCenter});
      right = std::max(right, barLeft + width);
      top += lineHeight;
    }
  }
  if (hasLegend) {
    // This uses the local `bar`, not layout.Bar, which is still empty when the matrix holds no
    // numbers; the legend keeps its place below the bar's room either way.
    const int swatchTop = bar.top() + barHeight + rangeSpace + 8;
    layout.LegendSwatch = QRect(barLeft, swatchTop + (lineHeight - 12) / 2, 12, 12);
    const QString legend = LegendText(summary);
    const int width = text.horizontalAdvance(legend) + 2;
    layout.Texts.push_back({TextRole::Legend, legend,
                            QRect(barLeft + 18, swatchTop, width, lineHeight),
                            Qt::AlignLeft | Qt::AlignVCenter});
    right = std::max(right, barLeft + 18 + width);
  }

  // A title wider than the map and its bar widens the picture instead of being cut. Title and
  // subtitle are centred over the whole width, so they can be placed only now that it is known.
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

// Lays out twice: at the natural size to learn how much room the surroundings take, then with the
// map scaled to what is left. If a 500 x 200 map makes a picture of 700 x 300, an area of 950 x
// 500 leaves 750 x 400; the scale is the smaller of 1.5 and 2, and the map becomes 750 x 300, its
// proportions kept.
MapLayout LayOutMapPictureToFit(const MapPicture& picture, QSize area) {
  const QSize natural = NaturalMapSize(picture);
  // What is around the map takes about the same room at any size of the map.
  const MapLayout naturalLayout = LayOutMapPicture(picture, natural);
  const int aroundWidth = naturalLayout.Size.width() - natural.width();
  const int aroundHeight = naturalLayout.Size.height() - natural.height();
  const double scale =
      std::min(static_cast<double>(area.width() - aroundWidth) / natural.width(),
               static_cast<double>(area.height() - aroundHeight) / natural.height());
  // An area smaller than the surroundings gives a negative scale, and the map then keeps one pixel
  // a side. The picture is larger than the area in that case and starts at its corner, since the
  // offsets below stop at 0.
  const QSize mapSize(std::max(1, static_cast<int>(natural.width() * scale)),
                      std::max(1, static_cast<int>(natural.height() * scale)));
  MapLayout layout = LayOutMapPicture(picture, mapSize);
  Translate(layout, QPoint(std::max(0, (area.width() - layout.Size.width()) / 2),
                           std::max(0, (area.height() - layout.Size.height()) / 2)));
  return layout;
}

namespace {

// The cells of the region, and over them the points read one by one, each where its place
// in the region puts it.
void DrawCells(QPainter& painter, const MapPicture& picture, const QRect& map) {
  if (picture.Cells.isNull()) return;
  const MapRegion& region = picture.Region;
  const MapRegion whole = WholeMapRegion(picture.Summary);
  if (region == whole) {
    painter.drawImage(map, picture.Cells);
  } else {
    const double block = static_cast<double>(picture.Summary.Block);
    // The source is in cells, and the image has its highest column at the top, so its top edge is
    // measured down from the end of the whole map. With blocks of 4 and a whole map of 400
    // columns, a region of columns 100 to 200 starts at (400 - 200) / 4 = 50 and is 25 cells high.
    const QRectF source(region.RowBegin / block, (whole.ColumnEnd - region.ColumnEnd) / block,
                        region.Rows() / block, region.Columns() / block);
    painter.drawImage(QRectF(map), picture.Cells, source);
  }
  const MapPoints& points = picture.Points;
  if (points.Image.isNull()) return;
  // Screen pixels per matrix point. Each pixel of points.Image stands for one point, so its sides
  // times these give the target's size. With 100 rows from row 50 on a map 400 wide, a point
  // covers 4 pixels, and an image whose first row is 60 starts 40 pixels in.
  const double across = map.width() / region.Rows();
  const double up = map.height() / region.Columns();
  const double left =
      map.left() + (static_cast<double>(points.FirstRow) - region.RowBegin) * across;
  const double bottom = map.top() + map.height() -
                        (static_cast<double>(points.FirstColumn) - region.ColumnBegin) * up;
  const QRectF target(left, bottom - points.Image.height() * up, points.Image.width() * across,
                      points.Image.height() * up);
  painter.save();
  // The points may reach beyond the region, and without the clip they would be painted over the
  // frame and the labels. The surrounding save and restore limit the clip to this one image.
  painter.setClipRect(map);
  painter.drawImage(target, points.Image);
  painter.restore();
}

}  // namespace

void PaintMapPicture(QPainter& painter, const MapPicture& picture, const MapLayout& layout) {
  const QString family = PictureFontFamily();
  // Hints, pen, brush and font are all changed below; the matching restore at the end gives the
  // caller's painter back as it came.
  painter.save();
  // Smoothing would mix neighbouring cells, and the grey of those without numbers, into colours
  // that stand for no value of the matrix.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setRenderHint(QPainter::Antialiasing, false);
  DrawCells(painter, picture, layout.Map);
  painter.setPen(QPen(FrameColour, 0));
  // drawRect fills with the current brush, so a brush set by the caller would cover the cells just
  // drawn.
  painter.setBrush(Qt::NoBrush);
  // The frame lies just outside the cells, so that it covers none of them.
  painter.drawRect(layout.Map.adjusted(-1, -1, 0, 0));

  if (!layout.Bar.isEmpty()) {
    const int height = layout.Bar.height();
    // One pixel wide, as the colour changes only with height; drawing it into the bar's rectangle
    // stretches it across. It has a row for each pixel of the bar, so no colours are merged.
    QImage bar(1, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
      // The top row gets t = 1, the colour of High, and the bottom row 0, in step with where
      // BarPixelOf places the labels.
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
      // With the origin at the box's lower left corner and a quarter turn anticlockwise, x runs up
      // the picture and y to the right, which is why the box's height becomes the width of the
      // text. QRect::bottom() is the last row inside the box, so 1 is added to reach its edge.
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
  // A new QImage has undefined pixels, and the margins are never painted, so the background has to
  // be filled first.
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintMapPicture(painter, picture, layout);
  // The painter lets go of the image before it is returned, so that the caller does not receive
  // one still being painted on.
  painter.end();
  return image;
}

// Inverts the placing that XPixelOfIndex and YPixelOfIndex do: a place becomes a fraction of the
// map, then a point of the region, then the cell holding that point. Places off the map and maps
// without cells give nothing.
std::optional<MapPoint> PointAt(const MapPicture& picture, const MapLayout& layout, QPointF place) {
  const FieldMapSummary& summary = picture.Summary;
  const QRect& map = layout.Map;
  if (summary.CellRows == 0 || summary.CellColumns == 0) return std::nullopt;
  const double across = (place.x() - map.left()) / map.width();
  const double up = (map.top() + map.height() - place.y()) / map.height();
  if (!(across >= 0 && across < 1 && up >= 0 && up < 1)) return std::nullopt;
  const MapRegion& region = picture.Region;
  // The lower clamp comes before the conversion, since a negative double has no unsigned value.
  // The upper one handles the part of a last block beyond the matrix: with 3001 rows in blocks of
  // 3, the fraction 0.9999 gives floor(3002.7) = 3002, which becomes row 3000. `count` is at least
  // 1 here, because there are cells.
  const auto index = [](double begin, double extent, double fraction, std::uint64_t count) {
    const double point = std::floor(begin + fraction * extent);
    return std::min(static_cast<std::uint64_t>(std::max(point, 0.0)), count - 1);
  };
  MapPoint point;
  point.Row = index(region.RowBegin, region.Rows(), across, summary.Rows);
  point.Column = index(region.ColumnBegin, region.Columns(), up, summary.Columns);
  point.CellRow = static_cast<std::uint32_t>(point.Row / summary.Block);
  point.CellColumn = static_cast<std::uint32_t>(point.Column / summary.Block);
  return point;
}

}  // namespace qtx::preview
