#include "map_profile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "map_caption.h"
#include "system_path.h"
#include "written_form.h"

namespace qtx::viewer {

namespace {

double NumberOf(const preview::MatrixRegion& region, std::uint64_t row, std::uint64_t column) {
  return region.NumberAt(row, column);
}

QString PlaceName(const preview::MapAxes& axes, std::uint64_t row, std::uint64_t column) {
  if (!axes.ScanPositions) return QStringLiteral("row %1, column %2").arg(row).arg(column);
  return QStringLiteral("X = %1, Y = %2")
      .arg(preview::FormatNumber(preview::PositionOf(axes.XStart, axes.Step, row)),
           preview::FormatNumber(preview::PositionOf(axes.YStart, axes.Step, column)));
}

// The axes' titles of a profile of the document, whatever its points.
Profile EmptyProfile(const MapDocument& document, CutKind kind) {
  const preview::MapAxes& axes = document.Picture.Axes;
  const preview::MapCaption& caption = document.Picture.Caption;
  Profile profile;
  profile.Kind = kind;
  switch (kind) {
    case CutKind::AlongX:
      profile.PositionTitle = axes.ScanPositions ? QStringLiteral("X (scan positions)")
                                                 : QStringLiteral("row (grid index)");
      break;
    case CutKind::AlongY:
      profile.PositionTitle = axes.ScanPositions ? QStringLiteral("Y (scan positions)")
                                                 : QStringLiteral("column (grid index)");
      break;
    case CutKind::AlongLine:
      profile.PositionTitle = axes.ScanPositions ? QStringLiteral("distance (scan positions)")
                                                 : QStringLiteral("distance (grid spacings)");
      break;
  }
  profile.ValueTitle = caption.ValueLabel;
  // The colour bar's label is the units alone ("mT", "K") or names the quantity itself
  // ("field (units unknown)", "field / highest field").
  const QString quantity = caption.Quantity == preview::MapQuantity::Temperature
                               ? QStringLiteral("temperature")
                               : QStringLiteral("field");
  profile.ValueHeader = caption.ValueLabel.startsWith(quantity)
                            ? caption.ValueLabel
                            : QStringLiteral("%1 (%2)").arg(quantity, caption.ValueLabel);
  return profile;
}

// A header field as CSV writes it: quoted where a comma or a quote would split it.
std::string CsvField(const QString& text) {
  std::string field = text.toStdString();
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char character : field) {
    quoted += character;
    if (character == '"') quoted += '"';
  }
  return quoted + '"';
}

void AppendNumber(std::string& text, double number) {
  if (std::isnan(number)) return;
  char digits[LongestNumber];
  text.append(digits, FormatNumber(number, digits));
}

}  // namespace

std::vector<GridStep> NearestPointsAlong(std::uint64_t fromRow, std::uint64_t fromColumn,
                                         std::uint64_t toRow, std::uint64_t toColumn) {
  const double rows = static_cast<double>(toRow) - static_cast<double>(fromRow);
  const double columns = static_cast<double>(toColumn) - static_cast<double>(fromColumn);
  const double length = std::hypot(rows, columns);
  const auto steps = static_cast<std::uint64_t>(std::floor(length));
  std::vector<GridStep> points;
  points.reserve(static_cast<std::size_t>(steps + 1));
  for (std::uint64_t step = 0; step <= steps; ++step) {
    const double distance = static_cast<double>(step);
    // On the line, so between its ends: never outside the grid.
    const double along = length > 0 ? distance / length : 0;
    const double row = static_cast<double>(fromRow) + along * rows;
    const double column = static_cast<double>(fromColumn) + along * columns;
    points.push_back({static_cast<std::uint64_t>(std::floor(row + 0.5)),
                      static_cast<std::uint64_t>(std::floor(column + 0.5)), distance});
  }
  return points;
}

