#include "progress_meter.h"

#include "failures.h"

namespace qtx {

ProgressMeter::ProgressMeter(RunHost& host, const RunOptions& options, int passIndex, int passes,
                             const FieldReader& source, const FieldReader* background,
                             TimePoint& lastReport)
    : host_(host),
      options_(options),
      pass_(passIndex + 1),
      passes_(passes),
      source_(source),
      background_(background),
      lastReport_(lastReport),
      nextLook_(source.BytesConsumed() + options.ProgressStepBytes) {}

void ProgressMeter::Look(std::uint64_t sourceBytes, std::uint64_t backgroundBytes) {
  nextLook_ = sourceBytes + options_.ProgressStepBytes;
  const TimePoint now = options_.Clock();
  if (now - lastReport_ < options_.ProgressInterval) return;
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
  if (!host_.ReportProgress(progress)) throw RunCancelled();
}

}  // namespace qtx
