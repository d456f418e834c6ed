#pragma once

#include <QImage>
#include <QLine>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "field_map.h"

namespace qtx::preview {

// Where the points of a map lie: in the scanned plane, the rows at X positions from XStart
// and the columns at Y positions from YStart, in steps of Step; or, for a matrix read
// without its scan, at their grid indices.
struct MapAxes {
  bool ScanPositions = false;
  double XStart = 0;
  double YStart = 0;
  double Step = 1;
};

// The position of the point `index` along an axis, counted as the scan's grid is: by adding
// the step to the start once per point.
double PositionOf(double start, double step, std::uint64_t index);

// What a map's values are: field values, or the temperatures measured with them.
enum class MapQuantity { Field, Temperature };

// The texts around a map, and what its values are, which also chooses its colours.
struct MapCaption {
  QString Title;       // the scan's file name
  QString Subtitle;    // what was done to the values, or what they are; may be empty
  QString ValueLabel;  // what the values are in, beside the colour bar: the units
  MapQuantity Quantity = MapQuantity::Field;
};

enum class ColourMap { Viridis, Diverging, Thermal };

// How values become colours: a field in viridis from Low to High, or, on a range centred
// on zero, in the diverging map, white at zero; temperatures in the thermal map from Low to
// High, whatever their signs.
struct ColourScale {
  ColourMap Map = ColourMap::Viridis;
  double Low = 0;
  double High = 0;
};

// The range the colours span: symmetric about zero, out to the largest magnitude of the
// values; from the lowest value to the highest; or from Low to High as the user typed them.
// Automatic is the symmetric range for a field whose values take both signs, and the data
// range for any other map.
enum class RangeKind { Automatic, Symmetric, Data, Typed };
struct ColourRange {
  RangeKind Kind = RangeKind::Automatic;
  double Low = 0;  // of a typed range, below High
  double High = 0;
};
// What an automatic range is for this map: Symmetric or Data; another kind as it is.
RangeKind ResolveRange(const FieldMapSummary& summary, MapQuantity quantity, RangeKind kind);
ColourScale ChooseColourScale(const FieldMapSummary& summary, MapQuantity quantity,
                              const ColourRange& range = {});

// The part of a map that is drawn: rows from RowBegin to RowEnd across and columns from
// ColumnBegin to ColumnEnd up, in points of the matrix, where point i spans [i, i + 1). The
// whole map spans whole blocks, so that the last block's missing points have their share.
struct MapRegion {
  double RowBegin = 0;
  double RowEnd = 0;
  double ColumnBegin = 0;
  double ColumnEnd = 0;

  double Rows() const { return RowEnd - RowBegin; }
  double Columns() const { return ColumnEnd - ColumnBegin; }
  friend bool operator==(const MapRegion&, const MapRegion&) = default;
};
MapRegion WholeMapRegion(const FieldMapSummary& summary);

// Single points of the matrix, drawn over the cells: Image holds one pixel a point for the
// points from FirstRow and FirstColumn, laid out and coloured as the cells are.
struct MapPoints {
  std::uint64_t FirstRow = 0;
  std::uint64_t FirstColumn = 0;
  QImage Image;
};

// A map ready to be drawn at any size: its cells coloured, one pixel a cell, with X across
// and Y up (an 8-bit image whose colour table holds the scale's levels and the grey of
// points without a number), the region of it that is drawn, and what is written around it.
// It holds no values, so that a large map's numbers can be let go before the picture is
// drawn.
struct MapPicture {
  FieldMapSummary Summary;
  MapAxes Axes;
  MapCaption Caption;
  ColourScale Scale;
  QImage Cells;
  MapRegion Region;  // the whole map unless a viewer zooms in
  MapPoints Points;  // none unless a viewer reads them
};
MapPicture MakeMapPicture(const FieldMap& map, const MapAxes& axes, const MapCaption& caption,
                          const ColourRange& range = {});

// Points coloured in the scale, as MakeMapPicture colours cells: `rows` across and
// `columns` up, number(row, column) the value of each, NaN for none.
template <typename NumberAt>
QImage ColourPoints(const ColourScale& scale, std::uint32_t rows, std::uint32_t columns,
                    const NumberAt& number);

// The levels of the colour scale; the cells' colour table has one more entry, the grey.
inline constexpr int ColourLevels = 255;

enum class TextRole {
  Title,
  Subtitle,
  XTick,  // a position along X, below the map
  YTick,  // a position along Y, left of the map
  XAxisTitle,
  YAxisTitle,  // written upwards
  BarTick,     // a value beside the colour bar
  DataRange,   // the lowest and the highest value, below the colour bar
  BarCaption,  // the value label, above the bar
  Legend,      // what the grey stands for
  Notice,      // written over the map area when there is nothing to draw
};

struct PlacedText {
  TextRole Role;
  QString Text;
  QRect Box;
  int Flags;  // Qt::AlignmentFlag within the box
};

// Where everything of a picture goes, for a map drawn at a given size. Texts of one role
// come in the order of their axis: the lowest position or value first.
struct MapLayout {
  QSize Size;
  QRect Map;           // the cells
  QRect Bar;           // the colour scale, High at its top; empty when no point is a number
  QRect LegendSwatch;  // a square of the grey; empty when every point is a number
  std::vector<PlacedText> Texts;
  std::vector<QLine> TickMarks;

