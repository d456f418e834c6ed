#pragma once

// The map of a matrix in another program's own file format, with its positions and units:
// what every such file says of the map, how a map streams into its file, and the list of
// formats.

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "matrix_sink.h"
#include "pending_file.h"
#include "system_file.h"
#include "transform_settings.h"

namespace qtx {

// The formats --format names. GSF and TIFF files hold one map each and are named after
// their matrix with the format's extension added (Field1.QTF.gsf, Field1.QTT.gsf); a NetCDF
// or a MAT file holds both maps of a scan, one dataset a measurement as the programs that
// open them expect, and is named after the field matrix with its extension replaced
// (Field1.nc, Field1.mat).
enum class MapFormat { Gsf, NetCdf, Tiff, Mat };

struct MapFormatName {
  MapFormat Format;
  const char* Name;       // as typed after --format
  const char* Extension;  // added to, or put in place of, the matrix's extension
  const char* Output;     // in the words of a message: "GSF file"
  bool BothMaps;          // one file holds the field and the temperatures
};

const std::vector<MapFormatName>& MapFormatNames();
std::optional<MapFormat> MapFormatNamed(std::string_view name);
const MapFormatName& NameOf(MapFormat format);
// The file that holds the map of the field (`field`) or of the temperatures in `format`:
// for a format of BothMaps, the same file for both.
std::string MapFilePathOf(const TransformSettings& settings, MapFormat format, bool field);
// Every map file a run in these formats writes, each once, in the order of the formats.
std::vector<std::string> MapFilePathsOf(const TransformSettings& settings,
                                        const std::vector<MapFormat>& formats);

// The scan's positions are the scanner's, in millimetres; its header names no unit for them.
inline constexpr char PositionUnits[] = "mm";

// A unit as SI base units and the factor that takes a value there: "mT" is {"T", 0.001}.
struct SiUnit {
  std::string Unit;
  double Scale = 1;
};
// Known field, temperature and length units with their decimal prefixes; nothing for a unit
// that is not known, which a format that needs SI units then leaves out rather than guess.
std::optional<SiUnit> SiUnitOf(std::string_view units);

// What one map is: which matrix, its unit in UTF-8 ("" when it has none, as a normalised
// field), and what the run did to it.
struct MapQuantity {
  std::string Name;      // "field" or "temperature"
  std::string LongName;  // "magnetic field", "temperature"
  std::string Units;
  TransformSettings Settings;
  bool UnitsOfTheScan = false;  // the scan header's field units, known once a pass begins
};
MapQuantity FieldQuantity(const TransformSettings& settings);
MapQuantity TemperatureQuantity(const TransformSettings& settings);

// The corrections of the run and the header values of the scan, as key and text (UTF-8),
// for the formats that carry them as extra keys or attributes; the header's numbers also
// as numbers, for a format whose attributes have types.
struct MapAttribute {
  std::string Key;
  std::string Text;
  std::optional<double> Number;
};
std::vector<MapAttribute> MapAttributes(const TransformSettings& settings,
                                        const MatrixShape& shape);

// The bytes of a float or a double, little-endian whatever the machine's own order.
template <typename Number>
void PutLittleEndian(Number number, unsigned char* out) {
  const auto bits = std::bit_cast<std::conditional_t<sizeof(Number) == 8, std::uint64_t,
                                                     std::uint32_t>>(number);
  for (std::size_t b = 0; b < sizeof(Number); ++b) out[b] = static_cast<unsigned char>(bits >> (8 * b));
}

// A number in the shortest form that reads back as the same double, a zero without its sign.
std::string MapNumberText(double number);
// A text for a format whose values end at their line (and at a NUL): line breaks become blanks.
std::string OnOneLine(std::string text);

// The positions of the rows (along X) or the columns (along Y), counted as the grid is, by
// adding the step once per point.
std::vector<double> MapPositions(double start, double step, std::uint64_t count);

// A value of the matrix as a map holds it: NaN for an empty value or a text, a zero
// without its sign.
double MapValue(const FieldValue& value);

// Where a map is taken before it reaches its file: a band of consecutive rows of the matrix
// (rows along X). In the order of an image's rows (along Y, `ByColumn`), each image row's
// share of the band is one run of values: value (row r, column j) of a band that begins at
// row First is at Values[j * Stride + (r - First)]; else in the matrix's own order, at
// Values[(r - First) * Columns + j]. A band is as many rows as fit in BandBytes, at least
// one and, where `multiple` asks, a multiple of it; so memory does not grow with the grid,
// and nothing is taken for rows that were never read.
class MapBand {
 public:
  static constexpr std::size_t BandBytes = std::size_t{512} << 10;
  // The rows of a band for a map of `columns` values a row.
  static std::uint64_t RowsFor(std::uint64_t rows, std::uint64_t columns,
                               std::uint64_t multiple = 1);

  // `firstBand`: the rows of the first band where it is to be shorter than the others (0:
  // as long), so that the bands of a map written mirrored end where its tiles do.
  enum class Order { ByColumn, ByRow };
  void Begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t bandRows,
             std::uint64_t firstBand = 0, Order order = Order::ByColumn);
  void Put(double value) {
    if (column_ < columns_) values_[At(row_ - first_, column_)] = value;
    ++column_;
  }
  bool RowIsWhole() const { return column_ >= columns_; }
  // Ends a row; true when the band is whole (or holds the map's last row) and is to be written.
  bool EndRow();
  // Gives the band as it stands to `full`, to be written there, and goes on with the next
  // band in what was `full`'s room (made as large where it has none yet).
  void PassOn(MapBand& full);