Profile CutThrough(const MapDocument& document, CutKind kind, std::uint64_t row,
                   std::uint64_t column) {
  const preview::MapAxes& axes = document.Picture.Axes;
  Profile profile = EmptyProfile(document, kind);
  const bool alongX = kind == CutKind::AlongX;
  const preview::MatrixRegion read =
      alongX ? preview::ReadMatrixRegion(document.Points, 0, document.Points.Rows, column, 1)
             : preview::ReadMatrixRegion(document.Points, row, 1, 0, document.Points.Columns);
  const std::uint64_t count = alongX ? read.Rows : read.Columns;
  profile.Points.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t index = 0; index < count; ++index) {
    const std::uint64_t pointRow = alongX ? index : row;
    const std::uint64_t pointColumn = alongX ? column : index;
    double position = static_cast<double>(index);
    if (axes.ScanPositions) {
      position = alongX ? preview::PositionOf(axes.XStart, axes.Step, index)
                        : preview::PositionOf(axes.YStart, axes.Step, index);
    }
    profile.Points.push_back(
        {pointRow, pointColumn, position, NumberOf(read, pointRow, pointColumn)});
  }
  if (axes.ScanPositions) {
    profile.Title =
        alongX
            ? QStringLiteral("Along X at Y = %1 (column %2)")
                  .arg(preview::FormatNumber(preview::PositionOf(axes.YStart, axes.Step, column)))
                  .arg(column)
            : QStringLiteral("Along Y at X = %1 (row %2)")
                  .arg(preview::FormatNumber(preview::PositionOf(axes.XStart, axes.Step, row)))
                  .arg(row);
  } else {
    profile.Title = alongX ? QStringLiteral("Along the rows at column %1").arg(column)
                           : QStringLiteral("Along the columns at row %1").arg(row);
  }
  return profile;
}

Profile CutAlong(const MapDocument& document, std::uint64_t fromRow, std::uint64_t fromColumn,
                 std::uint64_t toRow, std::uint64_t toColumn) {
  const preview::MapAxes& axes = document.Picture.Axes;
  Profile profile = EmptyProfile(document, CutKind::AlongLine);
  // A scan's grid has one step along X and Y: a grid spacing is that step's length.
  const double spacing = axes.ScanPositions ? std::abs(axes.Step) : 1;
  std::optional<preview::MatrixRegion> read;
  for (const GridStep& step : NearestPointsAlong(fromRow, fromColumn, toRow, toColumn)) {
    // Each point read on its own: a long line crosses a large matrix's rows far apart.
    if (!read || !read->Holds(step.Row, step.Column)) {
      read = preview::ReadMatrixRegion(document.Points, step.Row, 1, step.Column, 1);
    }
    profile.Points.push_back(
        {step.Row, step.Column, step.Distance * spacing, NumberOf(*read, step.Row, step.Column)});
  }
  profile.Title = QStringLiteral("Along the line from %1 to %2")
                      .arg(PlaceName(axes, fromRow, fromColumn), PlaceName(axes, toRow, toColumn));
  return profile;
}

std::string ProfileCsv(const Profile& profile) {
  std::string text = CsvField(profile.PositionTitle) + ',' + CsvField(profile.ValueHeader) + "\r\n";
  for (const ProfilePoint& point : profile.Points) {
    AppendNumber(text, point.Position);
    text += ',';
    AppendNumber(text, point.Number);
    text += "\r\n";
  }
  return text;
}

std::optional<std::string> SaveProfileCsv(const Profile& profile, const std::string& path) {
  std::string cause;
  std::FILE* const file = OpenStream(path, StreamUse::WriteFile, cause);
  if (file == nullptr) return path + ": " + cause;
  const std::string text = ProfileCsv(profile);
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int writeError = errno;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno;
  const auto failure = [&](int error) {
    return path + ": cannot write: " + std::generic_category().message(error != 0 ? error : EIO);
  };
  if (!written) return failure(writeError);
  if (!closed) return failure(closeError);
  return std::nullopt;
}

}  // namespace qtx::viewer
