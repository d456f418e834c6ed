#pragma once

// The progress line that the command-line program keeps at the bottom of a terminal while
// scans are converted: what it says, and the bytes that draw and erase it in place.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "transform_run.h"

namespace qtx::cli {

// What the line says about the scans of one call, from their runs' reports.
class ProgressBoard {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Layout {
    OneScan,     // the run's pass, percentage, speed and time left
    ScanByScan,  // the same for the scan in progress, with its name and number
    Together,    // several scans at once: the whole batch's percentage, scans done and running,
                 // speed and time left
  };

  // The line stays hidden until the scans have been converted for this long, so that a
  // quick call never flickers a line it erases at once.
  static constexpr Clock::duration ShowAfter = std::chrono::milliseconds(500);
  // The time left is estimated only once what is done has taken this long: the first
  // reports of a run, while its files open and its first records go by, say little of
  // its speed.
  static constexpr Clock::duration EstimateAfter = std::chrono::milliseconds(500);

  ProgressBoard(Layout layout, std::vector<std::string> names, Clock::time_point start);

  void Start(std::size_t scan, Clock::time_point now);
  void Report(std::size_t scan, const RunProgress& progress);
  void Finish(std::size_t scan);

  // The text of the line at `now`; nothing while it stays hidden or nothing is in progress.
  std::optional<std::string> Text(Clock::time_point now) const;

 private:
  struct Scan {
    bool Running = false;
    bool Finished = false;
    Clock::time_point Started;
    RunProgress Progress;
  };

  double Fraction(const Scan& scan) const;
  double BytesPerSecond(const Scan& scan, Clock::time_point now) const;
  std::string TimeLeft(double fraction, Clock::time_point since, Clock::time_point now) const;

  Layout layout_;
  std::vector<std::string> names_;
  std::vector<Scan> scans_;
  Clock::time_point start_;
};

// A line of a terminal that is drawn and redrawn in place: each text starts again at the
// line's first column and blanks whatever of the previous text it does not cover, and the
// line is blanked out before anything else is written there.
class ProgressLine {
 public:
  // Texts are cut to one column less than `columns`, since a text that fills the last
  // column makes some terminals wrap to a new line, which a carriage return cannot undo.
  explicit ProgressLine(std::size_t columns);

  // The bytes that replace what is drawn by `text`.
  std::string Draw(const std::string& text);
  // The bytes that blank the line and leave the cursor at its start; none when it is blank.
  std::string Erase();

 private:
  std::size_t width_;
  std::size_t drawn_ = 0;
};

}  // namespace qtx::cli
