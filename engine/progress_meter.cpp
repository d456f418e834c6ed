/*
 * Turns the byte positions a pass reaches into progress reports: a byte threshold gates the clock,
 * the clock gates the listener, and the listener's refusal ends the pass as RunCancelled.
 */
#include "progress_meter.h"

#include "failures.h"

namespace qtx {

// Index 0 of 2 passes is reported as pass 1 of 2.
ProgressMeter::ProgressMeter(ProgressListener& listener, const ProgressTiming& timing,
                             const Pass& pass)
    : listener_(listener),
      timing_(timing),
      pass_(pass.Index + 1),
      passes_(pass.Passes),
      source_(pass.Source),
      background_(pass.Background),
      lastReport_(pass.LastReport),
      nextLook_(pass.Source.BytesConsumed() + timing.StepBytes) {}

void ProgressMeter::Look(std::uint64_t sourceBytes, std::uint64_t backgroundBytes) {
  // Moved on before the early return, or every later record would read the clock until the
  // interval has passed. With steps of 100, a look at 130 sets 230.
  nextLook_ = sourceBytes + timing_.StepBytes;
  const TimePoint now = timing_.Clock();
  if (now - lastReport_ < timing_.Interval) return;
  lastReport_ = now;

  RunProgress progress;
  progress.Pass = pass_;
  progress.Passes = passes_;
  progress.BytesRead = sourceBytes;
  progress.TotalBytes = source_.TotalBytes();
  if (background_ != nullptr) {
    progress.BytesRead += backgroundBytes;
    progress.TotalBytes += background_->TotalBytes();
  }
  // A file that grew after it was opened would read past its total.
  if (progress.BytesRead > progress.TotalBytes) progress.BytesRead = progress.TotalBytes;
  if (!listener_.ReportProgress(progress)) throw RunCancelled();
}

}  // namespace qtx
