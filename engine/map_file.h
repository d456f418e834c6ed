#pragma once

// The map of a matrix in another program's own file format, with its positions and units:
// what every such file says of the map, the sink they share, and the list of formats.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "matrix_sink.h"
#include "pending_file.h"
#include "transform_settings.h"

namespace qtx {

// The formats --format names. Each writes one file a matrix, named after it with the
// format's extension added (Field1.QTF.gsf, Field1.QTT.gsf), so that the field and the
// temperatures never share a file and each file is one map with its own axes and unit.
enum class MapFormat { Gsf, NetCdf, Tiff, Mat };

struct MapFormatName {
  MapFormat Format;
  const char* Name;       // as typed after --format
  const char* Extension;  // added to the matrix's whole name
  const char* Output;     // in the words of a message: "GSF file"
};

const std::vector<MapFormatName>& MapFormatNames();
std::optional<MapFormat> MapFormatNamed(std::string_view name);
const MapFormatName& NameOf(MapFormat format);
std::string MapFilePathOf(const std::string& matrixPath, MapFormat format);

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

// What one map is: which matrix, its unit ("" when it has none, as a normalised field), and
// what the run did to it.
struct MapQuantity {
  std::string Name;      // "field" or "temperature"
  std::string LongName;  // "magnetic field", "temperature"
  std::string Units;
  TransformSettings Settings;
  bool UnitsOfTheScan = false;  // the scan header's field units, known once a pass begins
};
MapQuantity FieldQuantity(const TransformSettings& settings);
MapQuantity TemperatureQuantity(const TransformSettings& settings);

// The corrections of the run and the header values of the scan, as key and text, for the
// formats that carry them as extra keys or attributes.
std::vector<std::pair<std::string, std::string>> MapAttributes(const MapQuantity& quantity,
                                                                const MatrixShape& shape);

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

// A map file, written once the run has completed (Save) under a temporary name beside it and
// then renamed, so that a failed or cancelled run leaves no half file under the file's name.
// A sink of one matrix; the formats whose programs want the image with its rows along Y
// hold the map in that order in their own precision (Held), the others stream.
class MapFileSink : public MatrixSink {
 public:
  MapFileSink(std::string path, MapQuantity quantity);
  const std::string& Path() const { return file_.Path(); }
  const std::string* WrittenFile() const override { return &file_.Path(); }

  // Once the run has completed. A failure is an UnexpectedFailure, "PATH: cannot write: ...".
  virtual void Save() = 0;
  // After a run that has not completed: no file is left of it.
  virtual void Discard() {}

 protected:
  [[noreturn]] void FailToWrite(const std::string& reason) const;
  // The temporary file beside the file (PendingFile), renamed over it by Publish.
  const std::string& TemporaryPath() { return file_.TemporaryPath(); }
  void Publish() { file_.Publish(); }
  void RemoveTemporary() { file_.Remove(); }

  const MapQuantity& Quantity() const { return quantity_; }
  // Takes the units of a field from the scan's header, at the beginning of a pass.
  void NoteShape(const MatrixShape& shape);

 private:
  PendingFile file_;
  MapQuantity quantity_;
};

// The map in image order: value (row i, column j) of the matrix at j * rows + i, which is
// both a picture's row-major order with X across and MATLAB's column-major order.
template <typename Number>
class HeldMap {
 public:
  void Begin(const MatrixShape& shape, const std::string& path);
  void Put(Number value) {
    if (column_ < columns_ && row_ < rows_) values_[column_ * rows_ + row_] = value;
    ++column_;
  }
  void EndRow() {
    ++row_;
    column_ = 0;
  }
  std::uint64_t Rows() const { return rows_; }
  std::uint64_t Columns() const { return columns_; }
  const std::vector<Number>& Values() const { return values_; }

 private:
  std::vector<Number> values_;
  std::uint64_t rows_ = 0;
  std::uint64_t columns_ = 0;
  std::uint64_t row_ = 0;
  std::uint64_t column_ = 0;
};

extern template class HeldMap<float>;
extern template class HeldMap<double>;

// The part of a held map's sink that every such format shares: the shape, the map, and
// the count of values that were no number.
template <typename Number>
class HeldMapSink : public MapFileSink {
 public:
  using MapFileSink::MapFileSink;
  void Begin(const MatrixShape& shape) override;
  void Value(const FieldValue& value, std::string_view asRead) override;
  void EndRow() override { map_.EndRow(); }
  void Close() override {}

 protected:
  // The factor each value is multiplied by as it is held (1 unless the format scales).
  virtual double ValueScale() const { return 1; }
  const MatrixShape& Shape() const { return shape_; }
  const HeldMap<Number>& Map() const { return map_; }
  std::uint64_t NotANumberCount() const { return notANumber_; }
  bool HasShape() const { return hasShape_; }

 private:
  MatrixShape shape_;
  HeldMap<Number> map_;
  std::uint64_t notANumber_ = 0;
  bool hasShape_ = false;
};

extern template class HeldMapSink<float>;
extern template class HeldMapSink<double>;

}  // namespace qtx
