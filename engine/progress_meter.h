#pragma once

#include <chrono>
#include <cstdint>

#include "field_reader.h"
#include "run_progress.h"

namespace qtx {

// Tells the host how far a pass has read, a few times a second at most, and learns from it
// whether to go on. Looked at between two records, so that a run told to stop ends there.
class ProgressMeter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The pass being metered: its number from 0, of how many the run makes as far as it
  // knows, and the scans it reads. `LastReport` outlives the pass, so that the interval
  // runs on from one pass to the next.
  struct Pass {
    int Index = 0;
    int Passes = 1;
    const FieldReader& Source;
    const FieldReader* Background = nullptr;
    TimePoint& LastReport;
  };

  ProgressMeter(ProgressListener& listener, const ProgressTiming& timing, const Pass& pass);

  // Throws RunCancelled when the host asks to stop.
  void AtRecordBoundary() {
    // Shaped for speed: one comparison a record, and the clock only every few hundred KiB.
    if (source_.BytesConsumed() >= nextLook_) {
      Look(source_.BytesConsumed(), background_ != nullptr ? background_->BytesConsumed() : 0);
    }
  }
  // The same for a record step that reads past the readers, which says how far it has read:
  // the bytes of the source and of the background up to the end of the record.
  void AtRecordBoundary(std::uint64_t sourceBytes, std::uint64_t backgroundBytes) {
    if (sourceBytes >= nextLook_) Look(sourceBytes, backgroundBytes);
  }
  // The bytes of the source after which the next record boundary is looked at.
  std::uint64_t NextLook() const { return nextLook_; }

 private:
  void Look(std::uint64_t sourceBytes, std::uint64_t backgroundBytes);

  ProgressListener& listener_;
  const ProgressTiming& timing_;
  const int pass_;
  const int passes_;
  const FieldReader& source_;
  const FieldReader* const background_;
  TimePoint& lastReport_;
  std::uint64_t nextLook_;
};

}  // namespace qtx
