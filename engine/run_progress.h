#pragma once

// The one contract between a run's record step and whoever watches it: how far the step has
// read goes out, whether to go on comes back, looked at between two records.

#include <chrono>
#include <cstdint>
#include <functional>

namespace qtx {

// How far a pass has read: Pass is 1 or 2, of Passes, which is 1 where one pass writes the
// final files and 2 otherwise; the bytes count the source and, with a background scan, the
// background together.
struct RunProgress {
  int Pass = 1;
  std::uint64_t BytesRead = 0;
  std::uint64_t TotalBytes = 0;
  int Passes = 2;
};

// Whoever watches a run. Called on the thread that runs it; false stops the run at the
// next record.
class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual bool ReportProgress(const RunProgress& progress) = 0;
};

// How often the step looks at its progress and tells it. Progress is looked at whenever
// another StepBytes have been read, and reported when Interval has passed since the last
// report (or since the run began), so that a listener is asked a few times a second at most.
struct ProgressTiming {
  std::uint64_t StepBytes = 1 << 20;
  std::chrono::steady_clock::duration Interval = std::chrono::milliseconds(200);
  std::function<std::chrono::steady_clock::time_point()> Clock = std::chrono::steady_clock::now;
};

}  // namespace qtx
