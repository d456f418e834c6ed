#pragma once

#include <QString>
#include <memory>

#include "field_map.h"
#include "map_picture.h"

namespace qtx::viewer {

// A map as the viewer shows it: its values (the reduced grid only), its picture, and a line
// that says what it is and what its axes are in.
struct MapDocument {
  QString Path;
  preview::FieldMap Map;
  preview::MapPicture Picture;
  QString Description;
};

// Opens a QTX scan or a matrix file written by this program. A scan is converted by the
// engine as the command line converts it, its matrices written into a private temporary
// folder that is removed before this returns; only the map is kept. A matrix takes its axes
// from the sidecar beside it (FILE.json, written with --axes) when that describes it, and
// is otherwise drawn in grid indices. A failure is an UnexpectedFailure whose text says why.
MapDocument OpenMapDocument(const QString& path, std::uint32_t largestSide = 1024);

// Whether a file is opened as a scan: by its extension, .QTX in any case.
bool IsScanFile(const QString& path);

}  // namespace qtx::viewer
