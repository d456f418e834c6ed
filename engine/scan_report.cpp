/*
 * Turns the figures of one conversion into a JSON report and judges its regions against their
 * tolerances. AddSinksTo hands the run the two sinks that gather the figures and starts the
 * digests of the input files, which are taken on threads beside the conversion. When the run
 * begins its records, the field sink calls back to empty the report's file. Finish comes last: it
 * waits for the digests, lists the failed tolerances, and only then builds the text and writes it.
 * The digest strings are shared with the hashing threads without a lock, so they may be read only
 * after WaitForDigests.
 */
#include "scan_report.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "axes_sidecar.h"
#include "report_sinks.h"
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

// An absent number and one that is not finite both come out as null, so a reader of the report
// cannot tell them apart.
void AppendNumber(std::string& out, const std::optional<double>& number) {
  if (number) {
    AppendNumber(out, *number);
  } else {
    out += "null";
  }
}

// The key is written unescaped, so it must hold no quote, backslash or control character. The
// comma before it is left to the caller.
void AppendKey(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

// Row and column count from 0, as the sink's grid point does: the first point of the scan has row
// 0 and column 0.
void AppendPoint(std::string& out, double value, const GridPoint& at) {
  out += "{\"value\":";
  AppendNumber(out, value);
  out += ",\"x\":";
  AppendNumber(out, at.X);
  out += ",\"y\":";
  AppendNumber(out, at.Y);
  out += ",\"row\":" + std::to_string(at.Row) + ",\"column\":" + std::to_string(at.Column) + "}";
}

// Points counts only those that hold a number; empty and text points are counted beside them and
// enter none of the figures.
void AppendFigures(std::string& out, const FieldFigures& figures) {
  out += "{\"points\":" + std::to_string(figures.Numbers());
  out += ",\"empty_points\":" + std::to_string(figures.EmptyPoints());
  out += ",\"text_points\":" + std::to_string(figures.TextPoints());
  // With no number there is no extreme or mean to ask for. The keys stay, each with null, so that
  // a reader finds the same members in every report.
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

// Starts with a comma, so it must follow another member. A digest that could not be taken is an
// empty string and becomes null, with the reason beside it under the key plus "_failure", as in
// "source_sha256_failure".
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

// Splits from the right, as REGION:PPM or REGION:DEFINITION:PPM. "bore:5" gives region "bore", 5
// ppm and the default definition. In "a:b:5" the "b" must name a definition, or the whole text is
// refused, so a region name with a colon in it needs its definition spelled out. An empty name and
// a negative or infinite ppm are refused; 0 is allowed.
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
  // The name is still a view into the caller's text, so it is copied for the tolerance to outlive
  // that text.
  tolerance.Region = std::string(name);
  return tolerance;
}

// Uses the forms of gmtime that fill the caller's own structure: plain gmtime shares one among all
// threads, and scans may be converted side by side.
std::string UtcTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  // The two functions take the same pointers in opposite order.
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The field sink keeps references to the path and the regions within request_, not copies, and its
// callback keeps this. They are therefore taken from the member, not from the moved-from
// parameter, and the report must stay in place while the sink is used.
ScanReport::ScanReport(TransformSettings settings, ReportRequest request)
    : settings_(std::move(settings)),
      request_(std::move(request)),
      field_(std::make_unique<FieldFiguresSink>(request_.Path, request_.Regions,
                                                [this] { EmptyReportFile(); })),
      temperature_(std::make_unique<TemperatureFiguresSink>()) {}

// The hashing threads write into this object's strings, and destroying a thread that is still
// joinable ends the program, so both are joined first, even when Finish was never called.
ScanReport::~ScanReport() { WaitForDigests(); }

// The run gets plain pointers, so the report must outlive it. Call this once: starting the digests
// again before they are waited for would assign over a joinable thread, which ends the program.
void ScanReport::AddSinksTo(RunOptions& options) {
  options.FieldSinks.push_back(field_.get());
  options.TemperatureSinks.push_back(temperature_.get());
  StartHashing();
}

// The report's file is emptied as the matrices are, when the run begins its records, and not
// once the run is done: emptying a file frees its blocks, and where the file system discards
// freed blocks at once the call then waits behind the writing back of the matrices just
// written. A run that reaches its records always writes its report, but for a region that
// holds no grid point, which leaves the file empty rather than an earlier run's report.
void ScanReport::EmptyReportFile() {
  const std::string& path = request_.Path;
  if (path.empty() || path == "-") return;
  try {
    reportFile_.OpenForWriting(path);
    reportFile_.Empty();
  } catch (const UnexpectedFailure& failure) {
    // Kept rather than thrown, since this runs inside the sink's Begin: the conversion goes on,
    // and Finish returns the failure as a cause.
    reportFileFailure_ = failure.what();
  }
}

void ScanReport::StartHashing() {
  const auto digest = [](const std::string& path, std::string& hex, std::string& failure) {
    try {
      hex = Sha256OfFile(path);
    } catch (const std::exception& error) {
      // An exception that left a thread's function would end the program, so it is turned into
      // text here for the report to show.
      failure = error.what();
    }
  };
  // Each scan on a thread of its own: a digest takes about as long as a conversion on many
  // cores, so that two in turn would outlast it.
  const auto start = [digest](std::thread& thread, const std::string& path, std::string& hex,
                              std::string& failure) {
    try {
      // A thread copies its arguments unless they are wrapped; the references let it write the
      // digest straight into the members. Each thread has its own pair of strings, so the two
      // never touch the same one.
      thread = std::thread(digest, std::cref(path), std::ref(hex), std::ref(failure));
    } catch (const std::system_error&) {
      digest(path, hex, failure);  // no thread to be had: the digest is taken here
    }
  };
  start(hashing_[0], settings_.SourcePath, sourceDigest_, sourceDigestFailure_);
  // Without a background file the second thread is never started, and WaitForDigests passes over
  // it.
  if (settings_.BackgroundMode == BackgroundMode::BackgroundFile) {
    start(hashing_[1], settings_.BackgroundPath, backgroundDigest_, backgroundDigestFailure_);
  }
}

void ScanReport::WaitForDigests() {
  for (std::thread& thread : hashing_) {
    // A thread that was never started, or has been joined already, is not joinable, so both Finish
    // and the destructor can call this.
    if (thread.joinable()) thread.join();
  }
}

std::string TemperatureJson(const TemperatureFigures& temperature) {
  std::string out = "{\"points\":" + std::to_string(temperature.Numbers());
  const bool anyTemperature = temperature.Numbers() > 0;
  out += ",\"min\":";
  // The figure is asked for only when there is a number behind it; otherwise the empty optional is
  // written as null.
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
  // A region that holds no grid point has no nearest point to show as its centre.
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
  // Every definition is reported, whichever one a tolerance uses, so that the figures can be
  // compared by any of them.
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
    // The sign does not count and the limit itself passes: -5 ppm meets a tolerance of 5. A
    // missing or undefined ratio fails, as a comparison with NaN is false. Finish makes the same
    // test for its list, and the two must agree.
    out += ppm && std::fabs(*ppm) <= tolerance.Ppm ? "true" : "false";
    out += '}';
  }
  out += '}';
  return out;
}

