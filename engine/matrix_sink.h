#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "field_value.h"

namespace qtx {

// What a sink learns of a matrix before its first value: its size, and where its rows and
// columns lie in the scanned plane, for sinks that draw or describe it.
struct MatrixShape {
  // A count that is not known before the records are read: the run counts the grid along
  // with them when an axis has more than a million points.
  static constexpr std::uint64_t Unknown = ~std::uint64_t{0};

  std::uint64_t Rows = 0;          // grid points along X, or Unknown
  std::uint64_t ValuesPerRow = 0;  // grid points along Y, 1 when the Y count is 0, or Unknown
  double XStart = 0;
  double YStart = 0;
  double ScanStep = 0;
  std::string FieldUnits;  // the scan header's field units as written there
};

// A matrix being written, value by value, row by row: the comma-separated matrix files are
// one kind, and a preview or another format is another. A run calls Begin once the grid is
// counted, then Value for each value in file order with EndRow after the last value of each
// row, and Close at the end of every pass, also one that failed or was cancelled, and also
// one that failed before its record step (then without Begin): a sink that is begun again
// starts afresh, as a matrix file that is emptied for the next pass. A failure is an
// UnexpectedFailure carrying its cause.
class MatrixSink {
 public:
  virtual ~MatrixSink() = default;
  virtual void Begin(const MatrixShape& shape) = 0;
  // `asRead` holds the characters the value was read from when it is a Number that nothing
  // has changed since, and is empty otherwise.
  virtual void Value(const FieldValue& value, std::string_view asRead) = 0;
  virtual void EndRow() = 0;
  // Writes out what is held and reports a failure to do so; called once a pass.
  virtual void Close() = 0;
  // The file the sink writes, if it writes one (now or once the run has completed): one
  // more entry in the run's plan of files, checked with the others before the first matrix
  // opens.
  virtual const std::string* WrittenFile() const { return nullptr; }
};

}  // namespace qtx
