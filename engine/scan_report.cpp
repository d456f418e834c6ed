#include "scan_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "axes_sidecar.h"
#include "failures.h"
#include "sha256.h"
#include "system_file.h"
#include "written_form.h"

namespace qtx {

namespace {

// A number in its written form (the shortest that reads back as the same double); what is
// not finite has no JSON form and is null.
void AppendNumber(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  char digits[LongestNumber];
  out.append(digits, FormatNumber(number, digits));
}

void AppendNumber(std::string& out, const std::optional<double>& number) {
  if (number) {
    AppendNumber(out, *number);
  } else {
    out += "null";
  }
}

void AppendKey(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

void AppendPoint(std::string& out, double value, const GridPoint& at) {
  out += "{\"value\":";
  AppendNumber(out, value);
  out += ",\"x\":";
  AppendNumber(out, at.X);
  out += ",\"y\":";
  AppendNumber(out, at.Y);
  out += ",\"row\":" + std::to_string(at.Row) + ",\"column\":" + std::to_string(at.Column) + "}";
}

void AppendFigures(std::string& out, const FieldFigures& figures) {
  out += "{\"points\":" + std::to_string(figures.Numbers());
  out += ",\"empty_points\":" + std::to_string(figures.EmptyPoints());
  out += ",\"text_points\":" + std::to_string(figures.TextPoints());
  if (figures.Numbers() == 0) {
    out +=
        ",\"min\":null,\"max\":null,\"mean\":null,\"rms\":null,\"standard_deviation\":null,"
        "\"peak_to_peak\":null}";
    return;
  }
  out += ",\"min\":";
  AppendPoint(out, figures.Lowest(), figures.LowestAt());
  out += ",\"max\":";
  AppendPoint(out, figures.Highest(), figures.HighestAt());
  out += ",\"mean\":";
  AppendNumber(out, figures.Mean());
  out += ",\"rms\":";
  AppendNumber(out, figures.Rms());
  out += ",\"standard_deviation\":";
  AppendNumber(out, figures.StandardDeviation());
  out += ",\"peak_to_peak\":";
  AppendNumber(out, figures.PeakToPeak());
  out += '}';
}

const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed:
      return "completed";
    case RunOutcome::Corrupted:
      return "corrupted";
    case RunOutcome::Cancelled:
      return "cancelled";
  }
  return "";
}

void AppendDigest(std::string& out, const char* key, const std::string& digest,
                  const std::string& failure) {
  out += ',';
  AppendKey(out, key);
  out += digest.empty() ? "null" : JsonString(digest);
  if (!failure.empty()) {
    out += ",\"";
    out += key;
    out += "_failure\":" + JsonString(failure);
  }
}

// Reports of scans converted side by side go to standard output whole, one line each.
std::mutex StandardOutputLock;

}  // namespace

std::optional<Tolerance> ParseTolerance(std::string_view text) {
  const std::size_t last = text.rfind(':');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const std::optional<double> ppm = ParseNumber(text.substr(last + 1));
  if (!ppm || !std::isfinite(*ppm) || *ppm < 0) return std::nullopt;
  Tolerance tolerance;
  tolerance.Ppm = *ppm;
  std::string_view name = text.substr(0, last);
  if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    const std::optional<HomogeneityDefinition> definition = DefinitionNamed(name.substr(colon + 1));
    if (!definition || colon == 0) return std::nullopt;
    tolerance.Definition = *definition;
    name = name.substr(0, colon);
  }
  tolerance.Region = std::string(name);
  return tolerance;
}

std::string UtcTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

