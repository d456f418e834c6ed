#pragma once

// The outputs a run may give beyond its two matrices that need nothing but this engine to
// be written: the .npy files and the axes. Where each goes by default is matrix_paths.h's.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "matrix_paths.h"
#include "transform_run.h"

namespace qtx {

class AxesSidecar;
class NpySink;

// The .npy files of both matrices and the axes of the field matrix, for one run, each
// only when asked for. The .npy files are written during the run as the matrices are,
// under temporary names, so that a failure to write them is a failure of the run; Finish
// gives them their names and writes the axes, only when the run has completed, and
// otherwise removes the temporary files and leaves files of an earlier run as they were.
class NpyAndAxesOutputs {
 public:
  NpyAndAxesOutputs(const TransformSettings& settings, bool npy, bool axes);
  ~NpyAndAxesOutputs();
  NpyAndAxesOutputs(const NpyAndAxesOutputs&) = delete;
  NpyAndAxesOutputs& operator=(const NpyAndAxesOutputs&) = delete;

  void AddSinksTo(RunOptions& options);
  // Saves the .npy files and the axes of a completed run. Returns each output not saved,
  // as (what it is, in the words of a message: ".npy file", "axes file"; its cause, "PATH:
  // cannot write: REASON"), none when everything asked for was saved.
  std::vector<std::pair<std::string, std::string>> Finish(RunOutcome outcome);

 private:
  std::unique_ptr<NpySink> fieldNpy_;
  std::unique_ptr<NpySink> temperatureNpy_;
  std::unique_ptr<AxesSidecar> axes_;
};

}  // namespace qtx
