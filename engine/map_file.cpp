#include "map_file.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstring>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "failures.h"
#include "matrix_paths.h"
#include "text_encoding.h"

namespace qtx {

const std::vector<MapFormatName>& MapFormatNames() {
  static const std::vector<MapFormatName> names = {
      {MapFormat::Gsf, "gsf", ".gsf", "GSF file", false},
      {MapFormat::NetCdf, "nc", ".nc", "NetCDF file", true},
      {MapFormat::Tiff, "tif", ".tif", "TIFF file", false},
      {MapFormat::Mat, "mat", ".mat", "MAT file", true},
  };
  return names;
}

std::optional<MapFormat> MapFormatNamed(std::string_view name) {
  for (const MapFormatName& known : MapFormatNames()) {
    if (name == known.Name) return known.Format;
  }
  return std::nullopt;
}

const MapFormatName& NameOf(MapFormat format) {
  for (const MapFormatName& known : MapFormatNames()) {
    if (known.Format == format) return known;
  }
  return MapFormatNames().front();
}

std::string MapFilePathOf(const TransformSettings& settings, MapFormat format, bool field) {
  const MapFormatName& name = NameOf(format);
  if (name.BothMaps) return PathBesideFieldMatrix(settings.FieldMatrixPath, name.Extension);
  return (field ? settings.FieldMatrixPath : settings.TemperatureMatrixPath) + name.Extension;
}

std::vector<std::string> MapFilePathsOf(const TransformSettings& settings,
                                        const std::vector<MapFormat>& formats) {
  std::vector<std::string> paths;
  for (const MapFormat format : formats) {
    paths.push_back(MapFilePathOf(settings, format, true));
    if (!NameOf(format).BothMaps) paths.push_back(MapFilePathOf(settings, format, false));
  }
  return paths;
}

std::optional<SiUnit> SiUnitOf(std::string_view units) {
  struct BaseUnit {
    std::string_view Written;
    const char* Si;
    double Scale;
  };
  // Gauss and oersted are CGS units: a gauss is 1e-4 T, an oersted 1000 / (4 pi) A/m.
  static const BaseUnit bases[] = {
      {"T", "T", 1},   {"G", "T", 1e-4}, {"A/m", "A/m", 1}, {"Oe", "A/m", 1000 / (4 * std::numbers::pi)},
      {"K", "K", 1},   {"m", "m", 1},
  };
  struct Prefix {
    std::string_view Written;
    double Scale;
  };
  static const Prefix prefixes[] = {
      {"", 1},        {"k", 1e3},     {"M", 1e6},     {"m", 1e-3}, {"u", 1e-6},
      {"\xc2\xb5", 1e-6}, {"\xce\xbc", 1e-6}, {"n", 1e-9}, {"p", 1e-12},
  };
  for (const Prefix& prefix : prefixes) {
    if (units.substr(0, prefix.Written.size()) != prefix.Written) continue;
    const std::string_view rest = units.substr(prefix.Written.size());
    for (const BaseUnit& base : bases) {
      if (rest == base.Written) return SiUnit{base.Si, prefix.Scale * base.Scale};
    }
  }
  return std::nullopt;
}

MapQuantity FieldQuantity(const TransformSettings& settings) {
  return {"field", "magnetic field", "", settings, !settings.NormaliseField};
}

MapQuantity TemperatureQuantity(const TransformSettings& settings) {
  return {"temperature", "temperature", "K", settings};
}

std::string MapNumberText(double number) {
  if (number == 0) number = 0.0;
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  return std::string(digits, result.ptr);
}

std::string OnOneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  }
  return text;
}

std::vector<MapAttribute> MapAttributes(const TransformSettings& settings,
                                        const MatrixShape& shape) {
  std::vector<MapAttribute> attributes = {
      {"source_scan", settings.SourcePath, std::nullopt},
      {"background", BackgroundModeName(settings.BackgroundMode), std::nullopt},
  };
  if (settings.BackgroundMode == BackgroundMode::ConstantValue) {
    attributes.push_back({"background_constant", settings.ConstantFieldText, std::nullopt});
  }
  if (settings.BackgroundMode == BackgroundMode::BackgroundFile) {
    attributes.push_back({"background_scan", settings.BackgroundPath, std::nullopt});
  }
  attributes.push_back(
      {"normalise_to_highest_field", settings.NormaliseField ? "true" : "false", std::nullopt});
  attributes.push_back({"field_units", UnitsAsUtf8(shape.FieldUnits), std::nullopt});
  for (const auto& [key, number] : {std::pair{"scan_step", shape.ScanStep},
                                    std::pair{"x_start", shape.XStart},
                                    std::pair{"y_start", shape.YStart}}) {
    attributes.push_back({key, MapNumberText(number), number == 0 ? 0.0 : number});
  }
  return attributes;
}

