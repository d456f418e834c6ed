#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "field_figures.h"
#include "report_sinks.h"
#include "matrix_sink.h"
#include "run_host.h"
#include "system_file.h"
#include "transform_run.h"
#include "transform_settings.h"

namespace qtx {

// A region's homogeneity held to a bound: the region passes when its homogeneity under
// `Definition` is known and at most `Ppm` parts per million in size.
struct Tolerance {
  std::string Region;
  HomogeneityDefinition Definition = HomogeneityDefinition::OverMean;
  double Ppm = 0;
};

// "NAME:PPM" or "NAME:DEF:PPM", DEF one of mean, sum, centre, rms (NameOf); without DEF the
// bound is on (max-min)/mean. Nothing when the text is none of these or PPM is negative.
std::optional<Tolerance> ParseTolerance(std::string_view text);

// What a report is to say besides the run's own figures.
struct ReportRequest {
  std::string Path;  // "-": one line on standard output; empty: written nowhere (Json)
  std::vector<Region> Regions;
  std::vector<Tolerance> Tolerances;  // each naming one of Regions
  std::string Program;
  std::string Version;
  std::vector<std::string> Arguments;  // the command line, as typed
};

// The field-quality report of one run, as JSON: the grid, the field's figures after the
// run's corrections, the temperature's figures and drift, each region's figures and
// homogeneity, and where the figures come from (the scans' SHA-256, the program, its
// arguments, the time). Its two sinks take the field and the temperature matrices as they
// are written; the report describes the last pass begun, and of a run that did not
// complete, the points read before it stopped and where that was.
class ScanReport {
 public:
  ScanReport(TransformSettings settings, ReportRequest request);
  ~ScanReport();
  ScanReport(const ScanReport&) = delete;
  ScanReport& operator=(const ScanReport&) = delete;

  void AddSinksTo(RunOptions& options);
  // Writes the report of a run that began its record step, or that completed; returns the
  // cause of each failure ("PATH: cannot write: REASON"), none when it was written. A
  // completed run with a region that holds no grid point has no report, and that region
  // is named in the cause.
  std::vector<std::string> Finish(RunOutcome outcome);
  // After Finish: whether every region held to a tolerance passed, and a line for each
  // region that did not ("region NAME: 1234 ppm by (max-min)/mean, over the tolerance of
  // 100 ppm").
  bool TolerancesPassed() const { return failedTolerances_.empty(); }
  const std::vector<std::string>& FailedTolerances() const { return failedTolerances_; }

  // The report's text, one line of JSON without its line end.
  std::string Json(RunOutcome outcome) const;

 private:
  void StartHashing();
  void WaitForDigests();
  void EmptyReportFile();

  TransformSettings settings_;
  ReportRequest request_;
  std::unique_ptr<FieldFiguresSink> field_;
  std::unique_ptr<TemperatureFiguresSink> temperature_;
  // The scans' digests are taken on threads of their own while the run reads them: the
  // source's and the background's.
  std::thread hashing_[2];
  std::string sourceDigest_, backgroundDigest_;
  std::string sourceDigestFailure_, backgroundDigestFailure_;
  std::vector<std::string> failedTolerances_;
  // The report's file, emptied when the run begins its records and written when it is done.
  SystemFile reportFile_;
  std::string reportFileFailure_;  // the cause, when it could not be opened or emptied
};

// The parts of a report that the viewer's report of a region shares, each one JSON object:
// the temperatures' figures and drift, and a region's figures, homogeneity and tolerance.
std::string TemperatureJson(const TemperatureFigures& temperature);
std::string RegionJson(const RegionFigures& region, const std::vector<Tolerance>& tolerances);

// The time now in UTC as ISO 8601, to the second: 2026-12-24T12:00:00Z.
std::string UtcTimeNow();

}  // namespace qtx
