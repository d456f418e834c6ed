#pragma once

#include <QPointF>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "map_document.h"

namespace qtx::viewer {

// A cut through a map: along X through a point (every row at its column), along Y through a
// point (every column at its row), or along a line between the centres of two points.
enum class CutKind { AlongX, AlongY, AlongLine };

// A point of the matrix on a cut, where it lies along the cut and its value as the matrix
// holds it: NaN for an empty value or a text.
struct ProfilePoint {
  std::uint64_t Row = 0;
  std::uint64_t Column = 0;
  double Position = 0;
  double Number = 0;
};

// A profile: the matrix's own points along a cut, read from its file at full resolution,
// and what its two axes are in. The position is the scan's X or Y, or the distance from the
// line's start in scan positions; for a matrix without its scan the row or column index, or
// the distance in grid spacings. The value label is the one beside the colour bar.
struct Profile {
  CutKind Kind = CutKind::AlongX;
  QString Title;          // which cut this is
  QString PositionTitle;  // the position axis: what it is and its units
  QString ValueTitle;     // the value axis: the colour bar's label
  QString ValueHeader;    // the value column of the CSV: the quantity and its units
  std::vector<ProfilePoint> Points;
};

// The points of a grid of `rows` x `columns` nearest to a line from the point `from` to the
// point `to` (row, column), at every step of one grid spacing from `from`: as many as whole
// spacings fit into the line, plus its start. Each step's place is rounded to the nearest
// point, halves up, so that a step may meet the point of the step before again.
struct GridStep {
  std::uint64_t Row = 0;
  std::uint64_t Column = 0;
  double Distance = 0;  // from `from`, in grid spacings
};
std::vector<GridStep> NearestPointsAlong(std::uint64_t fromRow, std::uint64_t fromColumn,
                                         std::uint64_t toRow, std::uint64_t toColumn);

// The profile of a cut through the point `row`, `column` of the document, along X or Y.
// A matrix that cannot be read back is an UnexpectedFailure naming it.
Profile CutThrough(const MapDocument& document, CutKind kind, std::uint64_t row,
                   std::uint64_t column);
// The profile along the line from one point of the document to another.
Profile CutAlong(const MapDocument& document, std::uint64_t fromRow, std::uint64_t fromColumn,
                 std::uint64_t toRow, std::uint64_t toColumn);

// The profile as CSV text: a header line naming the position and the value columns and
// their units, then a line a point, every number in its written form (the shortest that
// reads back as the same double, as the matrices hold them), an empty value where the
// matrix holds no number; lines end in CR LF, as the matrices' do.
std::string ProfileCsv(const Profile& profile);
// Writes ProfileCsv to the file at `path`, a path in the file system's own encoding (UTF-8
// on Windows); the failure's cause, after the path, when it cannot be written.
std::optional<std::string> SaveProfileCsv(const Profile& profile, const std::string& path);

}  // namespace qtx::viewer
