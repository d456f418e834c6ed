// The field-quality report of a run, read back with Python's json module, and the exit
// status of a run held to tolerances.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failures.h"
#include "python_check.h"
#include "scan_report.h"
#include "system_file.h"
#include "transform_run.h"
#include "test_support.h"

namespace qtx {
namespace {

using testing::CliResult;
using testing::ReadFile;
using testing::ScanBuilder;
using testing::TempDir;
using testing::WriteFile;

// A 5 x 4 scan from (-1, 2) in steps of 0.5, field r*10+c+0.5 but for a peak of 900 at row
// 2, column 1 and a low of -7 at row 3, column 3; one empty field and one text.
ScanBuilder ReportScan() {
  ScanBuilder scan = ScanBuilder::Grid(5, 4);
  const std::pair<int, std::string> header[] = {
      {17, "0.5"}, {18, "-1"}, {19, "2"}, {21, "1"}, {22, "3.5"}};
  for (const auto& [position, text] : header) scan.HeaderField(position) = text;
  const std::pair<std::size_t, std::string> fields[] = {
      {2 * 4 + 1, "900"}, {3 * 4 + 3, "-7"}, {0 * 4 + 2, ""}, {4 * 4 + 0, "\"n/a\""}};
  for (const auto& [record, text] : fields) scan.Records[record][3] = text;
  return scan;
}

// Checks the report against what the test knows of the scan and its run; argv: the report,
// the scan, then the points read and the row and column the run stopped at (-1: completed).
constexpr const char* CheckReport = R"(
import json, re, subprocess, sys, os
report_path, scan, points, stop_row, stop_column = sys.argv[1:6]
lines = open(report_path, encoding='utf-8').read().split('\n')
assert len(lines) == 2 and lines[1] == '', lines
report = json.loads(lines[0])
digest = subprocess.run(['sha256sum', scan], capture_output=True, text=True).stdout.split()[0]
assert report['source_sha256'] == digest, (report['source_sha256'], digest)
assert report['source_scan'] == os.path.abspath(scan)
assert report['program'] == 'qtx2matrix-cli' and report['version']
assert re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ', report['time']), report['time']
assert report['grid'] == {'rows': 5, 'columns': 4, 'x_start': -1, 'y_start': 2,
                          'scan_step': 0.5, 'position_units': 'scan', 'field_units': 'mT'}
assert report['points_read'] == int(points), report['points_read']
field = report['field']
if int(stop_row) < 0:
    assert report['outcome'] == 'completed' and report['stopped_at'] is None
    assert (field['points'], field['empty_points'], field['text_points']) == (18, 1, 1), field
else:
    assert report['outcome'] == 'corrupted', report['outcome']
    stop = report['stopped_at']
    assert (stop['row'], stop['column']) == (int(stop_row), int(stop_column)), stop
    assert (stop['x'], stop['y']) == (-1 + 0.5 * int(stop_row), 2 + 0.5 * int(stop_column)), stop
    assert field['points'] + field['empty_points'] + field['text_points'] == int(points), field
assert field['max'] == {'value': 900, 'x': 0, 'y': 2.5, 'row': 2, 'column': 1}, field['max']
# The low at row 3, column 3 lies beyond where a corrupted run stops.
low = ({'value': -7, 'x': 0.5, 'y': 3.5, 'row': 3, 'column': 3} if int(stop_row) < 0 else
       {'value': 0.5, 'x': -1, 'y': 2, 'row': 0, 'column': 0})
assert field['min'] == low, field['min']
assert field['peak_to_peak'] == 900 - low['value']
temperature = report['temperature']
assert temperature['points'] == int(points) and temperature['min'] == 300, temperature
region = report['regions'][0]
assert region['name'] == 'core' and region['shape'] == 'rect:-1,2,0,3', region
formulas = [entry['formula'] for entry in region['homogeneity_ppm']]
assert formulas == ['(max-min)/mean', '(max-min)/(max+min)', 'max|B-B(centre)|/B(centre)',
                    'rms(B-mean)/mean'], formulas
print('matches')
)";

class ScanReports : public ::testing::Test {
 protected:
  CliResult RunCli(const std::vector<std::string>& arguments) {
    return testing::RunCli(arguments, dir);
  }
  TempDir dir;
};

// The report of the whole scan, and of one whose file ends after the second point of row 3,
// which covers the points read and says where it stopped.
TEST_F(ScanReports, GiveTheFieldsExtremesWhereTheyLieTheScansDigestAndWhereTheRunStopped) {
  struct Case {
    const char* Name;
    std::size_t Records;  // of the report scan's 20, the rest and the trailer cut off
    int ExitStatus;
    const char* Points;
    const char* StopRow;  // -1: completed
    const char* StopColumn;
  };
  const Case cases[] = {{"whole", 20, 0, "20", "-1", "-1"},
                        {"corrupted", 3 * 4 + 2, 1, "14", "3", "2"}};
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.Name);
    ScanBuilder scan = ReportScan();
    if (entry.Records < scan.Records.size()) {
      scan.Records.resize(entry.Records);
      scan.Trailer.clear();
    }
    const std::string path = dir.Path(std::string(entry.Name) + ".QTX");
    WriteFile(path, scan.Build());
    const CliResult result = RunCli({"--report", "--region", "core=rect:-1,2,0,3", path});
    ASSERT_EQ(result.ExitStatus, entry.ExitStatus) << result.Errors;
    if (entry.ExitStatus != 0) {
      EXPECT_NE(result.Errors.find("The transformation has been corrupted!"), std::string::npos);
    }
  }
  QTX_SKIP_THE_PYTHON_CHECK();
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.Name);
    const std::string scan = dir.Path(std::string(entry.Name) + ".QTX");
    const testing::PythonResult check = testing::RunPython(
        CheckReport,
        {dir.Path(std::string(entry.Name) + ".QTF.report.json"), scan, entry.Points,
         entry.StopRow, entry.StopColumn},
        dir);
    EXPECT_EQ(check.ExitStatus, 0) << check.Output;
    EXPECT_EQ(check.Output, "matches\n");
  }
}

