#pragma once

#include <stdexcept>
#include <string>

namespace qtx {

// A scan file that is readable but fails one of the format checks or background
// comparisons. Its message is shown to the user as it stands.
class CheckFailure : public std::runtime_error {
 public:
  explicit CheckFailure(const std::string& message) : std::runtime_error(message) {}
};

// Any other failure during a run: a file that cannot be opened, read, written or
// closed, a file cut short, a value that is no number where one is needed. The user
// only ever sees "Sorry, ERROR occured!"; what() carries the cause for diagnostics.
class UnexpectedFailure : public std::runtime_error {
 public:
  explicit UnexpectedFailure(const std::string& cause) : std::runtime_error(cause) {}
};

// A matrix that another run holds locked. The run refuses it before it empties anything.
class FileInUse : public UnexpectedFailure {
 public:
  explicit FileInUse(const std::string& cause) : UnexpectedFailure(cause) {}
};

// The host asked the run to stop. Not a failure, and so no std::exception: nothing that
// catches failures catches it by mistake.
struct RunCancelled {};

}  // namespace qtx