namespace {

// The parts of the report's sinks are computed only where their memory stays small: for
// rows of at least this many points (a chunk then holds at most one block for as many of
// its records), and for a grid whose positions, tabled once, take at most a few MiB.
constexpr std::uint64_t FewestValuesPerRow = FigureBlockLength / 4;
constexpr std::uint64_t MostTabledPoints = std::uint64_t{1} << 17;

bool TakesNumbersIn(const MatrixShape& shape) {
  return shape.Rows != MatrixShape::Unknown && shape.ValuesPerRow != MatrixShape::Unknown &&
         shape.ValuesPerRow >= FewestValuesPerRow && shape.Rows <= MostTabledPoints &&
         shape.ValuesPerRow <= MostTabledPoints;
}

// A whole block of the map within a chunk: its first record, its place in the grid and its
// number of records.
struct BlockPlace {
  std::uint64_t Start;
  std::uint64_t Row;
  std::uint64_t Column;
  std::uint32_t Count;
};

// The most whole blocks that `records` records of rows of `valuesPerRow` points can hold.
std::size_t MostBlocks(std::uint32_t records, std::uint64_t valuesPerRow) {
  const std::uint64_t rows = records / valuesPerRow + 2;
  const std::uint64_t perRow = (valuesPerRow + FigureBlockLength - 1) / FigureBlockLength;
  return static_cast<std::size_t>(std::min<std::uint64_t>(records, rows * perRow));
}

// Calls `block` for each whole block of the numbers' records, in order.
template <typename Block>
void ForEachWholeBlock(const RecordNumbers& numbers, std::uint64_t valuesPerRow, Block block) {
  const std::uint64_t end = numbers.FirstRecord + numbers.Count;
  std::uint64_t row = numbers.FirstRecord / valuesPerRow;
  std::uint64_t column = numbers.FirstRecord % valuesPerRow;
  if (column % FigureBlockLength != 0) {
    column += FigureBlockLength - column % FigureBlockLength;
    if (column >= valuesPerRow) {
      ++row;
      column = 0;
    }
  }
  for (;;) {
    const std::uint64_t start = row * valuesPerRow + column;
    const std::uint64_t count = std::min(FigureBlockLength, valuesPerRow - column);
    if (start + count > end) return;
    block(BlockPlace{start, row, column, static_cast<std::uint32_t>(count)});
    column += count;
    if (column == valuesPerRow) {
      ++row;
      column = 0;
    }
  }
}

// Takes the records `first` to `end` - 1 of `numbers`: each whole block that `blocks` (of
// the part, in order, found by their places) holds at once with `whole`, and every other
// record by itself with `single`.
template <typename Blocks, typename Whole, typename Single>
void TakeInBlocks(const Blocks& blocks, const RecordNumbers& numbers, std::uint32_t first,
                  std::uint32_t end, Whole whole, Single single) {
  const std::uint64_t firstRecord = numbers.FirstRecord;
  auto next = std::partition_point(blocks.begin(), blocks.end(), [&](const auto& block) {
    return block.Place.Start < firstRecord + first;
  });
  for (std::uint32_t record = first; record < end;) {
    if (next != blocks.end() && next->Place.Start == firstRecord + record &&
        next->Place.Start + next->Place.Count <= firstRecord + end) {
      whole(*next, static_cast<std::size_t>(next - blocks.begin()));
      record += next->Place.Count;
      ++next;
      continue;
    }
    single(numbers[record]);
    ++record;
    if (next != blocks.end() && next->Place.Start < firstRecord + record) ++next;
  }
}

}  // namespace

// The field matrix: every point's position counted as the grid is, the whole map's figures
// and each region's. The record step's threads compute the figures of whole blocks of the
// points they convert (FieldPart), which this sink then takes in scan order.
class ScanReport::FieldSink final : public MatrixSink {
 public:
  FieldSink(const std::string& path, const std::vector<Region>& regions)
      : path_(path), regions_(regions) {}

