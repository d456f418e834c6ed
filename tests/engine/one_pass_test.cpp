// A run takes shortcuts only where they give what two full passes give: the same outcome,
// the same messages and causes, and the same bytes in each matrix, also after every kind of
// failure. Each case runs both ways on the same files and compares.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "test_support.h"
#include "transform_run.h"

namespace qtx {
namespace {

using testing::ReadFile;
using testing::RecordingHost;
using testing::RunAndRead;
using testing::ScanBuilder;
using testing::TempDir;
using testing::WriteFile;

struct ScanCase {
  std::string Name;
  std::function<void(ScanBuilder& source, ScanBuilder& background)> Change;
  std::string TextAfter;  // bytes after the footer, as a scanner or an editor may leave them
};

void PrintTo(const ScanCase& entry, std::ostream* out) { *out << entry.Name; }

class Shortcuts : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Shortcuts, GiveWhatTwoPassesGive) {
  ScanBuilder source = ScanBuilder::Grid(3, 4);
  ScanBuilder background = ScanBuilder::Background(3, 4);
  GetParam().Change(source, background);

  TempDir dir;
  for (const testing::RunMode& mode : testing::EveryRunMode) {
    SCOPED_TRACE(::testing::Message() << mode);
    TransformSettings settings = testing::SettingsIn(dir);
    WriteFile(settings.SourcePath, source.Build() + GetParam().TextAfter);
    WriteFile(settings.BackgroundPath, background.Build() + GetParam().TextAfter);
    testing::Apply(mode, settings);
    RunOptions twoPasses;
    twoPasses.Strategy.AlwaysTwoPasses = true;
    EXPECT_EQ(RunAndRead(settings, {}), RunAndRead(settings, twoPasses));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Shortcuts,
    ::testing::Values(
        ScanCase{"AValidScan", [](ScanBuilder&, ScanBuilder&) {}, ""},
        ScanCase{"WrongFormatTag", [](ScanBuilder& s, ScanBuilder&) { s.HeaderField(1) = "QTY"; },
                 ""},
        ScanCase{"NoStartFlag", [](ScanBuilder& s, ScanBuilder&) { s.HeaderField(26) = "GO"; }, ""},
        ScanCase{"OneRecordMore",
                 [](ScanBuilder& s, ScanBuilder&) { s.Records.push_back(s.Records.back()); }, ""},
        ScanCase{"OneRecordFewer", [](ScanBuilder& s, ScanBuilder&) { s.Records.pop_back(); }, ""},
        ScanCase{"TwoRecordsFewer", [](ScanBuilder& s, ScanBuilder&) { s.Records.resize(10); }, ""},
        ScanCase{"FooterCutShort", [](ScanBuilder& s, ScanBuilder&) { s.Trailer.resize(5); }, ""},
        ScanCase{"TextFieldValue",
                 [](ScanBuilder& s, ScanBuilder&) { s.Records[5][3] = "\"n/a\""; }, ""},
        ScanCase{"EmptyFieldValue", [](ScanBuilder& s, ScanBuilder&) { s.Records[7][3] = ""; }, ""},
        ScanCase{"NoRows",
                 [](ScanBuilder& s, ScanBuilder& b) {
                   s.HeaderField(21) = b.HeaderField(21) = "-1";
                   s.Records.clear();
                   b.Records.clear();
                 },
                 ""},
        ScanCase{"NoColumns",
                 [](ScanBuilder& s, ScanBuilder& b) {
                   s.HeaderField(22) = b.HeaderField(22) = "-1";
                   s.Records.resize(3);
                   b.Records.resize(3);
                 },
                 ""},
        ScanCase{"HighestFieldZero",
                 [](ScanBuilder& s, ScanBuilder& b) {
                   s.FooterValue(2) = "0.5";  // less the background's 0.5: no normalising
                   b.FooterValue(2) = "0.5";
                 },
                 ""},
        ScanCase{"HighestFieldText",
                 [](ScanBuilder& s, ScanBuilder&) { s.FooterValue(2) = "\"high\""; }, ""},
        ScanCase{"HighestFieldTiny",
                 [](ScanBuilder& s, ScanBuilder&) { s.FooterValue(2) = "1e-320"; }, ""},
        ScanCase{"HighestFieldSpelledOtherwise",
                 [](ScanBuilder& s, ScanBuilder&) { s.FooterValue(2) = " 99.000e0 "; }, ""},
        ScanCase{"BackgroundOfAnotherStep",
                 [](ScanBuilder&, ScanBuilder& b) { b.HeaderField(17) = "2"; }, ""},
        ScanCase{"BackgroundOneRecordFewer",
                 [](ScanBuilder&, ScanBuilder& b) { b.Records.pop_back(); }, ""},
        ScanCase{"BackgroundHighestFieldText",
                 [](ScanBuilder&, ScanBuilder& b) { b.FooterValue(2) = "\"low\""; }, ""},
        ScanCase{"QuotedFooter",
                 [](ScanBuilder& s, ScanBuilder&) {
                   s.FooterValue(1) = "\"a, \"\"b\"\"\"";
                   s.FooterValue(7) = "\"END\"";
                 },
                 ""},
        // Bytes after the footer are not read; a tail that is not only blanks is not trusted.
        ScanCase{"BlankLinesAfterTheFooter", [](ScanBuilder&, ScanBuilder&) {}, "\r\n\r\n  \t\r\n"},
        ScanCase{"NotesAfterTheFooter", [](ScanBuilder&, ScanBuilder&) {}, "notes: 5 mT\r\n"},
        ScanCase{"ACommaAfterTheFooter", [](ScanBuilder&, ScanBuilder&) {}, ","},
        // What looks like an end flag and a footer, inside the last text of the real footer.
        ScanCase{"AFooterInsideTheFooter",
                 [](ScanBuilder& s, ScanBuilder&) {
                   s.FooterValue(7) = "\"\r\nEND,1,2,3,4,5,6,7\r\n\"";
                 },
                 ""},
        ScanCase{"AFooterAfterTheFooter", [](ScanBuilder&, ScanBuilder&) {},
                 "END,0.5,7,50,300,301,912,441\r\n"}),
    [](const auto& info) { return info.param.Name; });

// A host that rewrites the scan's footer while the run reads the records, after the run may
// have read the scan's tail: the same size, another highest field value.
class FooterChangingHost : public RecordingHost {
 public:
  FooterChangingHost(std::string path, std::string newVersion)
      : path_(std::move(path)), newVersion_(std::move(newVersion)) {}
  bool ReportProgress(const RunProgress&) override {
    if (!changed_) WriteFile(path_, newVersion_);
    changed_ = true;
    return true;
  }