// The regions of the report scan: its field grows by 10 a row, so a row's (max-min)/mean is
// small and a column's large.
TEST_F(ScanReports, ExitWithThreeWhenARegionIsOverItsToleranceAndNameIt) {
  ScanBuilder scan = ScanBuilder::Grid(5, 4);
  WriteFile(dir.Path("Field1.QTX"), scan.Build());
  struct Case {
    std::vector<std::string> Tolerances;
    int ExitStatus;
    std::string Warning;  // a line of standard error, or nothing
    std::vector<std::string> Options = {};
  } cases[] = {
      // row 4: 40.5..43.5, mean 42: 3/42 = 71428.57... ppm
      {{"row:80000"}, 0, ""},
      {{"row:mean:71000", "column:sum:1e9"}, 3, "warning: region row: 71428.5714285714"},
      {{"row:mean:71000"}, 3, " ppm by (max-min)/mean, over the tolerance of 71000 ppm\n"},
      {{"row:centre:1e9", "column:rms:1"}, 3, "warning: region column: "},
      // 42 removed from row 4, its mean is 0: a ratio to it is no number of ppm.
      {{"row:mean:1"}, 3,
       "warning: region row: no homogeneity by (max-min)/mean, over the tolerance of 1 ppm\n",
       {"-c", "42"}},
      {{"row:rms:1"}, 3, "warning: region row: no homogeneity by rms(B-mean)/mean", {"-c", "42"}},
  };
  for (const Case& entry : cases) {
    std::vector<std::string> arguments = entry.Options;
    for (const char* argument : {"--region", "row=rect:4,0,4,3", "--region", "column=circle:0,1,9"}) {
      arguments.push_back(argument);
    }
    arguments.push_back(std::string("--report=") + dir.Path("report.json"));
    for (const std::string& tolerance : entry.Tolerances) {
      arguments.push_back("--tolerance");
      arguments.push_back(tolerance);
    }
    arguments.push_back(dir.Path("Field1.QTX"));
    const CliResult result = RunCli(arguments);
    SCOPED_TRACE(result.Errors);
    EXPECT_EQ(result.ExitStatus, entry.ExitStatus);
    if (entry.Warning.empty()) {
      EXPECT_EQ(result.Errors, "info: The transformation has been completed!\n");
    } else {
      EXPECT_NE(result.Errors.find(entry.Warning), std::string::npos);
    }
    EXPECT_NE(ReadFile(dir.Path("report.json")).find("\"tolerance\":"), std::string::npos);
  }
}