// Reads the digests without a lock, so the hashing threads must have been joined before.
std::string ScanReport::Json(RunOutcome outcome) const {
  const FieldFiguresSink& field = *field_;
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
    const TemperatureFigures& temperatures = temperature_->Figures();
    std::optional<double> reference = settings_.ReferenceTemperature;
    // A given reference wins; otherwise the mean stands in, and a scan without a single
    // temperature leaves null.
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
  // Counts every point taken, the empty and text ones too, so it can exceed the number of points
  // in the field's figures.
  out += "\",\"points_read\":" + std::to_string(field.Points());
  // Where the conversion stopped: the point it would have read next.
  out += ",\"stopped_at\":";
  if (outcome == RunOutcome::Completed) {
    out += "null";
  } else {
    const GridPoint& next = field.NextPoint();
    out += "{\"row\":" + std::to_string(next.Row) + ",\"column\":" + std::to_string(next.Column) +
           ",\"x\":";
    AppendNumber(out, next.X);
    out += ",\"y\":";
    AppendNumber(out, next.Y);
    out += '}';
  }
  // A count not known before the records is known once they have all been read.
  const MatrixShape shape = outcome == RunOutcome::Completed ? field.CountedShape() : field.Shape();
  // Unknown is a marker within the range of the counts and must not be printed as a number. A
  // completed run has its counts filled in: 12 points in 3 ended rows give 4 columns. A stopped
  // run keeps the shape it began with, and null where that was unknown.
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
  AppendFigures(out, field.Figures());

  out += ",\"temperature\":" + TemperatureJson(temperature_->Figures());

  out += ",\"regions\":[";
  for (std::size_t i = 0; i < field.Regions().size(); ++i) {
    if (i > 0) out += ',';
    out += RegionJson(field.Regions()[i], request_.Tolerances);
  }
  out += "]}";
  return out;
}