std::vector<double> MapPositions(double start, double step, std::uint64_t count) {
  std::vector<double> positions;
  positions.reserve(static_cast<std::size_t>(count));
  double position = start;
  for (std::uint64_t index = 0; index < count; ++index) {
    positions.push_back(position == 0 ? 0.0 : position);
    position += step;
  }
  return positions;
}

double MapValue(const FieldValue& value) {
  if (value.Kind != ValueKind::Number) return std::numeric_limits<double>::quiet_NaN();
  return value.Number == 0 ? 0.0 : value.Number;
}

std::uint64_t MapBand::RowsFor(std::uint64_t rows, std::uint64_t columns,
                               std::uint64_t multiple) {
  const std::uint64_t fit = BandBytes / std::max<std::uint64_t>(columns * sizeof(double), 1);
  if (fit >= rows) return std::max<std::uint64_t>(rows, 1);
  return std::max(multiple, fit / multiple * multiple);
}

void MapBand::Begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t bandRows,
                    std::uint64_t firstBand, Order order) {
  byRow_ = order == Order::ByRow;
  rows_ = rows;
  columns_ = columns;
  first_ = 0;
  row_ = 0;
  column_ = 0;
  notANumber_ = 0;
  const auto size = static_cast<std::size_t>(std::min(bandRows, rows) * columns);
  if (size != size_ || !values_) {
    values_.reset();  // the band of an earlier pass first, so that two are never held
    values_ = std::make_unique_for_overwrite<double[]>(size);
    size_ = size;
  }
  stride_ = std::min(bandRows, rows);
  length_ = firstBand != 0 ? std::min(firstBand, stride_) : stride_;
}

bool MapBand::EndRow() {
  if (row_ >= rows_) return false;  // a row beyond the map's, which a failing step may give
  // A row shorter than the others leaves what it lacks NaN, as no number.
  for (; column_ < columns_; ++column_) {
    values_[At(row_ - first_, column_)] = std::numeric_limits<double>::quiet_NaN();
    ++notANumber_;
  }
  ++row_;
  column_ = 0;
  return row_ - first_ == length_ || row_ == rows_;
}

void MapBand::Next() {
  first_ = row_;
  length_ = stride_;
}

void MapBand::PassOn(MapBand& full) {
  if (full.size_ != size_ || !full.values_) {
    full.values_.reset();
    full.values_ = std::make_unique_for_overwrite<double[]>(size_);
    full.size_ = size_;
  }
  std::swap(values_, full.values_);
  full.rows_ = rows_;
  full.columns_ = columns_;
  full.stride_ = stride_;
  full.length_ = length_;
  full.first_ = first_;
  full.row_ = row_;
  full.column_ = column_;
  full.notANumber_ = notANumber_;
  full.byRow_ = byRow_;
  Next();
}

void MapBand::Compact() {
  const std::uint64_t count = Count();
  if (byRow_ || count == stride_) return;
  for (std::uint64_t column = 1; column < columns_; ++column) {
    std::copy_n(values_.get() + column * stride_, count, values_.get() + column * count);
  }
  stride_ = count;
}

double LowestPosition(double start, double step, std::uint64_t count) {
  if (step >= 0 || count == 0) return start;
  // The last position, counted as MapPositions counts it.
  double position = start;
  for (std::uint64_t index = 1; index < count; ++index) position += step;
  return position == 0 ? 0.0 : position;
}