  void Begin(const MatrixShape& shape) override {
    shape_ = shape;
    begun_ = true;
    figures_ = FieldFigures();
    regionFigures_.clear();
    for (const Region& region : regions_) regionFigures_.emplace_back(region);
    point_ = GridPoint{0, 0, shape.XStart, shape.YStart};
    points_ = 0;
    xs_.clear();
    ys_.clear();
    if (TakesNumbersIn(shape)) {
      // The positions the points have when they are counted one by one.
      for (double x = shape.XStart; xs_.size() <= shape.Rows; x += shape.ScanStep) xs_.push_back(x);
      for (double y = shape.YStart; ys_.size() <= shape.ValuesPerRow; y += shape.ScanStep) {
        ys_.push_back(y);
      }
    }
  }
  void Value(const FieldValue& value, std::string_view) override {
    if (value.Kind == ValueKind::Number) {
      Number(value.Number);
      return;
    }
    const bool isText = value.Kind == ValueKind::Text;
    if (isText) {
      figures_.AddText();
    } else {
      figures_.AddEmpty();
    }
    for (RegionFigures& region : regionFigures_) region.Add(nullptr, isText, point_);
    Step();
  }
  void EndRow() override {
    ++point_.Row;
    point_.X += shape_.ScanStep;
    point_.Column = 0;
    point_.Y = shape_.YStart;
  }
  void Close() override {}
  const std::string* WrittenFile() const override {
    return path_ == "-" || path_.empty() ? nullptr : &path_;
  }

  bool TakesNumbers() const override { return !xs_.empty(); }
  std::uint64_t NumbersBlockLength() const override { return FigureBlockLength; }
  std::unique_ptr<NumbersPart> NewPart(std::uint32_t records) const override;
  void TakeNumbers(const NumbersPart& part, const RecordNumbers& numbers, std::uint32_t first,
                   std::uint32_t end) override;

  bool begun_ = false;
  MatrixShape shape_;
  FieldFigures figures_;
  std::vector<RegionFigures> regionFigures_;
  GridPoint point_;
  std::uint64_t points_ = 0;

 private:
  class FieldPart;

  void Number(double number) {
    figures_.Add(number, point_);
    for (RegionFigures& region : regionFigures_) region.Add(&number, false, point_);
    Step();
  }
  void Step() {
    ++points_;
    ++point_.Column;
    point_.Y += shape_.ScanStep;
  }

  const std::string& path_;
  const std::vector<Region>& regions_;
  // Each row's and each column's position, when the sink takes numbers from parts.
  std::vector<double> xs_;
  std::vector<double> ys_;
};

class ScanReport::FieldSink::FieldPart final : public NumbersPart {
 public:
  struct Block {
    BlockPlace Place;
    FieldBlock Field;
  };

  FieldPart(const FieldSink& sink, std::uint32_t records)
      : regions_(sink.regions_), xs_(sink.xs_), ys_(sink.ys_),
        valuesPerRow_(sink.shape_.ValuesPerRow) {
    const std::size_t most = MostBlocks(records, valuesPerRow_);
    blocks_.reserve(most);
    regionBlocks_.reserve(most * regions_.size());
  }

  void Compute(const RecordNumbers& numbers) noexcept override {
    blocks_.clear();
    regionBlocks_.clear();
    ForEachWholeBlock(numbers, valuesPerRow_, [&](const BlockPlace& place) {
      Block& block = blocks_.emplace_back(Block{place, FieldBlock()});
      const std::size_t regionsAt = regionBlocks_.size();
      regionBlocks_.resize(regionsAt + regions_.size());
      const double x = xs_[place.Row];
      const std::uint32_t offset = static_cast<std::uint32_t>(place.Start - numbers.FirstRecord);
      for (std::uint32_t i = 0; i < place.Count; ++i) {
        const double value = numbers[offset + i];
        const std::uint64_t column = place.Column + i;
        const GridPoint at{place.Row, column, x, ys_[column]};
        block.Field.Add(value, at);
        for (std::size_t k = 0; k < regions_.size(); ++k) {
          regionBlocks_[regionsAt + k].Add(regions_[k], value, at);
        }
      }
    });
  }