  std::uint64_t First() const { return first_; }
  std::uint64_t Count() const { return row_ - first_; }  // rows the band holds
  std::uint64_t Stride() const { return stride_; }
  std::uint64_t Columns() const { return columns_; }
  std::uint64_t NotANumber() const { return notANumber_; }
  void NoteNotANumber() { ++notANumber_; }
  const double* Values() const { return values_.get(); }
  // Makes the band's rows contiguous, Stride() becoming Count(): for a last band shorter
  // than the others, where a library takes a band only so.
  void Compact();

 private:
  // The next band begins with the next row.
  void Next();
  std::size_t At(std::uint64_t row, std::uint64_t column) const {
    return static_cast<std::size_t>(byRow_ ? row * columns_ + column : column * stride_ + row);
  }

  std::unique_ptr<double[]> values_;
  std::size_t size_ = 0;  // values that values_ has room for
  std::uint64_t rows_ = 0;
  std::uint64_t columns_ = 0;
  std::uint64_t stride_ = 0;
  std::uint64_t length_ = 0;  // rows of the band being taken
  std::uint64_t first_ = 0;
  std::uint64_t row_ = 0;
  std::uint64_t column_ = 0;
  std::uint64_t notANumber_ = 0;
  bool byRow_ = false;
};

// One map file of a run, written as the run goes, band by band, under a temporary name
// beside it (PendingFile), and renamed into place by Save once the run has completed; after
// any other outcome Discard leaves nothing of it. A whole band is written on a thread of
// the file's own while the record step fills the next, so that the writing, most of what
// a map costs, never holds up the step; each map has two bands' room for that. It holds one map or, for a format of
// BothMaps, the field's and the temperatures', each taken by a sink of its own.
//
// A map is no part of the matrices, and never fails them: a map that the file cannot hold
// (a grid counted only along its records, an empty grid, a map too large for the format),
// and a file that fails to be written (a full disk), leave the file abandoned and the run
// going; Save then reports why there is no map. So the sinks never fail, and take the
// numbers of the record step's chunks a stretch at a time.
class MapFile {
 public:
  MapFile(std::string path, std::vector<MapQuantity> quantities);
  virtual ~MapFile();
  MapFile(const MapFile&) = delete;
  MapFile& operator=(const MapFile&) = delete;

  const std::string& Path() const { return file_.Path(); }
  // The sink of map `index` (in the order of the quantities).
  MatrixSink& Sink(std::size_t index);
  std::size_t Maps() const { return quantities_.size(); }
  const MapQuantity& Quantity(std::size_t index) const { return quantities_[index]; }

  // Once the run has completed. A failure is an UnexpectedFailure, "PATH: cannot write: ...".
  void Save();
  // After a run that has not completed.
  void Discard();

 protected:
  [[noreturn]] void FailToWrite(const std::string& reason) const;
  // Why this format cannot hold a map of this shape; nothing when it can. Every format
  // refuses a grid of unknown size and an empty one.
  virtual std::optional<std::string> Refusal(const MatrixShape& shape) const;
  // The rows of a band (MapBand::RowsFor), of the first band where it is shorter, and the
  // order the file takes a band in.
  virtual std::uint64_t BandRows(const MatrixShape& shape) const {
    return MapBand::RowsFor(shape.Rows, shape.ValuesPerRow);
  }
  virtual std::uint64_t FirstBandRows(const MatrixShape& /*shape*/) const { return 0; }
  virtual MapBand::Order BandOrder() const { return MapBand::Order::ByColumn; }
  // The file's own steps: at the first map's Begin of a pass (the temporary file made or
  // emptied), for each whole band of a map, and once every map of the pass has closed, also
  // after a failure (`failed`), where it is to leave nothing open.
  virtual void Open(const MatrixShape& shape) = 0;
  virtual void WriteBand(std::size_t index, MapBand& band) = 0;
  virtual void Finish(bool failed) = 0;
  // A file with nothing open, written whole: checked once more before it is renamed.
  virtual void Check() {}
  // Closes a file written by this program's own code once it holds the `size` bytes that
  // were written, every one where it lies; else fails.
  void CloseWhole(SystemFile& file, std::uint64_t size) const;
  // Waits for the bands being written and ends the thread that writes them: each derived
  // file's destructor calls it first, before what WriteBand uses is gone.
  void StopWriting();

  const MatrixShape& Shape() const { return shape_; }
  const MapBand& Band(std::size_t index) const;
  const std::string& TemporaryPath() { return file_.TemporaryPath(); }

 private:
  class MapSink;
  class BandWriter;
  void BeginMap(std::size_t index, const MatrixShape& shape);
  void EndRowOf(std::size_t index);
  void CloseMap(std::size_t index);
  void Settle(bool failed);
  void Abandon(const std::string& cause);
  void NoteFailure(const std::string& cause);

  PendingFile file_;
  std::vector<MapQuantity> quantities_;
  std::vector<std::unique_ptr<MapSink>> sinks_;
  std::unique_ptr<BandWriter> writer_;
  MatrixShape shape_;
  std::optional<std::string> refusal_;
  std::optional<std::string> failure_;  // why this pass's file was abandoned
  bool open_ = false;      // a pass has begun the file and not yet settled it
  bool failed_ = false;    // a step of this pass failed
  bool written_ = false;   // the last pass wrote every map whole
  std::size_t begun_ = 0;  // maps of this pass begun and not yet closed
};

// GSF and TIFF maps are written mirrored where the step is negative: their images lie from
// the lowest position up, with positive sizes. Index `index` of an axis of `count` points
// in the image's order.
inline std::uint64_t ImageIndex(std::uint64_t index, std::uint64_t count, double step) {
  return step < 0 ? count - 1 - index : index;
}
// The lowest position of an axis of `count` points from `start` by `step`.
double LowestPosition(double start, double step, std::uint64_t count);

}  // namespace qtx