// The sink of one map of a file: its band, and the file's steps as the run calls them.
class MapFile::MapSink final : public MatrixSink {
 public:
  MapSink(MapFile& file, std::size_t index) : file_(file), index_(index) {}
  void Begin(const MatrixShape& shape) override { file_.BeginMap(index_, shape); }
  void Value(const FieldValue& value, std::string_view /*asRead*/) override {
    if (!taking_) return;
    const double number = MapValue(value);
    if (std::isnan(number)) band_.NoteNotANumber();
    band_.Put(number);
  }
  void EndRow() override {
    if (taking_ && band_.EndRow()) file_.EndRowOf(index_);
  }
  bool TakesNumbers() const override { return taking_; }
  std::unique_ptr<NumbersPart> NewPart(std::uint32_t) const override {
    return std::make_unique<NoComputedPart>();
  }
  // The records' row ends are not given among them: a record that completes its row ends it.
  void TakeNumbers(const NumbersPart&, const RecordNumbers& numbers, std::uint32_t first,
                   std::uint32_t end) override {
    for (std::uint32_t record = first; record < end && taking_; ++record) {
      const double number = numbers[record];
      if (std::isnan(number)) band_.NoteNotANumber();
      band_.Put(number == 0 ? 0.0 : number);
      if (band_.RowIsWhole()) EndRow();
    }
  }
  void Close() override { file_.CloseMap(index_); }
  // The file is one entry in the run's plan of files, however many maps it holds.
  const std::string* WrittenFile() const override {
    return index_ == 0 ? &file_.Path() : nullptr;
  }

  MapBand band_;   // the band being taken
  MapBand spare_;  // the band before it, being written
  bool taking_ = false;
  bool begun_ = false;

 private:
  MapFile& file_;
  std::size_t index_;
};

// The thread of a file that writes its whole bands, one at a time, in the order given.
class MapFile::BandWriter {
 public:
  explicit BandWriter(MapFile& file) : file_(file), thread_([this] { Work(); }) {}
  ~BandWriter() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void Post(std::size_t index, MapBand& band) {
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back({index, &band});
    }
    changed_.notify_all();
  }
  // Until the band of map `index` given last has been written (every band: SIZE_MAX).
  void WaitFor(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      for (const Job& job : jobs_) {
        if (index == SIZE_MAX || job.Index == index) return false;
      }
      return !busy_ || (index != SIZE_MAX && busyIndex_ != index);
    });
  }
  std::optional<std::string> Failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  struct Job {
    std::size_t Index;
    MapBand* Band;
  };

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      const Job job = jobs_.front();
      jobs_.pop_front();
      busy_ = true;
      busyIndex_ = job.Index;
      const bool failed = failure_.has_value();
      lock.unlock();
      std::optional<std::string> failure;
      if (!failed) {
        try {
          file_.WriteBand(job.Index, *job.Band);
        } catch (const UnexpectedFailure& written) {
          failure = written.what();
        } catch (const std::bad_alloc&) {
          failure = file_.Path() + ": cannot write: not enough memory";
        }
      }
      lock.lock();
      if (failure && !failure_) failure_ = std::move(failure);
      busy_ = false;
      changed_.notify_all();
    }
  }

  MapFile& file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::optional<std::string> failure_;
  bool busy_ = false;
  std::size_t busyIndex_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

MapFile::MapFile(std::string path, std::vector<MapQuantity> quantities)
    : file_(std::move(path)), quantities_(std::move(quantities)) {
  for (std::size_t index = 0; index < quantities_.size(); ++index) {
    sinks_.push_back(std::make_unique<MapSink>(*this, index));
  }
}

MapFile::~MapFile() { StopWriting(); }

void MapFile::StopWriting() { writer_.reset(); }

MatrixSink& MapFile::Sink(std::size_t index) { return *sinks_.at(index); }

const MapBand& MapFile::Band(std::size_t index) const { return sinks_.at(index)->band_; }

void MapFile::CloseWhole(SystemFile& file, std::uint64_t size) const {
  const std::uint64_t held = file.Identity().Size;
  file.Close();
  if (held != size) {
    FailToWrite("the file holds " + std::to_string(held) + " bytes of " + std::to_string(size));
  }
}

void MapFile::FailToWrite(const std::string& reason) const {
  throw UnexpectedFailure(Path() + ": cannot write: " + reason);
}

std::optional<std::string> MapFile::Refusal(const MatrixShape& shape) const {
  if (shape.Rows == MatrixShape::Unknown || shape.ValuesPerRow == MatrixShape::Unknown) {
    return "a grid of more than a million points along an axis has no map";
  }
  if (shape.Rows == 0 || shape.ValuesPerRow == 0) return "the grid holds no point to map";
  return std::nullopt;
}