  const std::vector<Block>& Blocks() const { return blocks_; }
  const RegionBlock& RegionBlockOf(std::size_t block, std::size_t region) const {
    return regionBlocks_[block * regions_.size() + region];
  }

 private:
  const std::vector<Region>& regions_;
  const std::vector<double>& xs_;
  const std::vector<double>& ys_;
  const std::uint64_t valuesPerRow_;
  std::vector<Block> blocks_;
  std::vector<RegionBlock> regionBlocks_;  // each block's of every region, in turn
};

std::unique_ptr<NumbersPart> ScanReport::FieldSink::NewPart(std::uint32_t records) const {
  return std::make_unique<FieldPart>(*this, records);
}

void ScanReport::FieldSink::TakeNumbers(const NumbersPart& part, const RecordNumbers& numbers,
                                        std::uint32_t first, std::uint32_t end) {
  const FieldPart& computed = static_cast<const FieldPart&>(part);
  const auto rowEnd = [this] {
    if (point_.Column == shape_.ValuesPerRow) EndRow();
  };
  TakeInBlocks(
      computed.Blocks(), numbers, first, end,
      [&](const FieldPart::Block& block, std::size_t index) {
        figures_.AddBlock(block.Field);
        for (std::size_t k = 0; k < regionFigures_.size(); ++k) {
          regionFigures_[k].AddBlock(computed.RegionBlockOf(index, k));
        }
        points_ += block.Place.Count;
        point_.Column += block.Place.Count;
        point_.Y = ys_[point_.Column];
        rowEnd();
      },
      [&](double number) {
        Number(number);
        rowEnd();
      });
}

// The temperature matrix, whose figures the record step's threads compute a block at a time
// as they do the field's.
class ScanReport::TemperatureSink final : public MatrixSink {
 public:
  void Begin(const MatrixShape& shape) override {
    figures_ = TemperatureFigures();
    valuesPerRow_ = shape.ValuesPerRow;
    column_ = 0;
    takesNumbers_ = TakesNumbersIn(shape);
  }
  void Value(const FieldValue& value, std::string_view) override {
    if (value.Kind == ValueKind::Number) {
      figures_.Add(value.Number);
    } else {
      figures_.AddNoNumber();
    }
    ++column_;
  }
  void EndRow() override {
    figures_.EndRow();
    column_ = 0;
  }
  void Close() override {}

  bool TakesNumbers() const override { return takesNumbers_; }
  std::uint64_t NumbersBlockLength() const override { return FigureBlockLength; }
  std::unique_ptr<NumbersPart> NewPart(std::uint32_t records) const override;
  void TakeNumbers(const NumbersPart& part, const RecordNumbers& numbers, std::uint32_t first,
                   std::uint32_t end) override;

  TemperatureFigures figures_;

 private:
  class TemperaturePart;

  std::uint64_t valuesPerRow_ = 0;
  std::uint64_t column_ = 0;
  bool takesNumbers_ = false;
};

class ScanReport::TemperatureSink::TemperaturePart final : public NumbersPart {
 public:
  struct Block {
    BlockPlace Place;
    TemperatureBlock Temperatures;
  };

  TemperaturePart(std::uint64_t valuesPerRow, std::uint32_t records)
      : valuesPerRow_(valuesPerRow) {
    blocks_.reserve(MostBlocks(records, valuesPerRow));
  }

  void Compute(const RecordNumbers& numbers) noexcept override {
    blocks_.clear();
    ForEachWholeBlock(numbers, valuesPerRow_, [&](const BlockPlace& place) {
      Block& block = blocks_.emplace_back(Block{place, TemperatureBlock()});
      block.Temperatures.FirstRecord = place.Start;
      const std::uint32_t offset = static_cast<std::uint32_t>(place.Start - numbers.FirstRecord);
      for (std::uint32_t i = 0; i < place.Count; ++i) block.Temperatures.Add(numbers[offset + i], i);
    });
  }

