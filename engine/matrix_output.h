#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "background_matcher.h"
#include "field_corrections.h"
#include "field_reader.h"
#include "field_value.h"
#include "matrix_sink.h"
#include "matrix_writer.h"
#include "progress_meter.h"

namespace qtx {

// The grid points along one axis, counted as CountGridPoints counts them, but only as far as
// they are asked for: a run counts along with the records it reads, so that a header whose
// step would make a count without practical end costs no more than the records the scan
// really holds.
class GridAxis {
 public:
  GridAxis(double start, double end, double step) : position_(start), end_(end), step_(step) {}

  // Whether the axis has a point number `index` (from 0), counting on as far as needed. A
  // step that cannot move the position while it is inside the range is an
  // UnexpectedFailure, met when the count reaches that position.
  bool HasPoint(std::uint64_t index) {
    while (index >= counted_ && !finished_) CountOne();
    return index < counted_;
  }
  // The number of points, once counting has reached the end of the range.
  std::optional<std::uint64_t> Count() const {
    return finished_ ? std::optional<std::uint64_t>(counted_) : std::nullopt;
  }

 private:
  void CountOne();

  double position_;
  const double end_;
  const double step_;
  std::uint64_t counted_ = 0;
  bool finished_ = false;
};

// The number of grid points from start to end in steps of step, counted by adding the
// step to the position one addition at a time and comparing each position exactly with
// end, so that the rounding of the additions decides the count as it decided the scan.
// Values that are no number, and a step that cannot move the position while it is still
// inside the range (a count without end), are UnexpectedFailures. Counting stops at
// `limit`, which the run sets just above what its files can still hold: a larger grid
// fails on reading all the same, at the same record.
std::uint64_t CountGridPoints(const FieldValue& start, const FieldValue& end,
                              const FieldValue& step,
                              std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Where one matrix goes: its file, and the sinks that the caller added, in this order.
struct MatrixSinks {
  MatrixWriter& File;
  const std::vector<MatrixSink*>& Extra;
};

// How the record step may share its work among threads.
struct RecordStepOptions {
  // Threads that convert records: 1, the calling thread alone; more, as many beside it,
  // while it reads and writes and converts only what none of them has started.
  unsigned Threads = 1;
  // Every record read in turn by the reader, in no chunks.
  bool RecordsInTurn = false;
  // The bytes of scan each thread converts at a time; 0 chooses them by Threads, so that
  // the chunks in hand stay within a fixed amount of memory.
  std::size_t ChunkBytes = 0;
  // Counts the records converted in chunks, when not null.
  std::uint64_t* RecordsInChunks = nullptr;
};

// The record step of one pass: XCount rows of YCount records (of one record when YCount
// is 0 or 1), each field value corrected and written to the field matrix and each
// temperature written unchanged to the temperature matrix, record by record. The counts
// come from the two axes as the rows and columns are reached. Every sink is begun with
// `shape`. `background` is null unless the run removes a background scan; `progress` is
// looked at after every record and may be null.
//
// With more than one thread and both counts known before the records, the records are
// converted in chunks on several threads (WriteRecordsInChunks) as long as they are plain;
// the files, the sinks and the progress get exactly what reading them in turn gives.
void WriteMatrices(FieldReader& source, BackgroundMatcher* background, FieldCorrection& correction,
                   GridAxis& xAxis, GridAxis& yAxis, const MatrixShape& shape,
                   const MatrixSinks& fieldMatrix, const MatrixSinks& temperatureMatrix,
                   ProgressMeter* progress, const RecordStepOptions& options = {});

}  // namespace qtx