// The report file of an earlier run does not stay as if it were this run's.
TEST_F(ScanReports, RefuseARegionWithoutAGridPointAndNameIt) {
  WriteFile(dir.Path("Field1.QTX"), ScanBuilder::Grid(5, 4).Build());
  WriteFile(dir.Path("Field1.QTF.report.json"), "{\"outcome\":\"completed\"}\n");
  const CliResult result =
      RunCli({"--report", "--region", "far=circle:10,10,0.5", dir.Path("Field1.QTX")});
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_NE(result.Errors.find("region far (circle:10,10,0.5) holds no grid point"),
            std::string::npos)
      << result.Errors;
  EXPECT_NE(result.Errors.find("warning: The report has not been saved!"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.Path("Field1.QTF.report.json")), "");
}

TEST_F(ScanReports, GoToStandardOutputAsOneWholeLineAScanSideBySide) {
  std::vector<std::string> arguments = {"-j", "4", "--report=-"};
  for (int scan = 0; scan < 6; ++scan) {
    const std::string path = dir.Path("Scan" + std::to_string(scan) + ".QTX");
    WriteFile(path, ScanBuilder::Grid(40 + scan, 30).Build());
    arguments.push_back(path);
  }
  const CliResult result = RunCli(arguments);
  ASSERT_EQ(result.ExitStatus, 0) << result.Errors;
  WriteFile(dir.Path("out"), result.Output);
  QTX_SKIP_THE_PYTHON_CHECK();
  const testing::PythonResult reread = testing::RunPython(R"(
import json, sys
reports = [json.loads(line) for line in open(sys.argv[1]).read().splitlines()]
assert sorted(report['grid']['rows'] for report in reports) == list(range(40, 46)), reports
print('whole')
)",
                                                          {dir.Path("out")}, dir);
  EXPECT_EQ(reread.ExitStatus, 0) << reread.Output;
  EXPECT_EQ(reread.Output, "whole\n");
}

TEST_F(ScanReports, AreRefusedOverAFileTheRunReads) {
  WriteFile(dir.Path("Field1.QTX"), ScanBuilder::Grid(5, 4).Build());
  const std::string before = ReadFile(dir.Path("Field1.QTX"));
  const CliResult result =
      RunCli({std::string("--report=") + dir.Path("./Field1.QTX"), dir.Path("Field1.QTX")});
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_NE(result.Errors.find("is the same file as"), std::string::npos) << result.Errors;
  EXPECT_EQ(ReadFile(dir.Path("Field1.QTX")), before);
}

// A run with a report and the given options, and its report but for the time it was made.
struct ReportedRun {
  RunOutcome Outcome;
  std::vector<std::string> Causes;  // of the report, from Finish
  std::string Json;
};
ReportedRun RunWithReport(const TransformSettings& settings, const ReportRequest& request,
                          RunOptions options) {
  ScanReport report(settings, request);
  report.AddSinksTo(options);
  testing::RecordingHost host;
  const RunOutcome outcome = TransformRun(options).Run(settings, host);
  std::vector<std::string> causes = report.Finish(outcome);
  std::string json = report.Json(outcome);
  const std::size_t time = json.find("\"time\":");
  json.erase(time, json.find(',', time) - time);
  return {outcome, std::move(causes), std::move(json)};
}

