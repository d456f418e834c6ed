#pragma once

// The maps of a run in other programs' formats (--format): which formats this build
// writes, and the files of one run.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "library_formats.h"
#include "map_file.h"
#include "transform_run.h"

namespace qtx {

// The formats this build can write: every one on Linux (the library-backed ones through
// their module); on Windows, where Debian has no builds of the libraries the others need,
// the formats written by the program's own code (GSF and MAT).
const std::vector<MapFormat>& FormatsThisBuildWrites();
bool ThisBuildWrites(MapFormat format);
// Whether a format is written with another library, by the module of LibraryFormats.
bool NeedsLibraryFormats(const std::vector<MapFormat>& formats);

// The map files of both matrices of one run, one a matrix and format. Saved by Finish once
// the run has completed; after any other outcome no part of them is left.
class MapFileOutputs {
 public:
  // `library` makes the files of the formats that NeedsLibraryFormats; it outlives this.
  MapFileOutputs(const TransformSettings& settings, const std::vector<MapFormat>& formats,
                 const LibraryFormats* library);
  ~MapFileOutputs();
  MapFileOutputs(const MapFileOutputs&) = delete;
  MapFileOutputs& operator=(const MapFileOutputs&) = delete;

  void AddSinksTo(RunOptions& options);
  // Each file that could not be saved: what it is ("GSF file") and the cause ("PATH: cannot
  // write: REASON").
  std::vector<std::pair<std::string, std::string>> Finish(RunOutcome outcome);

 private:
  struct Written {
    std::unique_ptr<MapFile> File;
    const char* Output;
  };
  std::vector<Written> files_;
};

}  // namespace qtx
