#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "background_matcher.h"
#include "field_corrections.h"
#include "field_reader.h"
#include "field_value.h"
#include "matrix_sink.h"
#include "progress_meter.h"

namespace qtx {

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
  MatrixSink& File;
  const std::vector<MatrixSink*>& Extra;
};

// The record step of one pass: XCount rows of YCount records (of one record when YCount
// is 0 or 1), each field value corrected and written to the field matrix and each
// temperature written unchanged to the temperature matrix, record by record. Every sink is
// begun with `shape`, whose counts are set here. `background` is null unless the run
// removes a background scan; `progress` is looked at after every record and may be null.
void WriteMatrices(FieldReader& source, BackgroundMatcher* background,
                   FieldCorrection& correction, std::uint64_t xCount, std::uint64_t yCount,
                   MatrixShape shape, const MatrixSinks& fieldMatrix,
                   const MatrixSinks& temperatureMatrix, ProgressMeter* progress);

}  // namespace qtx