  const std::vector<Block>& Blocks() const { return blocks_; }

 private:
  const std::uint64_t valuesPerRow_;
  std::vector<Block> blocks_;
};

std::unique_ptr<NumbersPart> ScanReport::TemperatureSink::NewPart(std::uint32_t records) const {
  return std::make_unique<TemperaturePart>(valuesPerRow_, records);
}

void ScanReport::TemperatureSink::TakeNumbers(const NumbersPart& part,
                                              const RecordNumbers& numbers, std::uint32_t first,
                                              std::uint32_t end) {
  const auto rowEnd = [this] {
    if (column_ == valuesPerRow_) EndRow();
  };
  TakeInBlocks(
      static_cast<const TemperaturePart&>(part).Blocks(), numbers, first, end,
      [&](const TemperaturePart::Block& block, std::size_t) {
        figures_.AddBlock(block.Temperatures, block.Place.Count);
        column_ += block.Place.Count;
        rowEnd();
      },
      [&](double number) {
        figures_.Add(number);
        ++column_;
        rowEnd();
      });
}

ScanReport::ScanReport(TransformSettings settings, ReportRequest request)
    : settings_(std::move(settings)),
      request_(std::move(request)),
      field_(std::make_unique<FieldSink>(request_.Path, request_.Regions)),
      temperature_(std::make_unique<TemperatureSink>()) {}

ScanReport::~ScanReport() {
  if (hashing_.joinable()) hashing_.join();
}

void ScanReport::AddSinksTo(RunOptions& options) {
  options.FieldSinks.push_back(field_.get());
  options.TemperatureSinks.push_back(temperature_.get());
  StartHashing();
}

void ScanReport::StartHashing() {
  const auto digest = [](const std::string& path, std::string& hex, std::string& failure) {
    try {
      hex = Sha256OfFile(path);
    } catch (const std::exception& error) {
      failure = error.what();
    }
  };
  const auto hashBoth = [this, digest] {
    digest(settings_.SourcePath, sourceDigest_, sourceDigestFailure_);
    if (settings_.BackgroundMode == BackgroundMode::BackgroundFile) {
      digest(settings_.BackgroundPath, backgroundDigest_, backgroundDigestFailure_);
    }
  };
  try {
    hashing_ = std::thread(hashBoth);
  } catch (const std::system_error&) {
    hashBoth();  // no thread to be had: the digests are taken here, before the run
  }
}

std::string TemperatureJson(const TemperatureFigures& temperature) {
  std::string out = "{\"points\":" + std::to_string(temperature.Numbers());
  const bool anyTemperature = temperature.Numbers() > 0;
  out += ",\"min\":";
  AppendNumber(out, anyTemperature ? std::optional(temperature.Lowest()) : std::nullopt);
  out += ",\"max\":";
  AppendNumber(out, anyTemperature ? std::optional(temperature.Highest()) : std::nullopt);
  out += ",\"mean\":";
  AppendNumber(out, anyTemperature ? std::optional(temperature.Mean()) : std::nullopt);
  out += ",\"drift\":{\"slope_per_record\":";
  AppendNumber(out, temperature.SlopePerRecord());
  out += ",\"last_row_mean_less_first\":";
  AppendNumber(out, temperature.LastRowLessFirst());
  out += "}}";
  return out;
}

