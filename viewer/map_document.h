#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "field_map.h"
#include "map_picture.h"
#include "matrix_file.h"

class QTemporaryDir;

namespace qtx::viewer {

// A map as the viewer shows it: its values (the reduced grid only), its picture, a line
// that says what it is and what its axes are in, and where its points are read back from
// one by one. No grid of every point is held: the points shown at a high zoom are read from
// the matrix file, or for a scan from the matrix it was converted into, which is kept in a
// private folder as long as the document lives.
struct MapDocument {
  QString Path;
  preview::FieldMap Map;
  preview::MapPicture Picture;
  QString Description;
  preview::MatrixFileIndex Points;
  std::shared_ptr<const QTemporaryDir> Folder;  // of a scan's matrices; removed with the last
};

// What a file is opened as, by its extension in any case: .QTX a scan, .QTT a temperature
// matrix, anything else a field matrix.
enum class FileKind { Scan, FieldMatrix, TemperatureMatrix };
FileKind KindOfFile(const QString& path);

// The maps of one file: a field matrix has its field, a temperature matrix its
// temperatures, and a scan both.
struct OpenedFile {
  std::shared_ptr<const MapDocument> Field;
  std::shared_ptr<const MapDocument> Temperature;
};

// A map read from its file and not yet drawn: what a MapDocument holds but its picture,
// which only the GUI thread may make, with the axes and the caption to make it from. A
// reader on another thread hands these over.
struct MapContents {
  QString Path;
  preview::FieldMap Map;
  preview::MapAxes Axes;
  preview::MapCaption Caption;
  QString Description;
  preview::MatrixFileIndex Points;
  std::shared_ptr<const QTemporaryDir> Folder;
};

// The maps of one file as they are read, either of them absent as in OpenedFile.
struct FileContents {
  std::optional<MapContents> Field;
  std::optional<MapContents> Temperature;
};

// Told how far a file has been read, from 0 to 100, or -1 where that is not known; false
// asks the reading to stop.
using ReadProgress = std::function<bool(int percent)>;

// Reads a QTX scan or a matrix file written by this program. A scan is converted by the
// engine as the command line converts it, its matrices written into a private temporary
// folder that is removed with its documents, or at once when it fails; its points are read
// from there. A field matrix takes its axes, and the run that made it for its caption, from
// the axes file beside it (FILE.json, written with --axes) when that describes it; a
// temperature matrix from the axes file of the field matrix of its name (Field1.QTT:
// Field1.QTF.json). Without one a matrix is drawn in grid indices, and a field matrix says
// that its units are unknown. A failure is an UnexpectedFailure whose text says why.
//
// Needs no GUI, so that it may run on any thread. `progress` is asked while a scan is
// converted, and once before a matrix is read, which then cannot be stopped; nothing is
// returned when it asked a scan's conversion to stop.
std::optional<FileContents> ReadMapFile(const QString& path, std::uint32_t largestSide = 1024,
                                        const ReadProgress& progress = {});

// The documents of what was read, their pictures made: on the GUI thread only.
OpenedFile DrawMapFile(FileContents contents);

// Reads a file and draws its maps, on the GUI thread.
OpenedFile OpenMapFile(const QString& path, std::uint32_t largestSide = 1024);

}  // namespace qtx::viewer
