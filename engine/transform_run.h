#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "matrix_sink.h"
#include "run_host.h"
#include "transform_settings.h"

namespace qtx {

// The ways a run may take that give the same files, the host the same messages and the
// sinks the same values: for tests, fuzzing and benchmarks that compare them.
struct RunStrategy {
  // Makes every run two full passes, as a run without shortcuts does.
  bool AlwaysTwoPasses = false;
  // Reads every record in turn, in no chunks: the run that the chunks must give the same
  // results as.
  bool RecordsInTurn = false;
  // The bytes of a scan a thread converts at a time; 0 chooses them so that the memory of a
  // run stays the same whatever the number of threads. Small values make chunks end
  // everywhere.
  std::size_t ChunkBytes = 0;
  // When not null, counts the records that were converted in chunks.
  std::uint64_t* RecordsInChunks = nullptr;
  // The fewest records read in turn, where the chunks stopped, before they take up again; 0
  // chooses it. Small values make the chunks take up again everywhere.
  std::uint64_t ChunksAgainAfter = 0;
};

// What a caller may add to a run beyond its settings.
struct RunOptions {
  // Further sinks fed with every value of the field matrix, or of the temperature matrix,
  // as it is written; they see every pass as the matrix files do (MatrixSink).
  std::vector<MatrixSink*> FieldSinks;
  std::vector<MatrixSink*> TemperatureSinks;
  // Whether the run writes the settings' two matrix files. Without them its sinks are its
  // only outputs: the matrix paths are neither opened nor checked against the other files,
  // and every message and outcome is the same as with them, but for what the files say.
  bool MatrixFiles = true;
  ProgressTiming Progress;
  // The most threads that convert records at once: 0 takes as many as the cores the process
  // may run on; 1 converts them on the thread that called Run. The host is only ever called
  // on the thread that called Run.
  unsigned Threads = 0;
  RunStrategy Strategy;
};

// Converts a source scan into its field-value and temperature matrices in two passes,
// reporting every failure and the outcome through the host. Nothing is thrown out of Run
// but what the host itself throws.
class TransformRun {
 public:
  TransformRun() = default;
  explicit TransformRun(RunOptions options) : options_(std::move(options)) {}

  RunOutcome Run(const TransformSettings& settings, RunHost& host);

 private:
  RunOptions options_;
};

}  // namespace qtx