  std::vector<const PlacedText*> TextsOf(TextRole role) const;
};

// Laying out and painting need a QGuiApplication, and write every text in the font that the
// program carries (picture_font.h): where it cannot be registered, they throw
// UnexpectedFailure with the cause.

// The size the map is drawn at in a saved picture: a whole number of pixels a cell, so that
// a small grid is still a picture of some size, and at least a few dozen pixels a side.
QSize NaturalMapSize(const MapPicture& picture);
// The layout with the map at `mapSize` and everything else around it.
MapLayout LayOutMapPicture(const MapPicture& picture, QSize mapSize);
// The layout that fits into `area`, the map as large as it can be in its proportions,
// the whole centred.
MapLayout LayOutMapPictureToFit(const MapPicture& picture, QSize area);

void PaintMapPicture(QPainter& painter, const MapPicture& picture, const MapLayout& layout);
// The picture at its natural size, as it is saved.
QImage DrawMapPicture(const MapPicture& picture);

// The point of the matrix under `place` of a layout, and the cell that holds it; nothing
// outside the map.
struct MapPoint {
  std::uint64_t Row = 0;
  std::uint64_t Column = 0;
  std::uint32_t CellRow = 0;
  std::uint32_t CellColumn = 0;
};
std::optional<MapPoint> PointAt(const MapPicture& picture, const MapLayout& layout, QPointF place);

// A number as written on the picture: the shortest form that reads back as the same
// double, a zero without its sign.
QString FormatNumber(double number);
// A number rounded to about four significant digits, for the ends of the colour bar and
// the data's range: in fixed notation from 0.0001 to below a million, otherwise in
// scientific.
QString FormatRounded(double number);

// The colour table of an image of cells or points in `scale`, and the index in it of a
// value; NaN takes the grey.
QList<QRgb> ColourTableOf(const ColourScale& scale);
int ColourIndexOf(const ColourScale& scale, double value);

template <typename NumberAt>
QImage ColourPoints(const ColourScale& scale, std::uint32_t rows, std::uint32_t columns,
                    const NumberAt& number) {
  QImage image(static_cast<int>(rows), static_cast<int>(columns), QImage::Format_Indexed8);
  image.setColorTable(ColourTableOf(scale));
  // Rows of the matrix go across and its columns up: the image's first line is the last
  // column.
  for (std::uint32_t column = 0; column < columns; ++column) {
    uchar* const line = image.scanLine(static_cast<int>(columns - 1 - column));
    for (std::uint32_t row = 0; row < rows; ++row) {
      line[row] = static_cast<uchar>(ColourIndexOf(scale, number(row, column)));
    }
  }
  return image;
}

}  // namespace qtx::preview
