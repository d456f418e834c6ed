#include "netcdf_sink.h"

#include <netcdf.h>

#include <cmath>
#include <mutex>

#include "failures.h"

namespace qtx {

namespace {

std::mutex& NetCdfLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

NetCdfFile::NetCdfFile(std::string path, const TransformSettings& settings)
    : MapFile(std::move(path), {FieldQuantity(settings), TemperatureQuantity(settings)}) {}

NetCdfFile::~NetCdfFile() {
  const std::lock_guard guard(NetCdfLock());
  Abort();
}

void NetCdfFile::Checked(int status, const char* what) const {
  if (status != NC_NOERR) FailToWrite(std::string(what) + ": " + nc_strerror(status));
}

// A file that failed is abandoned: nothing of it stays open in the library, whose handlers
// at the process's exit would otherwise try to write it once more.
void NetCdfFile::Abort() {
  if (file_ >= 0) nc_abort(file_);
  file_ = -1;
}

std::uint64_t NetCdfFile::BandRows(const MatrixShape& shape) const {
  return MapBand::RowsFor(shape.Rows, shape.ValuesPerRow, sizeof(double));
}

void NetCdfFile::Open(const MatrixShape& shape) {
  const std::lock_guard guard(NetCdfLock());
  Abort();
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
  const std::size_t chunk[] = {static_cast<std::size_t>(shape.ValuesPerRow),
                               static_cast<std::size_t>(BandRows(shape))};
  for (std::size_t index = 0; index < 2; ++index) {
    const MapQuantity& quantity = Quantity(index);
    int& variable = variables_[index];
    Checked(nc_def_var(file_, quantity.Name.c_str(), NC_DOUBLE, 2, dimensions, &variable),
            "a map's variable");
    Checked(nc_def_var_chunking(file_, variable, NC_CHUNKED, chunk), "the chunks");
    // Each chunk is written whole, once: a cache would only hold it back.
    Checked(nc_set_var_chunk_cache(file_, variable, 0, 0, 1.0f), "the chunk cache");
    // NaN is the map's value for "no number", as the fill value too.
    const double fill = std::nan("");
    Checked(nc_def_var_fill(file_, variable, NC_FILL, &fill), "the fill value");
    // CF's unit of a dimensionless quantity is "1".
    text(variable, "units", quantity.Units.empty() ? "1" : quantity.Units);
    text(variable, "long_name", quantity.LongName);
    attributes(variable);
  }
  Checked(nc_enddef(file_), "the header");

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
  Checked(nc_put_vara_double(file_, variables_[index], start, count, band.Values()),
          "a band of rows");
}

void NetCdfFile::Finish(bool failed) {
  const std::lock_guard guard(NetCdfLock());
  if (failed) {
    Abort();
    return;
  }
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
  if (closed != NC_NOERR) nc_abort(file);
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
}

}  // namespace qtx