std::string RegionJson(const RegionFigures& region, const std::vector<Tolerance>& tolerances) {
  std::string out = "{\"name\":" + JsonString(region.Shape().Name);
  out += ",\"shape\":" + JsonString(region.Shape().Description());
  out += ",\"grid_points\":" + std::to_string(region.Points());
  out += ",\"centre\":";
  if (region.Points() == 0) {
    out += "null";
  } else {
    out += "{\"value\":";
    AppendNumber(out, region.CentreValue());
    out += ",\"x\":";
    AppendNumber(out, region.Centre().X);
    out += ",\"y\":";
    AppendNumber(out, region.Centre().Y);
    out += ",\"row\":" + std::to_string(region.Centre().Row) +
           ",\"column\":" + std::to_string(region.Centre().Column) + "}";
  }
  out += ",\"field\":";
  AppendFigures(out, region.Figures());
  out += ",\"homogeneity_ppm\":[";
  bool first = true;
  for (const HomogeneityDefinition definition : AllHomogeneityDefinitions) {
    if (!first) out += ',';
    first = false;
    out += "{\"name\":\"";
    out += NameOf(definition);
    out += "\",\"formula\":" + JsonString(FormulaOf(definition)) + ",\"ppm\":";
    AppendNumber(out, region.Homogeneity(definition));
    out += '}';
  }
  out += ']';
  for (const Tolerance& tolerance : tolerances) {
    if (tolerance.Region != region.Shape().Name) continue;
    const std::optional<double> ppm = region.Homogeneity(tolerance.Definition);
    out += ",\"tolerance\":{\"name\":\"";
    out += NameOf(tolerance.Definition);
    out += "\",\"formula\":" + JsonString(FormulaOf(tolerance.Definition)) + ",\"ppm\":";
    AppendNumber(out, tolerance.Ppm);
    out += ",\"passed\":";
    out += ppm && std::fabs(*ppm) <= tolerance.Ppm ? "true" : "false";
    out += '}';
  }
  out += '}';
  return out;
}

