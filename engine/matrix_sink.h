#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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

// The counts of a grid that a sink begun with an Unknown count learns from the values as
// they come: the rows are the row ends, and a row holds as many values as the first, as
// every row of a grid does. The counts that the shape knew stay as they were.
class GridCount {
 public:
  void Begin(const MatrixShape& shape) {
    *this = GridCount();
    shape_ = shape;
  }
  // Whether there is anything to count: whether a count of the shape is Unknown.
  bool Counts() const {
    return shape_.Rows == MatrixShape::Unknown || shape_.ValuesPerRow == MatrixShape::Unknown;
  }
  void Value() { ++values_; }
  void EndRow() {
    if (rows_++ == 0) firstRow_ = values_;
  }
  // The shape begun with, each Unknown count replaced by the count so far: the rows ended,
  // and the values of the first row once it has ended (Unknown until then).
  MatrixShape Counted() const {
    MatrixShape counted = shape_;
    if (counted.Rows == MatrixShape::Unknown) counted.Rows = rows_;
    if (counted.ValuesPerRow == MatrixShape::Unknown && rows_ > 0) counted.ValuesPerRow = firstRow_;
    return counted;
  }

 private:
  MatrixShape shape_;
  std::uint64_t values_ = 0;
  std::uint64_t rows_ = 0;
  std::uint64_t firstRow_ = 0;
};

// What the record step knows of a value's characters besides the value: the characters it
// was read from when it is a Number that nothing has changed since (empty otherwise), and
// whether they are known to be its written form (IsWrittenForm), which a text matrix copies.
struct ValueCharacters {
  std::string_view AsRead;
  bool AsReadIsWritten = false;
};

// Records in their written form, as the record step in chunks holds them: each value
// followed by the comma or the CR LF that follows it in a matrix file, record r's bytes
// ending at Ends[r] in Text. A stretch is the records First to End - 1.
struct WrittenRecords {
  const char* Text = nullptr;
  const std::uint32_t* Ends = nullptr;
  std::uint32_t First = 0;
  std::uint32_t End = 0;
};

// The numbers of consecutive records of one matrix as the record step in chunks holds them,
// every value of them a number: record r's number is the double at Base + r * Stride.
struct RecordNumbers {
  const unsigned char* Base = nullptr;
  std::size_t Stride = sizeof(double);
  std::uint64_t FirstRecord = 0;  // the first record's index in the grid
  std::uint32_t Count = 0;

  double operator[](std::uint32_t record) const {
    double number;
    std::memcpy(&number, Base + std::size_t{record} * Stride, sizeof number);
    return number;
  }
};

// What a sink computes of each chunk's numbers on the thread that converted the chunk, so
// that the step's own thread has only to take what was computed, in the records' order.
// The thread clears the part for each chunk and gives it the chunk's records in one or more
// stretches, in order, each after the first beginning where a block begins.
class NumbersPart {
 public:
  virtual ~NumbersPart() = default;
  virtual void Clear() noexcept {}
  virtual void Compute(const RecordNumbers& numbers) noexcept = 0;
};

// The part of a sink that takes the numbers as they are and computes nothing of them.
class NoComputedPart final : public NumbersPart {
 public:
  void Compute(const RecordNumbers& /*numbers*/) noexcept override {}
};

// A matrix being written, value by value, row by row: the comma-separated matrix files are
// one kind, and a preview or another format is another; the record step tells none of them
// from another. A run calls Begin once the grid is counted, then Take (by default Value) for
// each value in file order with EndRow after the last value of each row, and Close at the
// end of every pass, also one that failed or was cancelled, and also one that failed before
// its record step (then without Begin): a sink that is begun again starts afresh, as a
// matrix file that is emptied for the next pass. A failure is an UnexpectedFailure carrying
// its cause.
//
// A sink that writes the values as they stand in a matrix file may take them so, records at
// a time, where the record step has them in that form (TakesWrittenRecords): then it tells
// how many records of a stretch it takes before it writes to its file (QuietRecords), and
// the step gives it those in one call (TakeWritten) once the sinks that take values one by
// one have had them, in the order in which reading the records in turn gives every value to
// every sink, so that a failure of any sink leaves every sink as reading in turn leaves it.
class MatrixSink {
 public:
  virtual ~MatrixSink() = default;
  virtual void Begin(const MatrixShape& shape) = 0;
  // `asRead` holds the characters the value was read from when it is a Number that nothing
  // has changed since, and is empty otherwise.
  virtual void Value(const FieldValue& value, std::string_view asRead) = 0;
  // The value as the record step gives it to every sink, where it knows whether the
  // characters are its written form. A sink that takes more from that than Value takes a
  // value whose AsReadIsWritten is false as Value does, which the step then calls instead.
  virtual void Take(const FieldValue& value, const ValueCharacters& characters) {
    Value(value, characters.AsRead);
  }
  virtual void EndRow() = 0;
  // Whether the sink takes values at all: one that needs only the shape it is begun with
  // (the axes) is given no value and no row end, and costs the record step nothing. Asked
  // once the sink is begun, so that it may take them only to count a grid (GridCount).
  virtual bool TakesValues() const { return true; }
  virtual bool TakesWrittenRecords() const { return false; }
  // Of the stretch, how many records the sink takes surely without writing to its file, and
  // so without failing, from First on.
  virtual std::uint32_t QuietRecords(const WrittenRecords& /*stretch*/) const { return 0; }
  virtual void TakeWritten(const WrittenRecords& /*stretch*/) {}
  // A sink that never fails may take the numbers of a chunk's records from a part that it
  // computed of them on another thread (TakesNumbers, asked once it is begun): the step
  // makes a part for chunks of up to `records` records before it converts any, and gives
  // the records First to End - 1 of the numbers a part was computed of, with their row
  // ends, in the order in which it gives the other sinks their values.
  virtual bool TakesNumbers() const { return false; }
  // A sink that takes numbers in blocks of this many points of a row, from a column that is
  // a multiple of it, finds more of its blocks whole where the chunks end, as far as they
  // can, where a block begins.
  virtual std::uint64_t NumbersBlockLength() const { return 1; }
  // Whether TakeNumbers reads the numbers of the records that make whole blocks: a sink that
  // takes those from its part alone lets the chunks keep no numbers, and is given, for each
  // stretch of records that makes no whole block, numbers read again, and for the whole
  // blocks no numbers at all (a null Base).
  virtual bool ReadsNumbersOfWholeBlocks() const { return true; }
  virtual std::unique_ptr<NumbersPart> NewPart(std::uint32_t /*records*/) const { return nullptr; }
  virtual void TakeNumbers(const NumbersPart& /*part*/, const RecordNumbers& /*numbers*/,
                           std::uint32_t /*first*/, std::uint32_t /*end*/) {}
  // Writes out what is held and reports a failure to do so; called once a pass.
  virtual void Close() = 0;
  // The file the sink writes, if it writes one (now or once the run has completed): one
  // more entry in the run's plan of files, checked with the others before the first matrix
  // opens.
  virtual const std::string* WrittenFile() const { return nullptr; }
};

}  // namespace qtx