// The grid of a scan whose axes have more than 2^20 points, which are counted along the
// records: the counts of a run that has read them all, and none for one that stopped first.
TEST(ScanReportGrid, OfAxesCountedAlongTheRecordsIsTheCountedGrid) {
  constexpr int Counted = (1 << 20) + 1;
  const struct Case {
    const char* Name;
    int Rows, Columns;
    bool CutShort;
    RunOutcome Outcome;
    std::string Grid;
  } cases[] = {
      {"rows", Counted, 1, false, RunOutcome::Completed, "\"rows\":1048577,\"columns\":1,"},
      {"columns", 2, Counted, false, RunOutcome::Completed, "\"rows\":2,\"columns\":1048577,"},
      {"rows cut short", Counted, 1, true, RunOutcome::Corrupted, "\"rows\":null,\"columns\":1,"},
      // No row to count the Y positions along.
      {"no rows", 0, Counted, false, RunOutcome::Completed, "\"rows\":0,\"columns\":null,"},
  };
  TempDir dir;
  const TransformSettings settings = testing::SettingsIn(dir);
  RunOptions options;
  options.MatrixFiles = false;
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.Name);
    testing::WriteGridScan(settings.SourcePath, entry.Rows, entry.Columns);
    if (entry.CutShort) {
      const std::string whole = ReadFile(settings.SourcePath);
      WriteFile(settings.SourcePath, whole.substr(0, whole.size() * 3 / 4));
    }
    const ReportedRun run = RunWithReport(settings, ReportRequest(), options);
    ASSERT_EQ(run.Outcome, entry.Outcome);
    EXPECT_NE(run.Json.find("\"grid\":{" + entry.Grid), std::string::npos) << run.Json;
  }
}

// The source's and the background's digests, which are taken side by side, each of its own
// scan, as sha256sum gives them.
TEST(ScanReportDigests, AreEachScansOwn) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  settings.BackgroundMode = BackgroundMode::BackgroundFile;
  WriteFile(settings.SourcePath, ScanBuilder::Grid(30, 20).Build());
  ScanBuilder background = ScanBuilder::Grid(30, 20);
  for (auto& record : background.Records) record[3] = "0.25";
  WriteFile(settings.BackgroundPath, background.Build());
  RunOptions options;
  options.MatrixFiles = false;
  const ReportedRun run = RunWithReport(settings, ReportRequest(), options);
  ASSERT_EQ(run.Outcome, RunOutcome::Completed);
  QTX_SKIP_THE_PYTHON_CHECK();
  WriteFile(dir.Path("report.json"), run.Json);
  const testing::PythonResult check = testing::RunPython(
      R"py(
import re, subprocess, sys
report = open(sys.argv[1]).read()  # less its time
def sha256sum(path):
    return subprocess.run(['sha256sum', path], capture_output=True, text=True).stdout.split()[0]
for key, path in (('source', sys.argv[2]), ('background', sys.argv[3])):
    digest = re.search('"%s_sha256":"([0-9a-f]{64})"' % key, report)
    assert digest and digest.group(1) == sha256sum(path), (key, report)
print('both')
)py",
      {dir.Path("report.json"), settings.SourcePath, settings.BackgroundPath}, dir);
  EXPECT_EQ(check.ExitStatus, 0) << check.Output;
  EXPECT_EQ(check.Output, "both\n");
}

