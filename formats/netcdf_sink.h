#pragma once

#include "map_file.h"

namespace qtx {

// Both maps of a scan as one NetCDF-4 file after the CF conventions: `field` and
// `temperature` as doubles on the dimensions (y, x), so that a plot draws X across and Y
// up, NaN where the matrix holds no number, on the coordinate variables x and y, each with
// its units and long name; the run's corrections and the scan's header values as attributes
// of the file and of each map (numbers as numbers). A band of rows of X is one hyperslab of
// a map, and each map is stored in chunks of one band, so that every write fills whole
// chunks and the library holds none back.
//
// libnetcdf, and the HDF5 beneath it, keep state of the whole process and are not built to
// be called from two threads at once: every call to either goes through one lock of the
// process (NetCdfLock), so that runs side by side and the Python module's threads are safe.
class NetCdfFile final : public MapFile {
 public:
  NetCdfFile(std::string path, const TransformSettings& settings);
  ~NetCdfFile() override;

 private:
  void Open(const MatrixShape& shape) override;
  void WriteBand(std::size_t index, MapBand& band) override;
  void Finish(bool failed) override;
  void Check() override;

  void Checked(int status, const char* what);
  void Abort();

  int file_ = -1;
  bool failed_ = false;  // a call on the open file has failed
  int variables_[2] = {-1, -1};
};

}  // namespace qtx
