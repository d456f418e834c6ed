#pragma once

// The map formats written with other libraries (NetCDF with libnetcdf, TIFF with libtiff),
// offered by a module of their own on Linux, which the command line loads only when one of
// them is asked for: those libraries, HDF5 and curl among what they bring, would cost a
// process some 10 MiB and fifty libraries from the moment they are loaded.

#include <memory>
#include <vector>

#include "map_file.h"

namespace qtx {

class LibraryFormats {
 public:
  virtual ~LibraryFormats() = default;
  // The map files of one run in `format` (NetCdf or Tiff); none for another format.
  virtual std::vector<std::unique_ptr<MapFile>> MakeFiles(
      MapFormat format, const TransformSettings& settings) const = 0;
};

}  // namespace qtx

// The module's one entry, found by this name when it is loaded: what it offers, for the
// caller to destroy.
extern "C" qtx::LibraryFormats* qtx2matrix_formats_module();