// The report's figures are summed in blocks of points that the threads converting the
// records compute, and are the same to the last bit as when every point is read in turn,
// wherever the chunks end and whatever the number of threads: for a scan whose rows hold
// blocks of 64, 64 and 22 points, whose values span orders of magnitude, so that how they
// are grouped shows in the last digits of every sum, with points that the chunks leave to
// reading in turn, whole and cut short, with its field compensated for the temperature, and
// with a background whose lines are longer than the scan's, so that they cut the chunks.
TEST(ScanReportFigures, AreTheSameWhateverTheThreadsAndWhereTheChunksEnd) {
  ScanBuilder scan = ScanBuilder::Grid(9, 150);
  for (std::size_t i = 0; i < scan.Records.size(); ++i) {
    char digits[32];
    const double mantissa = 1 + static_cast<double>((i * 7919) % 1009) / 1009;
    std::snprintf(digits, sizeof digits, "%.17g",
                  std::pow(1.37, static_cast<double>((i * 13) % 41)) * mantissa);
    scan.Records[i][3] = digits;
    std::snprintf(digits, sizeof digits, "%.17g",
                  300 + static_cast<double>(i) / 3e3 + mantissa * std::pow(1.37, i % 23) / 1e3);
    scan.Records[i][4] = digits;
  }
  // Chunks stop at the first of these, and the rest is read in turn.
  scan.Records[1100][3] = "";
  scan.Records[1200][3] = "\"n/a\"";
  scan.Records[1251][4] = " " + scan.Records[1251][4];
  const std::string whole = scan.Build();
  const std::string cutShort = whole.substr(0, whole.size() * 3 / 4);
  ScanBuilder background = ScanBuilder::Grid(9, 150);
  for (std::size_t i = 0; i < background.Records.size(); ++i) {
    background.Records[i][3] = std::to_string(static_cast<double>(i % 17) / 7);
    background.Records[i][4] = std::string(40 + i % 50, '3');
  }

  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.BackgroundPath, background.Build());
  ReportRequest request;
  request.Regions = {*ParseRegion("circle:4,75,3.5", "core"), *ParseRegion("rect:1,10,7,140", "wide")};
  const auto reportOf = [&](const RunStrategy& strategy, unsigned threads) {
    RunOptions options;
    options.MatrixFiles = false;
    options.Threads = threads;
    options.Strategy = strategy;
    ReportedRun run = RunWithReport(settings, request, options);
    EXPECT_TRUE(run.Causes.empty());
    return run.Json;
  };
  for (const std::string* bytes : {&whole, &cutShort}) {
    WriteFile(settings.SourcePath, *bytes);
    for (const std::optional<double> coefficient : {std::optional<double>(), std::optional(-0.12)}) {
      settings.TemperatureCoefficient = coefficient;
      settings.NormaliseField = coefficient.has_value();
      for (const BackgroundMode mode : {BackgroundMode::None, BackgroundMode::BackgroundFile}) {
        settings.BackgroundMode = mode;
        RunStrategy inTurn;
        inTurn.RecordsInTurn = true;
        const std::string reference = reportOf(inTurn, 1);
        ASSERT_NE(reference.find("\"points\":"), std::string::npos) << reference;
        for (const std::size_t chunkBytes : {std::size_t{0}, std::size_t{700}, std::size_t{4099}}) {
          for (const unsigned threads : {1u, 3u, 8u}) {
            RunStrategy chunks;
            chunks.ChunkBytes = chunkBytes;
            EXPECT_EQ(reportOf(chunks, threads), reference)
                << chunkBytes << " bytes, " << threads << " threads, " << BackgroundModeName(mode);
          }
        }
      }
    }
  }
}

// A run stopped by a matrix that fails to be written, in the middle of a chunk, or by a sink
// that fails at a value, reports the points that reading in turn reports: those before the
// failure, however the threads summed them.
TEST(ScanReportFigures, OfARunThatFailsAreThoseOfReadingInTurn) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.SourcePath, ScanBuilder::Grid(120, 100).Build());  // a few 64 KiB blocks
  struct FailingSink final : MatrixSink {
    void Begin(const MatrixShape&) override { values = 0; }
    void Value(const FieldValue&, std::string_view) override {
      if (++values == 7001) throw UnexpectedFailure("the sink fails");
    }
    void EndRow() override {}
    void Close() override {}
    unsigned values = 0;
  };
  for (const bool sinkFails : {false, true}) {
    const auto reportOf = [&](const RunStrategy& strategy, unsigned threads) {
      std::optional<FileFaultForTesting> fault;
      if (!sinkFails) {
        fault.emplace(settings.FieldMatrixPath, FileFaultForTesting::Operation::Write, 1, ENOSPC);
      }
      FailingSink failing;
      RunOptions options;
      options.Threads = threads;
      options.Strategy = strategy;
      options.Strategy.AlwaysTwoPasses = true;
      if (sinkFails) options.TemperatureSinks.push_back(&failing);
      ReportedRun run = RunWithReport(settings, ReportRequest(), options);
      EXPECT_NE(run.Outcome, RunOutcome::Completed);
      return run.Json;
    };
    RunStrategy inTurn;
    inTurn.RecordsInTurn = true;
    const std::string reference = reportOf(inTurn, 1);
    ASSERT_EQ(reference.find("\"points\":12000"), std::string::npos) << reference;
    for (const std::size_t chunkBytes : {std::size_t{0}, std::size_t{4099}}) {
      RunStrategy chunks;
      chunks.ChunkBytes = chunkBytes;
      EXPECT_EQ(reportOf(chunks, 3), reference) << sinkFails << ", " << chunkBytes << " bytes";
    }
  }
}

}  // namespace
}  // namespace qtx