std::string ScanReport::Json(RunOutcome outcome) const {
  const FieldSink& field = *field_;
  std::string out = "{";
  AppendKey(out, "program");
  out += JsonString(request_.Program) + ",";
  AppendKey(out, "version");
  out += JsonString(request_.Version) + ",";
  AppendKey(out, "arguments");
  out += '[';
  for (std::size_t i = 0; i < request_.Arguments.size(); ++i) {
    if (i > 0) out += ',';
    out += JsonString(request_.Arguments[i]);
  }
  out += "],";
  AppendKey(out, "time");
  out += JsonString(UtcTimeNow()) + ",";
  AppendKey(out, "source_scan");
  out += JsonString(AbsolutePathOf(settings_.SourcePath));
  AppendDigest(out, "source_sha256", sourceDigest_, sourceDigestFailure_);
  const bool backgroundScan = settings_.BackgroundMode == BackgroundMode::BackgroundFile;
  out += ",";
  AppendKey(out, "background_scan");
  out += backgroundScan ? JsonString(AbsolutePathOf(settings_.BackgroundPath)) : "null";
  if (backgroundScan) {
    AppendDigest(out, "background_sha256", backgroundDigest_, backgroundDigestFailure_);
  }
  out += ",\"corrections\":{\"background\":\"";
  out += BackgroundModeName(settings_.BackgroundMode);
  out += '"';
  if (settings_.BackgroundMode == BackgroundMode::ConstantValue) {
    out += ",\"constant\":" + JsonString(settings_.ConstantFieldText);
  }
  out += ",\"normalise_to_highest_field\":";
  out += settings_.NormaliseField ? "true" : "false";
  out += "},\"temperature_compensation\":";
  if (settings_.TemperatureCoefficient) {
    out += "{\"percent_per_kelvin\":";
    AppendNumber(out, *settings_.TemperatureCoefficient);
    out += ",\"formula\":\"B/(1+alpha(T-Tref))\",\"reference_temperature\":";
    // The run's reference, when none is given, is the scan's mean temperature, taken as
    // this report takes it.
    const TemperatureFigures& temperatures = temperature_->figures_;
    std::optional<double> reference = settings_.ReferenceTemperature;
    if (!reference && temperatures.Numbers() > 0) reference = temperatures.Mean();
    AppendNumber(out, reference);
    out += ",\"reference\":";
    out += settings_.ReferenceTemperature ? "\"given\"" : "\"scan mean\"";
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"outcome\":\"";
  out += OutcomeName(outcome);
  out += "\",\"points_read\":" + std::to_string(field.points_);
  // Where the conversion stopped: the point it would have read next.
  out += ",\"stopped_at\":";
  if (outcome == RunOutcome::Completed) {
    out += "null";
  } else {
    out += "{\"row\":" + std::to_string(field.point_.Row) +
           ",\"column\":" + std::to_string(field.point_.Column) + ",\"x\":";
    AppendNumber(out, field.point_.X);
    out += ",\"y\":";
    AppendNumber(out, field.point_.Y);
    out += '}';
  }
  const MatrixShape& shape = field.shape_;
  const auto count = [](std::uint64_t value) {
    return value == MatrixShape::Unknown ? std::string("null") : std::to_string(value);
  };
  out += ",\"grid\":{\"rows\":" + count(shape.Rows) + ",\"columns\":" + count(shape.ValuesPerRow);
  out += ",\"x_start\":";
  AppendNumber(out, shape.XStart);
  out += ",\"y_start\":";
  AppendNumber(out, shape.YStart);
  out += ",\"scan_step\":";
  AppendNumber(out, shape.ScanStep);
  out += ",\"position_units\":\"scan\",\"field_units\":" + JsonString(shape.FieldUnits) + "}";
  out += ",\"field\":";
  AppendFigures(out, field.figures_);

  out += ",\"temperature\":" + TemperatureJson(temperature_->figures_);

  out += ",\"regions\":[";
  for (std::size_t i = 0; i < field.regionFigures_.size(); ++i) {
    if (i > 0) out += ',';
    out += RegionJson(field.regionFigures_[i], request_.Tolerances);
  }
  out += "]}";
  return out;
}

std::vector<std::string> ScanReport::Finish(RunOutcome outcome) {
  if (hashing_.joinable()) hashing_.join();
  std::vector<std::string> causes;
  // A run that never reached its records may have been refused for the report's path
  // itself: nothing is written then.
  if (!field_->begun_ && outcome != RunOutcome::Completed) return causes;
  const std::string& path = request_.Path;
  const std::string shownPath = path == "-"    ? "standard output"
                                : path.empty() ? "the report"
                                               : path;
  if (outcome == RunOutcome::Completed) {
    for (const RegionFigures& region : field_->regionFigures_) {
      if (region.Points() == 0) {
        causes.push_back(shownPath + ": region " + region.Shape().Name + " (" +
                         region.Shape().Description() + ") holds no grid point of the scan");
      }
    }
    if (!causes.empty()) return causes;
  }
  for (const Tolerance& tolerance : request_.Tolerances) {
    for (const RegionFigures& region : field_->regionFigures_) {
      if (tolerance.Region != region.Shape().Name) continue;
      const std::optional<double> ppm = region.Homogeneity(tolerance.Definition);
      if (ppm && std::fabs(*ppm) <= tolerance.Ppm) continue;
      std::string line = "region " + tolerance.Region + ": ";
      if (ppm) {
        AppendNumber(line, *ppm);
        line += " ppm";
      } else {
        line += "no homogeneity";
      }
      line += std::string(" by ") + FormulaOf(tolerance.Definition) + ", over the tolerance of ";
      AppendNumber(line, tolerance.Ppm);
      line += " ppm";
      failedTolerances_.push_back(std::move(line));
    }
  }
  if (path.empty()) return causes;
  const std::string text = Json(outcome) + "\n";
  try {
    if (path == "-") {
      const std::lock_guard lock(StandardOutputLock);
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
          std::fflush(stdout) != 0) {
        throw UnexpectedFailure("standard output: cannot write the report");
      }
    } else {
      SystemFile file;
      file.OpenForWriting(path);
      file.Empty();
      file.Write(text.data(), text.size());
      file.Close();
    }
  } catch (const UnexpectedFailure& failure) {
    causes.push_back(failure.what());
  }
  return causes;
}

}  // namespace qtx
