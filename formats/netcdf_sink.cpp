#include "netcdf_sink.h"

#include <hdf5.h>
#include <netcdf.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "failures.h"

namespace qtx {

namespace {

std::mutex& NetCdfLock() {
  static std::mutex lock;
  // HDF5 would close at the process's exit what is still open, an abandoned file among
  // them (Abort), and crash on it: every file this code keeps is closed before then.
  static const bool noCleanupAtExit = H5dont_atexit() >= 0;
  (void)noCleanupAtExit;
  return lock;
}

// Points every descriptor of the process that is open on the file at `path` at /dev/null.
void DivertToNowhere(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return;
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return;
  if (DIR* descriptors = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(descriptors)) {
      const int descriptor = std::atoi(entry->d_name);
      struct stat open {};
      if (descriptor <= 2 || descriptor == nowhere || descriptor == ::dirfd(descriptors) ||
          ::fstat(descriptor, &open) != 0) {
        continue;
      }
      if (open.st_dev == file.st_dev && open.st_ino == file.st_ino) {
        ::dup3(nowhere, descriptor, O_CLOEXEC);
      }
    }
    ::closedir(descriptors);
  }
  ::close(nowhere);
}

}  // namespace

NetCdfFile::NetCdfFile(std::string path, const TransformSettings& settings)
    : MapFile(std::move(path), {FieldQuantity(settings), TemperatureQuantity(settings)}) {}

NetCdfFile::~NetCdfFile() {
  StopWriting();
  const std::lock_guard guard(NetCdfLock());
  Abort();
}

void NetCdfFile::Checked(int status, const char* what) {
  if (status == NC_NOERR) return;
  failed_ = true;
  // HDF5's failures say no more than that they are HDF5's: the system's cause is errno's.
  std::string cause = std::string(what) + ": " + nc_strerror(status);
  if (status == NC_EHDFERR && errno != 0) cause += std::string(": ") + std::strerror(errno);
  FailToWrite(cause);
}

// A file that is given up. One whose write has failed (a full disk, the size limit) cannot
// be closed by the library: HDF5 tries to write it out once more, fails again, and
// libnetcdf's report of what was left open then crashes. So such a file is left to the
// library unclosed (a few of its structures in memory), its descriptor pointed at
// /dev/null, so that nothing holds the file once its name is removed.
void NetCdfFile::Abort() {
  if (file_ < 0) return;
  if (failed_) {
    DivertToNowhere(TemporaryPath());
  } else {
    nc_abort(file_);
  }
  file_ = -1;
  failed_ = false;
}