void MapFile::BeginMap(std::size_t index, const MatrixShape& shape) {
  MapSink& sink = *sinks_.at(index);
  if (begun_ == 0) {
    if (open_) Settle(true);
    shape_ = shape;
    for (MapQuantity& quantity : quantities_) {
      if (quantity.UnitsOfTheScan) quantity.Units = UnitsAsUtf8(shape.FieldUnits);
    }
    failed_ = false;
    written_ = false;
    failure_.reset();
    refusal_ = Refusal(shape);
    for (auto& each : sinks_) each->taking_ = false;
    if (!refusal_) {
      open_ = true;
      try {
        Open(shape);
      } catch (const UnexpectedFailure& failure) {
        Abandon(failure.what());
      } catch (const std::bad_alloc&) {
        Abandon(Path() + ": cannot write: not enough memory");
      }
    }
  }
  ++begun_;
  sink.begun_ = true;
  if (refusal_ || !open_) return;
  try {
    sink.band_.Begin(shape.Rows, shape.ValuesPerRow, BandRows(shape), FirstBandRows(shape),
                     BandOrder());
  } catch (const std::bad_alloc&) {
    Abandon(Path() + ": cannot write: not enough memory for a band of the map");
    return;
  }
  sink.taking_ = true;
}

void MapFile::NoteFailure(const std::string& cause) {
  if (!failure_) failure_ = file_.AsCauseOfTheFile(cause);
}

void MapFile::Abandon(const std::string& cause) {
  NoteFailure(cause);
  for (auto& each : sinks_) each->taking_ = false;
  Settle(true);
}

void MapFile::EndRowOf(std::size_t index) {
  MapSink& sink = *sinks_.at(index);
  if (!open_ || failed_) return;
  try {
    if (!writer_) writer_ = std::make_unique<BandWriter>(*this);
    // The band before this one has been written: its room takes the next.
    writer_->WaitFor(index);
    if (std::optional<std::string> failure = writer_->Failure()) {
      Abandon(*failure);
      return;
    }
    sink.band_.PassOn(sink.spare_);
  } catch (const std::bad_alloc&) {
    Abandon(Path() + ": cannot write: not enough memory for a band of the map");
    return;
  } catch (const std::system_error& failure) {
    Abandon(Path() + ": cannot write: no thread to write it: " + failure.what());
    return;
  }
  writer_->Post(index, sink.spare_);
}

void MapFile::CloseMap(std::size_t index) {
  MapSink& sink = *sinks_.at(index);
  const bool whole = sink.taking_ && sink.band_.First() == shape_.Rows;
  sink.taking_ = false;
  if (!sink.begun_) return;
  sink.begun_ = false;
  if (!whole) failed_ = true;
  if (--begun_ == 0) Settle(failed_);
}

void MapFile::Settle(bool failed) {
  if (!open_) return;
  open_ = false;
  // Nothing is written any more once the file is settled.
  if (writer_) {
    writer_->WaitFor(SIZE_MAX);
    if (std::optional<std::string> failure = writer_->Failure()) {
      NoteFailure(*failure);
      failed = true;
    }
    writer_.reset();
  }
  if (failed) {
    failed_ = true;
    try {
      Finish(true);
    } catch (const UnexpectedFailure&) {
      // The pass has failed already, for a cause of its own.
    }
    return;
  }
  try {
    Finish(false);
  } catch (const UnexpectedFailure& failure) {
    failed_ = true;
    NoteFailure(failure.what());
    try {
      Finish(true);
    } catch (const UnexpectedFailure&) {
    }
    return;
  }
  written_ = true;
}

void MapFile::Save() {
  if (refusal_) FailToWrite(*refusal_);
  if (failure_) throw UnexpectedFailure(*failure_);
  if (!written_) FailToWrite("no pass of the run has written its map");
  try {
    Check();
  } catch (...) {
    file_.Remove();
    throw;
  }
  file_.Publish();
  written_ = false;
}

void MapFile::Discard() {
  Settle(true);
  file_.Remove();
  written_ = false;
}

}  // namespace qtx