// Returns what kept the report from being written, empty when nothing did. Failed tolerances are
// no such cause: they are added to failedTolerances_, and a second call would add them again.
std::vector<std::string> ScanReport::Finish(RunOutcome outcome) {
  WaitForDigests();
  std::vector<std::string> causes;
  // A run that never reached its records may have been refused for the report's path
  // itself: nothing is written then.
  if (!field_->Begun() && outcome != RunOutcome::Completed) return causes;
  const std::string& path = request_.Path;
  const std::string shownPath = path == "-"    ? "standard output"
                                : path.empty() ? "the report"
                                               : path;
  // Only a completed run is held to this, as a stopped one may not have reached the region yet.
  // All empty regions are gathered before returning, so that one run names them all.
  if (outcome == RunOutcome::Completed) {
    for (const RegionFigures& region : field_->Regions()) {
      if (region.Points() == 0) {
        causes.push_back(shownPath + ": region " + region.Shape().Name + " (" +
                         region.Shape().Description() + ") holds no grid point of the scan");
      }
    }
    if (!causes.empty()) return causes;
  }
  for (const Tolerance& tolerance : request_.Tolerances) {
    for (const RegionFigures& region : field_->Regions()) {
      if (tolerance.Region != region.Shape().Name) continue;
      const std::optional<double> ppm = region.Homogeneity(tolerance.Definition);
      // What passes is skipped. With 12.5 ppm against a tolerance of 10 the line starts "region
      // bore: 12.5 ppm by" and ends "over the tolerance of 10 ppm".
      if (ppm && std::fabs(*ppm) <= tolerance.Ppm) continue;
      std::string line = "region " + tolerance.Region + ": ";
      // A mean (or a centre) of zero leaves the ratio infinite or undefined: no ppm to give.
      if (ppm && std::isfinite(*ppm)) {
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
  // Without a path no report is written, but the tolerances above have been judged all the same.
  if (path.empty()) return causes;
  const std::string text = Json(outcome) + "\n";
  try {
    if (path == "-") {
      // Held over both the write and the flush, so that no other report's text falls between them.
      // The flush brings out a failure that buffering would otherwise hide until later.
      const std::lock_guard lock(StandardOutputLock);
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
          std::fflush(stdout) != 0) {
        throw UnexpectedFailure("standard output: cannot write the report");
      }
    } else {
      // The file is normally open since the run began its records. A run that completed without
      // beginning any has not opened it, so that is done here, unless an earlier attempt has
      // already failed.
      if (!reportFile_.IsOpen() && reportFileFailure_.empty()) EmptyReportFile();
      // Thrown so that a failure to open, now or at the start of the records, joins the causes by
      // the same way as a failed write.
      if (!reportFileFailure_.empty()) throw UnexpectedFailure(reportFileFailure_);
      reportFile_.Write(text.data(), text.size());
      reportFile_.Close();
    }
  } catch (const UnexpectedFailure& failure) {
    causes.push_back(failure.what());
  }
  return causes;
}

}  // namespace qtx
