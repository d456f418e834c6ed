// A field compensated for its points' temperatures: a magnet whose field follows its
// temperature gives a flat map once compensated, normalised by its highest compensated value.

#include "temperature_compensation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "field_figures.h"
#include "test_support.h"
#include "transform_run.h"

namespace qtx {
namespace {

using testing::ScanBuilder;
using testing::TempDir;

constexpr double FieldAtReference = 812.25;
constexpr double Alpha = -0.12;  // % per K

// Every number of the field matrix, and their figures, as a run writes them.
class FieldValues final : public MatrixSink {
 public:
  void Begin(const MatrixShape&) override {
    values.clear();
    figures = FieldFigures();
  }
  void Value(const FieldValue& value, std::string_view) override {
    if (value.Kind != ValueKind::Number) return;
    values.push_back(value.Number);
    figures.Add(value.Number, {});
  }
  void EndRow() override {}
  void Close() override {}

  std::vector<double> values;
  FieldFigures figures;
};

// A 30 x 20 scan whose temperature rises by 1 K along the scan's order, from 300 K to
// 301 K, and whose field is FieldAtReference at the mean temperature (300.5 K) and follows
// the temperature by Alpha.
ScanBuilder WarmingScan() {
  ScanBuilder scan = ScanBuilder::Grid(30, 20);
  const double last = double(scan.Records.size() - 1);
  for (std::size_t k = 0; k < scan.Records.size(); ++k) {
    const double temperature = 300 + double(k) / last;
    scan.Records[k][4] = testing::WrittenForm(temperature);
    scan.Records[k][3] =
        testing::WrittenForm(FieldAtReference * (1 + Alpha / 100 * (temperature - 300.5)));
  }
  return scan;
}

struct CompensatedRun {
  RunOutcome Outcome;
  std::vector<std::string> Causes;
  FieldValues Field;
};

void RunScan(const TempDir& dir, TransformSettings settings, CompensatedRun& run) {
  testing::WriteFile(settings.SourcePath, WarmingScan().Build());
  RunOptions options;
  options.FieldSinks.push_back(&run.Field);
  testing::RecordingHost host;
  run.Outcome = TransformRun(options).Run(settings, host);
  run.Causes = host.Causes;
  static_cast<void>(dir);
}

double PeakToPeakPpm(const FieldFigures& figures) {
  return figures.PeakToPeak() / figures.Mean() * 1e6;
}

TEST(TemperatureCompensation, FlattensAFieldThatFollowsItsTemperature) {
  TempDir dir;
  const TransformSettings plain = testing::SettingsIn(dir);
  CompensatedRun uncompensated;
  RunScan(dir, plain, uncompensated);
  ASSERT_EQ(uncompensated.Outcome, RunOutcome::Completed);
  EXPECT_NEAR(PeakToPeakPpm(uncompensated.Field.figures), 1200, 1);

  // To the scan's mean temperature by default, and to one given.
  // To 300 K the field is about FieldAtReference at 300 K, to first order in Alpha.
  struct Case {
    std::optional<double> Reference;
    double Expected;  // the mean compensated field
    double Within;    // relative
  } cases[] = {{std::nullopt, FieldAtReference, 1e-9},
               {300.5, FieldAtReference, 1e-9},
               {300, FieldAtReference * (1 + Alpha / 100 * (300 - 300.5)), 1e-6}};
  for (const Case& entry : cases) {
    TransformSettings settings = plain;
    settings.TemperatureCoefficient = Alpha;
    settings.ReferenceTemperature = entry.Reference;
    CompensatedRun compensated;
    RunScan(dir, settings, compensated);
    ASSERT_EQ(compensated.Outcome, RunOutcome::Completed) << compensated.Causes[0];
    EXPECT_LT(PeakToPeakPpm(compensated.Field.figures), 10);
    EXPECT_NEAR(compensated.Field.figures.Mean(), entry.Expected, entry.Expected * entry.Within);
  }
}

TEST(TemperatureCompensation, NormalisesByTheHighestCompensatedValueNotTheFooters) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  settings.TemperatureCoefficient = Alpha;
  settings.ReferenceTemperature = 300;
  CompensatedRun compensated;
  RunScan(dir, settings, compensated);
  settings.NormaliseField = true;
  for (const bool givenReference : {true, false}) {
    if (!givenReference) settings.ReferenceTemperature.reset();
    CompensatedRun normalised;
    RunScan(dir, settings, normalised);
    ASSERT_EQ(normalised.Outcome, RunOutcome::Completed) << normalised.Causes[0];
    ASSERT_EQ(normalised.Field.values.size(), compensated.Field.values.size());
    EXPECT_EQ(*std::max_element(normalised.Field.values.begin(), normalised.Field.values.end()), 1);
    if (!givenReference) continue;
    const double highest = compensated.Field.figures.Highest();
    for (std::size_t i = 0; i < normalised.Field.values.size(); i += 37) {
      EXPECT_EQ(normalised.Field.values[i], compensated.Field.values[i] / highest) << i;
    }
  }
}

TEST(TemperatureCompensation, FailsAtARecordWhoseTemperatureIsNoNumber) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  settings.TemperatureCoefficient = Alpha;
  settings.ReferenceTemperature = 300;
  ScanBuilder scan = WarmingScan();
  scan.Records[45][4] = "\"warm\"";  // on line 47, after the header's
  testing::WriteFile(settings.SourcePath, scan.Build());
  testing::RecordingHost host;
  EXPECT_EQ(TransformRun().Run(settings, host), RunOutcome::Corrupted);
  ASSERT_EQ(host.Causes.size(), 1u);
  EXPECT_NE(host.Causes[0].find("a record's temperature"), std::string::npos) << host.Causes[0];
  EXPECT_NE(host.Causes[0].find("line 47"), std::string::npos) << host.Causes[0];
}

TEST(TemperatureCompensation, MagnetsHaveTheirTypicalCoefficients) {
  EXPECT_EQ(MagnetCoefficient("ndfeb"), -0.12);
  EXPECT_EQ(MagnetCoefficient("smco"), -0.035);
  EXPECT_EQ(MagnetCoefficient("ferrite"), -0.2);
  // As datasheets write them.
  EXPECT_EQ(MagnetCoefficient("NdFeB"), -0.12);
  EXPECT_EQ(MagnetCoefficient("SmCo"), -0.035);
  EXPECT_EQ(MagnetCoefficient("FERRITE"), -0.2);
  EXPECT_FALSE(MagnetCoefficient("alnico"));
  EXPECT_FALSE(MagnetCoefficient("nd fe b"));
}

}  // namespace
}  // namespace qtx