 private:
  std::string path_;
  std::string newVersion_;
  bool changed_ = false;
};

TEST(Shortcuts, AFooterChangedDuringTheRunIsNeverUsedForTheOtherVersion) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  settings.NormaliseField = true;
  const ScanBuilder scan = ScanBuilder::Grid(30, 30);
  ScanBuilder changed = scan;
  changed.FooterValue(2) = "33";
  WriteFile(settings.SourcePath, scan.Build());

  FooterChangingHost host(settings.SourcePath, changed.Build());
  RunOptions options;
  options.Progress.StepBytes = 1;
  options.Progress.Interval = std::chrono::steady_clock::duration::zero();
  const RunOutcome outcome = TransformRun(options).Run(settings, host);
  const std::string fields = ReadFile(settings.FieldMatrixPath);

  // Whatever the run reports, a completed run holds the matrix of the version now on disk.
  RunOptions twoPasses;
  twoPasses.Strategy.AlwaysTwoPasses = true;
  const testing::RunResult again = RunAndRead(settings, twoPasses);
  ASSERT_EQ(again.Outcome, RunOutcome::Completed);
  if (outcome == RunOutcome::Completed) {
    EXPECT_EQ(fields, again.FieldMatrix);
  } else {
    EXPECT_EQ(host.Messages().front(), testing::SorryMessage);
  }
}

}  // namespace
}  // namespace qtx
