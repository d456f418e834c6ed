#pragma once

// What the record step of one pass takes and gives: its readers, its corrections and its
// grid in, the sinks of its two matrices and its progress out. The step in turn (matrix_output)
// and the step in chunks (parallel_records) share these, and neither includes the other's.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "background_matcher.h"
#include "field_corrections.h"
#include "field_reader.h"
#include "grid_axis.h"
#include "matrix_sink.h"
#include "progress_meter.h"

namespace qtx {

// How the record step may share its work among threads.
struct RecordStepOptions {
  // Threads that convert records: 1, the calling thread alone; more, as many beside it (at
  // most eight), while it reads and writes and converts only what none of them has started.
  unsigned Threads = 1;
  // Every record read in turn by the reader, in no chunks.
  bool RecordsInTurn = false;
  // The bytes of scan each thread converts at a time; 0 chooses them by Threads, so that
  // the chunks in hand stay within a fixed amount of memory.
  std::size_t ChunkBytes = 0;
  // Counts the records converted in chunks, when not null.
  std::uint64_t* RecordsInChunks = nullptr;
  // The fewest records read in turn, where the chunks stopped, before they take up again; 0
  // chooses it.
  std::uint64_t ChunksAgainAfter = 0;
};

// What one pass reads its records from and with: the source and, when a background scan is
// removed, its matcher (null otherwise); the corrections; the two axes, counted as their
// rows and columns are reached; and what every sink is begun with.
struct RecordStepInput {
  FieldReader& Source;
  BackgroundMatcher* Background;
  FieldCorrection& Correction;
  GridAxis& XAxis;
  GridAxis& YAxis;
  const MatrixShape& Shape;
};

// Where the records go: the sinks of each matrix, each value going to them in this order
// (a matrix file is one of them, or none is when the run writes no files), and the
// progress, looked at after every record (null: none).
struct RecordStepOutput {
  const std::vector<MatrixSink*>& FieldSinks;
  const std::vector<MatrixSink*>& TemperatureSinks;
  ProgressMeter* Progress = nullptr;
};

}  // namespace qtx
