#pragma once

#include <memory>
#include <string>
#include <vector>

#include "further_outputs.h"
#include "map_picture.h"
#include "matrix_paths.h"
#include "transform_run.h"

namespace qtx::preview {

class OffscreenGui;
class PreviewSink;

// The outputs a run may give beyond its two matrices, each off unless asked for.
struct WantedOutputs {
  std::string PreviewPath;  // the false-colour picture of the field matrix (PNG); empty: none
  bool Npy = false;         // both matrices also as NumPy .npy files
  bool Axes = false;        // the positions of the field matrix's rows and columns, as JSON
  ColourRange Range;        // the range the picture's colours span
};

// The further outputs of one run of the command-line program. Made before the run, it
// makes the sinks that the run feeds; after the run, Finish saves what is saved at the end,
// the picture with an offscreen QGuiApplication that it makes for drawing text (unless the
// program has one), which lives as long as this object. Make and finish it on the main
// thread.
//
//   CliOutputs outputs(settings, wanted);
//   RunOptions options;
//   outputs.AddSinksTo(options);
//   const RunOutcome outcome = TransformRun(options).Run(settings, host);
//   for (const std::string& cause : outputs.Finish(outcome)) ...report it...
//
// Where they go by default is in matrix_paths.h. The command line's options ask for them:
// -p or --preview for WantedOutputs::PreviewPath = PreviewPathBeside(the field matrix's
// path), --preview=PATH for PATH itself (one SOURCE only), --range for Range, --npy for Npy,
// --axes for Axes. Each cause that Finish returns is reported as a warning, and the program
// then ends as for a run that failed.
//
// The .npy files are written during the run as the matrices are, under temporary names,
// so that a failure to write them is a failure of the run, reported as the run reports any
// (with its cause through RunHost::NoteFailureCause). Finish gives them their names and
// saves the picture and the axes, only when the run has completed; otherwise nothing is
// saved and files of an earlier run are left as they were. Every one of these files is in the run's plan of files (their
// sinks name them), so that one that is a scan, a matrix or another output of the run is
// refused before the first matrix opens.
class CliOutputs {
 public:
  CliOutputs(const TransformSettings& settings, WantedOutputs wanted);
  ~CliOutputs();
  CliOutputs(const CliOutputs&) = delete;
  CliOutputs& operator=(const CliOutputs&) = delete;

  void AddSinksTo(RunOptions& options);
  // Saves the picture, the .npy files and the axes of a completed run. Returns the cause
  // of each failure ("PATH: cannot write: REASON", "PATH: cannot draw the picture:
  // REASON"), none when everything asked for was saved.
  std::vector<std::string> Finish(RunOutcome outcome);

 private:
  std::vector<std::string> SavePreview();

  TransformSettings settings_;
  WantedOutputs wanted_;
  std::unique_ptr<OffscreenGui> gui_;
  std::unique_ptr<PreviewSink> preview_;
  NpyAndAxesOutputs files_;
};

}  // namespace qtx::preview
