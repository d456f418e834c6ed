#pragma once

// The outputs a run may give beyond its two matrices that need nothing but this engine to
// be written: the .npy files and the axes. Where each goes by default is matrix_paths.h's.

#include <memory>
#include <string>
#include <vector>

#include "matrix_paths.h"
#include "transform_run.h"

namespace qtx {

class AxesSidecar;
class NpySink;

// The .npy files of both matrices and the axes of the field matrix, for one run, each
// only when asked for. The .npy files are written during the run as the matrices are, so
// that a failure to write them is a failure of the run; the axes are written by Finish,
// and only when the run has completed.
class NpyAndAxesOutputs {
 public:
  NpyAndAxesOutputs(const TransformSettings& settings, bool npy, bool axes);
  ~NpyAndAxesOutputs();
  NpyAndAxesOutputs(const NpyAndAxesOutputs&) = delete;
  NpyAndAxesOutputs& operator=(const NpyAndAxesOutputs&) = delete;

  void AddSinksTo(RunOptions& options);
  // Writes the axes of a completed run. Returns the cause of each failure ("PATH: cannot
  // write: REASON"), none when everything asked for was written.
  std::vector<std::string> Finish(RunOutcome outcome);

 private:
  std::unique_ptr<NpySink> fieldNpy_;
  std::unique_ptr<NpySink> temperatureNpy_;
  std::unique_ptr<AxesSidecar> axes_;
};

}  // namespace qtx
