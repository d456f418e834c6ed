#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "matrix_sink.h"
#include "transform_settings.h"

namespace qtx {

enum class MessageKind { Warning, Information };
// Cancelled: the host asked the run to stop; the matrices keep what had been written.
enum class RunOutcome { Completed, Corrupted, Cancelled };

// How far a pass has read: Pass is 1 or 2, of Passes, which is 1 where one pass writes the
// final files and 2 otherwise; the bytes count the source and, with a background scan, the
// background together.
struct RunProgress {
  int Pass = 1;
  std::uint64_t BytesRead = 0;
  std::uint64_t TotalBytes = 0;
  int Passes = 2;
};

// What a run needs of the program that starts it: the window, or the command line.
// The run calls these on the thread that called Run and expects none of them to throw; an
// exception from the host ends the run at once, with every file closed, and reaches Run's
// caller, which must then restore its own buttons.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // Shows the message and returns once the user has taken note of it.
  virtual void ShowMessage(const std::string& text, MessageKind kind) = 0;
  virtual void SetTransformEnabled(bool enabled) = 0;
  virtual void SetExitEnabled(bool enabled) = 0;
  // Called after each unexpected failure, once its message has been shown.
  virtual void SwitchBackgroundRemovalOff() = 0;
  // The cause of an unexpected failure, which the user's message does not name: a path and
  // what the system said, or a place in a file and what was wrong there. Called just before
  // that message is shown.
  virtual void NoteFailureCause(const std::string& /*cause*/) {}
  // Called while the records are read, at most once per RunOptions::ProgressInterval;
  // false stops the run at the next record, which then ends as Cancelled.
  virtual bool ReportProgress(const RunProgress& /*progress*/) { return true; }
};

// The host of a run that no one watches (a viewer converting a scan for its map, a
// benchmark): it keeps the warnings and the causes for its caller, and has no buttons.
class CollectingHost final : public RunHost {
 public:
  void ShowMessage(const std::string& text, MessageKind kind) override {
    if (kind == MessageKind::Warning) Warnings.push_back(text);
  }
  void SetTransformEnabled(bool) override {}
  void SetExitEnabled(bool) override {}
  void SwitchBackgroundRemovalOff() override {}
  void NoteFailureCause(const std::string& cause) override { Causes.push_back(cause); }

  std::vector<std::string> Warnings;
  std::vector<std::string> Causes;
};

// What a caller may add to a run beyond its settings.
struct RunOptions {
  // Further sinks fed with every value of the field matrix, or of the temperature matrix,
  // as it is written; they see every pass as the matrix files do (MatrixSink).
  std::vector<MatrixSink*> FieldSinks;
  std::vector<MatrixSink*> TemperatureSinks;
  // Progress is looked at whenever another ProgressStepBytes have been read, and reported
  // when ProgressInterval has passed since the last report (or since the run began), so
  // that a host is asked a few times a second at most.
  std::uint64_t ProgressStepBytes = 1 << 20;
  std::chrono::steady_clock::duration ProgressInterval = std::chrono::milliseconds(200);
  std::function<std::chrono::steady_clock::time_point()> Clock = std::chrono::steady_clock::now;
  // Makes every run two full passes, as a run without shortcuts does: for comparing the two.
  bool AlwaysTwoPasses = false;
  // The most threads that convert records at once: 0 takes as many as the cores the process
  // may run on; 1 converts them on the thread that called Run. The host is only ever called
  // on the thread that called Run.
  unsigned Threads = 0;
  // Reads every record in turn, in no chunks: the run that the chunks must give the same
  // results as, for tests, fuzzing and benchmarks.
  bool RecordsInTurn = false;
  // The bytes of a scan a thread converts at a time; 0 chooses them so that the memory of a
  // run stays the same whatever the number of threads. Small values are for tests, so that
  // chunks end everywhere.
  std::size_t ChunkBytes = 0;
  // When not null, counts the records that were converted in chunks, for tests and
  // benchmarks that check where the records were converted.
  std::uint64_t* RecordsInChunks = nullptr;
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
