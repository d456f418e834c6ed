#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "map_picture.h"
#include "transform_settings.h"

namespace qtx::viewer {

// The run that wrote a field matrix, as its axes file records it: enough to caption the
// matrix as the command line captioned its picture.
struct RecordedRun {
  TransformSettings Settings;  // the source and background scans and the corrections
  std::string FieldUnits;      // UTF-8
};

// What the axes file written with a field matrix (--axes) says of a matrix: the positions
// of its rows and columns, and the run that made it. Each is there only when the file
// gives it whole and of the right types.
struct AxesFile {
  std::optional<preview::MapAxes> Positions;
  std::optional<RecordedRun> Run;
};

// Reads the axes file at `path` for a matrix of `rows` x `columns`. A file that says
// nothing of such a matrix (its counts are others, or missing) gives nothing; so does one
// that is missing, unreadable, larger than any axes file, or no JSON object. Positions
// need finite starts, a finite step other than zero, and a last position that is finite
// on each axis; the run needs its source scan, its corrections and its field units. No
// content of the file makes this fail.
AxesFile ReadAxesFile(const QString& path, std::uint64_t rows, std::uint64_t columns);

}  // namespace qtx::viewer