void NetCdfFile::Open(const MatrixShape& shape) {
  const std::lock_guard guard(NetCdfLock());
  Abort();
  errno = 0;
  const auto text = [this](int variable, const std::string& name, const std::string& value) {
    Checked(nc_put_att_text(file_, variable, name.c_str(), value.size(), value.data()),
            "an attribute");
  };
  const auto attributes = [&](int variable) {
    for (const MapAttribute& attribute : MapAttributes(Quantity(0).Settings, shape)) {
      if (attribute.Number) {
        Checked(nc_put_att_double(file_, variable, attribute.Key.c_str(), NC_DOUBLE, 1,
                                  &*attribute.Number),
                "an attribute");
      } else {
        text(variable, attribute.Key, attribute.Text);
      }
    }
  };

  Checked(nc_create(TemporaryPath().c_str(), NC_CLOBBER | NC_NETCDF4, &file_), "create");
  int yDimension = 0;
  int xDimension = 0;
  Checked(nc_def_dim(file_, "y", static_cast<std::size_t>(shape.ValuesPerRow), &yDimension),
          "dimension y");
  Checked(nc_def_dim(file_, "x", static_cast<std::size_t>(shape.Rows), &xDimension),
          "dimension x");
  int xVariable = 0;
  int yVariable = 0;
  Checked(nc_def_var(file_, "x", NC_DOUBLE, 1, &xDimension, &xVariable), "variable x");
  Checked(nc_def_var(file_, "y", NC_DOUBLE, 1, &yDimension, &yVariable), "variable y");
  text(NC_GLOBAL, "Conventions", "CF-1.8");
  text(NC_GLOBAL, "title", "magnetic field and temperature maps of " + Quantity(0).Settings.SourcePath);
  attributes(NC_GLOBAL);
  for (const auto& [variable, name] : {std::pair{xVariable, "X"}, std::pair{yVariable, "Y"}}) {
    text(variable, "units", PositionUnits);
    text(variable, "long_name", std::string(name) + " position");
    text(variable, "axis", name);
  }
  const int dimensions[] = {yDimension, xDimension};
  const std::size_t chunk[] = {std::min<std::size_t>(256, shape.ValuesPerRow),
                               static_cast<std::size_t>(BandRows(shape))};
  for (std::size_t index = 0; index < 2; ++index) {
    const MapQuantity& quantity = Quantity(index);
    int& variable = variables_[index];
    Checked(nc_def_var(file_, quantity.Name.c_str(), NC_DOUBLE, 2, dimensions, &variable),
            "a map's variable");
    Checked(nc_def_var_chunking(file_, variable, NC_CHUNKED, chunk), "the chunks");
    // NaN is the map's value for "no number", as the fill value too.
    const double fill = std::nan("");
    Checked(nc_def_var_fill(file_, variable, NC_FILL, &fill), "the fill value");
    // CF's unit of a dimensionless quantity is "1".
    text(variable, "units", quantity.Units.empty() ? "1" : quantity.Units);
    text(variable, "long_name", quantity.LongName);
    attributes(variable);
  }
  Checked(nc_enddef(file_), "the header");
  // Each chunk is written whole, once: a cache would only hold it back. Set once the file
  // is defined, since the library enlarges a cache set before to hold several chunks.
  for (const int variable : variables_) {
    Checked(nc_set_var_chunk_cache(file_, variable, 0, 0, 1.0f), "the chunk cache");
  }

  const std::vector<double> x = MapPositions(shape.XStart, shape.ScanStep, shape.Rows);
  const std::vector<double> y = MapPositions(shape.YStart, shape.ScanStep, shape.ValuesPerRow);
  Checked(nc_put_var_double(file_, xVariable, x.data()), "the X positions");
  Checked(nc_put_var_double(file_, yVariable, y.data()), "the Y positions");
}

void NetCdfFile::WriteBand(std::size_t index, MapBand& band) {
  band.Compact();
  const std::size_t start[] = {0, static_cast<std::size_t>(band.First())};
  const std::size_t count[] = {static_cast<std::size_t>(band.Columns()),
                               static_cast<std::size_t>(band.Count())};
  const std::lock_guard guard(NetCdfLock());
  errno = 0;
  Checked(nc_put_vara_double(file_, variables_[index], start, count, band.Values()),
          "a band of rows");
}

void NetCdfFile::Finish(bool failed) {
  const std::lock_guard guard(NetCdfLock());
  if (failed) {
    Abort();
    return;
  }
  errno = 0;
  try {
    for (std::size_t index = 0; index < 2; ++index) {
      const unsigned long long count = Band(index).NotANumber();
      Checked(nc_put_att_ulonglong(file_, variables_[index], "not_a_number_points", NC_UINT64,
                                   1, &count),
              "an attribute");
    }
  } catch (...) {
    Abort();
    throw;
  }
  const int file = file_;
  file_ = -1;
  const int closed = nc_close(file);
  if (closed != NC_NOERR) DivertToNowhere(TemporaryPath());
  Checked(closed, "close");
}

// The file as the library reads it back: both maps there, of the grid's size.
void NetCdfFile::Check() {
  const std::lock_guard guard(NetCdfLock());
  int file = -1;
  Checked(nc_open(TemporaryPath().c_str(), NC_NOWRITE, &file), "read back");
  int status = NC_NOERR;
  for (std::size_t index = 0; index < 2 && status == NC_NOERR; ++index) {
    int variable = -1;
    status = nc_inq_varid(file, Quantity(index).Name.c_str(), &variable);
    int dimensions[2] = {-1, -1};
    if (status == NC_NOERR) status = nc_inq_vardimid(file, variable, dimensions);
    std::size_t lengths[2] = {0, 0};
    for (int d = 0; d < 2 && status == NC_NOERR; ++d) {
      status = nc_inq_dimlen(file, dimensions[d], &lengths[d]);
    }
    if (status == NC_NOERR &&
        (lengths[0] != Shape().ValuesPerRow || lengths[1] != Shape().Rows)) {
      status = NC_EEDGE;
    }
  }
  const int closed = nc_close(file);
  Checked(status, "read back");
  Checked(closed, "read back");
  failed_ = false;
}

}  // namespace qtx
