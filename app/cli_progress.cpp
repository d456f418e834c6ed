#include "cli_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace qtx::cli {

namespace {

constexpr int BarCells = 20;

// "[#######.............]  35%": the percentage is rounded down, so that 100% appears
// only when everything is done.
std::string BarAndPercentage(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int filled = static_cast<int>(fraction * BarCells);
  const int percent = static_cast<int>(fraction * 100);
  char percentage[8];
  std::snprintf(percentage, sizeof percentage, "%3d%%", percent);
  std::string text = "[";
  text.append(static_cast<std::size_t>(filled), '#');
  text.append(static_cast<std::size_t>(BarCells - filled), '.');
  return text.append("] ").append(percentage);
}

std::string Speed(double bytesPerSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
  return text;
}

// "0.4 s left", "12 s left", "3 min 05 s left", "2 h 07 min left": a tenth of a second
// only while it is worth reading.
std::string Remaining(double seconds) {
  char text[48];
  if (seconds < 9.95) {
    std::snprintf(text, sizeof text, "%.1f s left", seconds);
    return text;
  }
  const long whole = std::lround(seconds);
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%ld s left", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%ld min %02ld s left", whole / 60, whole % 60);
  } else {
    const long minutes = std::lround(seconds / 60);
    std::snprintf(text, sizeof text, "%ld h %02ld min left", minutes / 60, minutes % 60);
  }
  return text;
}

}  // namespace

ProgressBoard::ProgressBoard(Layout layout, std::vector<std::string> names, Clock::time_point start)
    : layout_(layout), names_(std::move(names)), scans_(names_.size()), start_(start) {}

void ProgressBoard::Start(std::size_t scan, Clock::time_point now) {
  scans_[scan].Running = true;
  scans_[scan].Started = now;
}

void ProgressBoard::Report(std::size_t scan, const RunProgress& progress) {
  scans_[scan].Progress = progress;
}

void ProgressBoard::Finish(std::size_t scan) {
  scans_[scan].Running = false;
  scans_[scan].Finished = true;
}

// Each pass reads the scans once, and counts for its share of the run.
double ProgressBoard::Fraction(const Scan& scan) const {
  if (scan.Finished) return 1;
  const RunProgress& progress = scan.Progress;
  if (progress.TotalBytes == 0) return 0;
  const double ofPass = std::min(
      1.0, static_cast<double>(progress.BytesRead) / static_cast<double>(progress.TotalBytes));
  const int passes = std::max(progress.Passes, 1);
  return (std::clamp(progress.Pass, 1, passes) - 1 + ofPass) / passes;
}

double ProgressBoard::BytesPerSecond(const Scan& scan, Clock::time_point now) const {
  const RunProgress& progress = scan.Progress;
  const double bytes = static_cast<double>(progress.BytesRead) +
                       static_cast<double>(std::max(progress.Pass, 1) - 1) *
                           static_cast<double>(progress.TotalBytes);
  const double seconds = std::chrono::duration<double>(now - scan.Started).count();
  return seconds > 0 ? bytes / seconds : 0;
}

// What is done has gone at the speed so far, and what is left goes at the same speed: the
// time left is the time taken so far for each share done, times the share left. With
// `fraction` read off the bytes, this is the bytes left over the bytes a second so far.
std::string ProgressBoard::TimeLeft(double fraction, Clock::time_point since,
                                    Clock::time_point now) const {
  const Clock::duration taken = now - since;
  if (taken < EstimateAfter || !(fraction > 0) || fraction >= 1) return "";
  const double seconds = std::chrono::duration<double>(taken).count();
  return "  " + Remaining(seconds * (1 - fraction) / fraction);
}

std::optional<std::string> ProgressBoard::Text(Clock::time_point now) const {
  if (now - start_ < ShowAfter) return std::nullopt;

  if (layout_ == Layout::Together) {
    std::size_t done = 0;
    std::size_t running = 0;
    double fraction = 0;
    double bytesPerSecond = 0;
    for (const Scan& scan : scans_) {
      done += scan.Finished;
      running += scan.Running;
      fraction += Fraction(scan);
      if (scan.Running) bytesPerSecond += BytesPerSecond(scan, now);
    }
    if (running == 0) return std::nullopt;
    fraction /= static_cast<double>(scans_.size());
    return BarAndPercentage(fraction) + "  " + std::to_string(done) + "/" +
           std::to_string(scans_.size()) + " scans done, " + std::to_string(running) +
           " running  " + Speed(bytesPerSecond) + TimeLeft(fraction, start_, now);
  }

  // One run at a time: the line is about the one in progress.
  const auto current =
      std::find_if(scans_.begin(), scans_.end(), [](const Scan& scan) { return scan.Running; });
  if (current == scans_.end()) return std::nullopt;
  const RunProgress& progress = current->Progress;
  const double fraction = Fraction(*current);
  std::string text = BarAndPercentage(fraction) + "  pass " + std::to_string(progress.Pass) + "/" +
                     std::to_string(progress.Passes) + "  " + Speed(BytesPerSecond(*current, now)) +
                     TimeLeft(fraction, current->Started, now);
  if (layout_ == Layout::ScanByScan) {
    const std::size_t number = static_cast<std::size_t>(current - scans_.begin());
    text += "  scan " + std::to_string(number + 1) + "/" + std::to_string(scans_.size()) + " " +
            names_[number];
  }
  return text;
}

ProgressLine::ProgressLine(std::size_t columns) : width_(columns > 1 ? columns - 1 : 1) {}

std::string ProgressLine::Draw(const std::string& text) {
  std::size_t length = std::min(text.size(), width_);
  // Never cut a character of a scan's name in two.
  while (length < text.size() && length > 0 && (text[length] & 0xC0) == 0x80) --length;
  const std::string shown = text.substr(0, length);
  std::string bytes = "\r" + shown;
  if (shown.size() < drawn_) {
    // Blank the rest of the longer text before, then come back to the end of this one.
    bytes.append(drawn_ - shown.size(), ' ');
    bytes += "\r" + shown;
  }
  drawn_ = shown.size();
  return bytes;
}

std::string ProgressLine::Erase() {
  if (drawn_ == 0) return "";
  std::string bytes(drawn_ + 2, ' ');
  bytes.front() = bytes.back() = '\r';
  drawn_ = 0;
  return bytes;
}

}  // namespace qtx::cli
