#pragma once

#include <string>

#include "transform_settings.h"

namespace qtx {

enum class MessageKind { Warning, Information };
enum class RunOutcome { Completed, Corrupted };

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
  // The cause of an unexpected failure, which the user's message does not name, for a
  // host that keeps diagnostics; called just before that message is shown.
  virtual void NoteFailureCause(const std::string& /*cause*/) {}
};

// Converts a source scan into its field-value and temperature matrices in two passes,
// reporting every failure and the outcome through the host. Nothing is thrown out of Run
// but what the host itself throws.
class TransformRun {
 public:
  RunOutcome Run(const TransformSettings& settings, RunHost& host);
};

}  // namespace qtx
