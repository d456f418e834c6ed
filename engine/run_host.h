#pragma once

// What a run needs of the program that starts it, and what it tells it.

#include <string>
#include <vector>

#include "run_progress.h"

namespace qtx {

enum class MessageKind { Warning, Information };
// Cancelled: the host asked the run to stop; the matrices keep what had been written.
enum class RunOutcome { Completed, Corrupted, Cancelled };

// What a run needs of the program that starts it: the window, or the command line.
// The run calls these on the thread that called Run and expects none of them to throw; an
// exception from the host ends the run at once, with every file closed, and reaches Run's
// caller, which must then restore its own buttons.
class RunHost : public ProgressListener {
 public:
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
  // Called while the records are read, at most once per ProgressTiming::Interval; false
  // stops the run at the next record, which then ends as Cancelled.
  bool ReportProgress(const RunProgress& /*progress*/) override { return true; }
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

}  // namespace qtx
