/*
 * Runs whole conversions on scan files in a temporary directory and checks the outcome, what the
 * host was told and the exact text of the two matrix files. A test alters a small valid scan in
 * memory, the fixture writes it to the source path, and a new TransformRun reads it with the
 * current settings. Failures come in two shapes: a failed check gives its own warning, while an
 * unexpected failure gives the sorry message and a switch-off; both end as Corrupted. The tests
 * also pin how much output is left behind, which depends on how far the reading got.
 */
#include "transform_run.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <clocale>
#include <filesystem>

#include "test_support.h"

namespace qtx {
namespace {

using testing::CompletedMessage;
using testing::CorruptedMessage;
using testing::ReadFile;
using testing::RecordingHost;
using testing::ScanBuilder;
using testing::SorryMessage;
using testing::TempDir;
using testing::WriteFile;

// The 2 x 3 grid of ScanBuilder, as both matrices hold it.
constexpr const char* GridFields = "0.5,1.5,2.5\r\n10.5,11.5,12.5\r\n";
constexpr const char* GridTemperatures = "300,300.1,300.2\r\n301,301.1,301.2\r\n";

// GoogleTest builds a new fixture for each test, so directory, settings, host and grid start
// afresh there. Within one test they persist over repeated runs.
class RunTest : public ::testing::Test {
 protected:
  RunTest() = default;

  // Rewrites the source file on each call, so changes made to the scan since the last run take
  // effect.
  RunOutcome Run(const ScanBuilder& scan) {
    WriteFile(settings.SourcePath, scan.Build());
    return Run();
  }
  // Uses whatever is at the source path already, which lets tests run with a missing or special
  // source. The TransformRun is new each time, but the host keeps collecting events over the runs
  // of a test.
  RunOutcome Run() { return TransformRun().Run(settings, host); }

  // Call before Run. The mode stays set for later runs of the same test, and a second call
  // replaces the background file.
  void UseBackground(const ScanBuilder& background) {
    settings.BackgroundMode = BackgroundMode::BackgroundFile;
    WriteFile(settings.BackgroundPath, background.Build());
  }

  // Reads through the current settings, so a test that passes a changed copy of them to
  // TransformRun does not redirect this.
  std::string Fields() const { return ReadFile(settings.FieldMatrixPath); }
  std::string Temperatures() const { return ReadFile(settings.TemperatureMatrixPath); }
  bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
  // Tells an unexpected failure from a failed check, as only the former switches off. It searches
  // the events of all runs since they were last cleared.
  bool SwitchedOff() const {
    return std::find(host.Events.begin(), host.Events.end(), "switch off") != host.Events.end();
  }
  // Gives the messages of one run stopped by a failed check: the warning comes first, then the
  // closing corrupted message. Messages() leaves out the control events such as "switch off".
  std::vector<std::string> Failed(const std::string& message) const {
    return {"warning: " + message, CorruptedMessage};
  }

  // Must stay declared before settings, whose initialiser takes its paths from this directory;
  // members are initialised in order of declaration.
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  RecordingHost host;
  // Six records, row by row: index 0 to 2 is the first row, 3 to 5 the second. In a record,
  // element 3 is the field value and element 4 the temperature.
  ScanBuilder grid = ScanBuilder::Grid(2, 3);
};

// The full event list fixes the order: both controls go off before the work, and come on again
// only after the completion message.
TEST_F(RunTest, ConvertsAScanAndReportsCompletion) {
  EXPECT_EQ(Run(grid), RunOutcome::Completed);
  EXPECT_EQ(host.Events, (std::vector<std::string>{"transform off", "exit off", CompletedMessage,
                                                   "transform on", "exit on"}));
  EXPECT_EQ(Fields(), GridFields);
  EXPECT_EQ(Temperatures(), GridTemperatures);
}

// The sample makes 21 rows of 21 values: 21 line ends, and 20 commas in each row.
TEST_F(RunTest, ConvertsTheShippedSampleScan) {
  settings.SourcePath = QTX_EXAMPLES_DIR "/Field1.QTX";
  EXPECT_EQ(Run(), RunOutcome::Completed);
  const std::string fields = Fields();
  EXPECT_EQ(std::count(fields.begin(), fields.end(), '\n'), 21);
  EXPECT_EQ(std::count(fields.begin(), fields.end(), ','), 21 * 20);
}

// --- The checks of the source -------------------------------------------------------

struct HeaderCase {
  // Becomes part of the test's name, so it must be unique in its suite and hold only letters,
  // digits and underscores.
  std::string Name;
  std::vector<std::pair<int, std::string>> Fields;  // header position and field as written
  std::string Message;                              // empty: the run completes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the case's name rather than a dump of its bytes.
void PrintTo(const HeaderCase& entry, std::ostream* out) { *out << entry.Name; }

class SourceChecks : public RunTest, public ::testing::WithParamInterface<HeaderCase> {};

// A failed header check stops the run before the first record is written, yet after both matrix
// files have been created. Cases without a message must complete with the normal grid, which shows
// that the changed field is accepted.
TEST_P(SourceChecks, StopWithTheFirstFailedCheckAndLeaveTheMatricesEmpty) {
  for (const auto& [position, field] : GetParam().Fields) grid.HeaderField(position) = field;
  const RunOutcome outcome = Run(grid);
  if (GetParam().Message.empty()) {
    EXPECT_EQ(outcome, RunOutcome::Completed);
    EXPECT_EQ(host.Messages(), std::vector<std::string>{CompletedMessage});
    EXPECT_EQ(Fields(), GridFields);
    return;
  }
  EXPECT_EQ(outcome, RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failed(GetParam().Message));
  EXPECT_FALSE(SwitchedOff());
  EXPECT_EQ(Fields(), "");
  EXPECT_EQ(Temperatures(), "");
  // Existence is checked apart from the contents, to pin that the files are created and left
  // empty.
  EXPECT_TRUE(Exists(settings.FieldMatrixPath) && Exists(settings.TemperatureMatrixPath));
}

const std::string NotQtx = "The source file is not a Magnetic Field file!";
// Also the answer to version 0 and to a version in quotes, not just to higher ones.
const std::string BadVersion = "This file's version is higher than 1.0.0. I can't handle it!";
const std::string Compressed = "This file is compressed with an unknown algorithm!";
// Comes up for a wrong flag and also when the header has one field too many or too few, since the
// flag is looked for at position 26.
const std::string NoStart = "I can't find where field data start in the file!";

// Numbers and text are told apart by how a field is written: version 1.0 passes, while "1" in
// quotes is text and fails. The format tag may go unquoted, but case and blanks inside the quotes
// count. With faults at positions 1, 2 and 6 together, only the first is reported. The last case
// fills positions that the run does not check with odd values and must still complete.
INSTANTIATE_TEST_SUITE_P(
    Header, SourceChecks,
    ::testing::Values(
        HeaderCase{"LowerCaseFormatTag", {{1, "\"qtx\""}}, NotQtx},
        HeaderCase{"UnquotedFormatTag", {{1, "QTX"}}, ""},
        HeaderCase{"NumericFormatTag", {{1, "5"}}, NotQtx},
        HeaderCase{"PaddedFormatTag", {{1, "\" QTX\""}}, NotQtx},
        HeaderCase{"VersionOnePointZero", {{2, "1.0"}}, ""},
        HeaderCase{"VersionZero", {{2, "0"}}, BadVersion},
        HeaderCase{"VersionTwo", {{2, "2"}}, BadVersion},
        HeaderCase{"QuotedVersion", {{2, "\"1\""}}, BadVersion},
        HeaderCase{"Compressed", {{6, "1"}}, Compressed},
        HeaderCase{"EmptyCompression", {{6, ""}}, Compressed},
        HeaderCase{"LowerCaseStartFlag", {{26, "\"start\""}}, NoStart},
        HeaderCase{"OnlyTheFirstFaultIsReported", {{1, "\"QTY\""}, {2, "2"}, {6, "9"}}, NotQtx},
        HeaderCase{"UninterpretedPositionsHoldAnything",
                   {{3, "7"},
                    {4, ""},
                    {5, "x"},
                    {10, "\"a\""},
                    {11, "b"},
                    {12, ""},
                    {13, "-1"},
                    {15, "\"u\""},
                    {16, "\"\""},
                    {24, "1e9"},
                    {25, "\"QTX\""}},
                   ""}),
    [](const auto& info) { return info.param.Name; });

// Fields are found by counting. Removing the tenth moves the start flag to position 25, and
// inserting one there moves it to 27, so position 26 holds something else either way.
TEST_F(RunTest, HeaderWithAFieldTooFewOrTooManyMissesTheStartFlag) {
  ScanBuilder tooFew = grid;
  tooFew.Header.erase(tooFew.Header.begin() + 9);
  EXPECT_EQ(Run(tooFew), RunOutcome::Corrupted);
  ScanBuilder tooMany = grid;
  tooMany.Header.insert(tooMany.Header.begin() + 9, "\"extra\"");
  EXPECT_EQ(Run(tooMany), RunOutcome::Corrupted);
  // The events of both runs are still in the host, hence two warnings and two closing messages.
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{"warning: " + NoStart, CorruptedMessage,
                                                       "warning: " + NoStart, CorruptedMessage}));
}

// --- Records against the grid -------------------------------------------------------

const std::string NoEnd = "I can't find where field data stop in the file!";

// The grid in the header, not the file's length, sets how many records are read. After six records
// the first 9 of the seventh stands where the end flag is expected, when both matrices are already
// complete.
TEST_F(RunTest, MoreRecordsThanTheGridMissTheEndFlagAfterWritingTheFullGrid) {
  grid.Records.push_back({"9", "9", "9", "9", "9"});
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failed(NoEnd));
  EXPECT_EQ(Fields(), GridFields);
  EXPECT_EQ(Temperatures(), GridTemperatures);
}

// Records are taken as five fields each without looking for the end flag. The sixth record
// therefore swallows END and four footer values, and the check for the end flag then meets footer
// value 5.
TEST_F(RunTest, OneRecordFewerReadsTheTrailerAsTheLastRecord) {
  grid.Records.pop_back();
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failed(NoEnd));
  // The last record is END and footer values 1 to 4: its field is footer value 3.
  EXPECT_EQ(Fields(), "0.5,1.5,2.5\r\n10.5,11.5,50\r\n");
  EXPECT_EQ(Temperatures(), "300,300.1,300.2\r\n301,301.1,300\r\n");
}

// The fifth record takes END and footer values 1 to 4, which gives field 50 and temperature 300.
// The sixth finds just footer values 5 to 7 and runs out of data. The comma after 50 is already
// written, so the partial row ends with it.
TEST_F(RunTest, TwoRecordsFewerRunPastTheEndAndKeepWhatWasWritten) {
  grid.Records.resize(4);
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  EXPECT_TRUE(SwitchedOff());
  EXPECT_EQ(Fields(), "0.5,1.5,2.5\r\n10.5,50,");
  EXPECT_EQ(Temperatures(), "300,300.1,300.2\r\n301,300,");
}

// Without a trailer nothing can stand in for the fifth record, so reading fails right after the
// fourth value and its comma.
TEST_F(RunTest, ScanCutShortAmongItsRecordsKeepsWhatWasWritten) {
  grid.Records.resize(4);
  grid.Trailer.clear();
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  EXPECT_EQ(Fields(), "0.5,1.5,2.5\r\n10.5,");
}

// The end flag and footer are still read although there is no record, so the run completes and
// leaves both matrices empty.
TEST_F(RunTest, EmptyGridReadsNoRecordAndWritesNothing) {
  grid.HeaderField(21) = "-1";  // XEnd below XStart: no row
  grid.Records.clear();
  EXPECT_EQ(Run(grid), RunOutcome::Completed);
  EXPECT_EQ(Fields(), "");
  EXPECT_EQ(Temperatures(), "");
}

// An end below the start means no row for X, but for Y it still means one column. With YEnd at -1
// or 0 each of the three rows takes one record and has no comma.
TEST_F(RunTest, NoColumnsOrOneColumnWriteOneValueARow) {
  for (const char* yEnd : {"-1", "0"}) {
    ScanBuilder column = ScanBuilder::Grid(3, 1);
    column.HeaderField(22) = yEnd;
    EXPECT_EQ(Run(column), RunOutcome::Completed) << yEnd;
    EXPECT_EQ(Fields(), "0.5\r\n10.5\r\n20.5\r\n") << yEnd;
    EXPECT_EQ(Temperatures(), "300\r\n301\r\n302\r\n") << yEnd;
  }
}

// Without a correction a value keeps its kind: an empty one leaves nothing between the commas,
// text keeps its quotes and a number is written plain. Records 0 to 2 form the first row, so
// changing the temperature of record 3 affects the start of the second.
TEST_F(RunTest, ValuesAreWrittenInTheirOwnKind) {
  grid.Records[0][3] = "";
  grid.Records[1][3] = "\"n/a\"";
  grid.Records[2][3] = "-0.25";
  grid.Records[3][4] = "";
  grid.Records[5][4] = "\"hot\"";
  EXPECT_EQ(Run(grid), RunOutcome::Completed);
  EXPECT_EQ(Fields(), ",\"n/a\",-0.25\r\n10.5,11.5,12.5\r\n");
  EXPECT_EQ(Temperatures(), "300,300.1,300.2\r\n,301.1,\"hot\"\r\n");
}

struct GridFailureCase {
  std::string Name;
  std::vector<std::pair<int, std::string>> Fields;
  // What the field matrix holds when the run fails; empty if the grid is refused before the first
  // record.
  std::string FieldsWritten;
};

void PrintTo(const GridFailureCase& entry, std::ostream* out) { *out << entry.Name; }

class GridFailures : public RunTest, public ::testing::WithParamInterface<GridFailureCase> {};

// Grid settings that cannot be worked with have no warning of their own. They end like a read
// error, with the sorry message and a switch-off.
TEST_P(GridFailures, EndTheRunAsUnexpectedFailures) {
  for (const auto& [position, field] : GetParam().Fields) grid.HeaderField(position) = field;
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  EXPECT_TRUE(SwitchedOff());
  EXPECT_EQ(Fields(), GetParam().FieldsWritten);
}

// A step of 1e-300 is not zero, but 1 + 1e-300 is still 1 in double arithmetic, so it would never
// advance. In the huge grid the six records all land in the first row, then END and four footer
// values pass for a seventh with field 50, and the eighth runs out of data.
INSTANTIATE_TEST_SUITE_P(
    Header, GridFailures,
    ::testing::Values(
        GridFailureCase{"TextStart", {{18, "\"abc\""}}, ""},
        GridFailureCase{"ZeroStep", {{17, "0"}}, ""}, GridFailureCase{"EmptyStep", {{17, ""}}, ""},
        GridFailureCase{"StepTooSmallToMove", {{17, "1e-300"}, {18, "1"}, {19, "1"}}, ""},
        // A finite count far beyond what the file holds: the first row never ends.
        GridFailureCase{
            "HugeGrid", {{17, "1e-3"}, {21, "1"}, {22, "1e12"}}, "0.5,1.5,2.5,10.5,11.5,12.5,50,"}),
    [](const auto& info) { return info.param.Name; });

// Seven trailer fields are END and six footer values, so the seventh value is missing. The records
// come before the footer and are written by then.
TEST_F(RunTest, TrailerCutShortIsAnUnexpectedFailureWithCompleteMatrices) {
  grid.Trailer.resize(7);
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  EXPECT_EQ(Fields(), GridFields);
}

// The second extra field opens a quote that is never closed, which would show if the reader went
// on past the footer.
TEST_F(RunTest, NothingAfterTheSeventhFooterValueIsRead) {
  grid.Trailer.push_back("\"anything\"");
  grid.Trailer.push_back("\"at all");
  EXPECT_EQ(Run(grid), RunOutcome::Completed);
}

// --- Files that cannot be opened, written or must not be emptied ----------------------

TEST_F(RunTest, MissingSourceTouchesNoMatrix) {
  // The source is opened before either matrix is created, so a wrong path costs no existing
  // output. The empty path must fail in the same way as a name that does not exist.
  for (const std::string& source : {dir.Path("none.QTX"), std::string("")}) {
    settings.SourcePath = source;
    host.Events.clear();
    EXPECT_EQ(Run(), RunOutcome::Corrupted);
    EXPECT_EQ(host.Events,
              (std::vector<std::string>{"transform off", "exit off", SorryMessage, "switch off",
                                        CorruptedMessage, "transform on", "exit on"}));
    EXPECT_FALSE(Exists(settings.FieldMatrixPath) || Exists(settings.TemperatureMatrixPath));
  }
}

// Each source must end with an ordinary failure and not hang: opening a FIFO for reading normally
// waits for a writer, and /dev/zero and /dev/urandom never reach an end.
TEST_F(RunTest, SourceThatIsNoRegularFileFailsAtOnce) {
  std::vector<std::string> sources = {dir.Path(""), testing::NullDevice};
#ifndef _WIN32
  // Windows has no FIFOs and no such devices.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  sources.insert(sources.end(), {dir.Path("fifo"), "/dev/zero", "/dev/urandom"});
#endif
  for (const std::string& source : sources) {
    settings.SourcePath = source;
    EXPECT_EQ(Run(), RunOutcome::Corrupted) << source;
  }
  // The host is not cleared in the loop, so each source adds its two messages.
  EXPECT_EQ(host.Messages().size(), 2 * sources.size());
}

// The field matrix is opened first, so when that fails the temperature matrix is not even created.
TEST_F(RunTest, UnwritableFieldMatrixLeavesTheTemperatureMatrixUntouched) {
  settings.FieldMatrixPath = dir.Path("missing/Field1.QTF");
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  EXPECT_FALSE(Exists(settings.TemperatureMatrixPath));
}

// The reverse case: the field matrix has been opened and emptied by the time the temperature
// matrix fails, so the old text is gone.
TEST_F(RunTest, UnwritableTemperatureMatrixLeavesTheFieldMatrixEmpty) {
  WriteFile(settings.FieldMatrixPath, "old");
  settings.TemperatureMatrixPath = dir.Path("missing/Field1.QTT");
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(Fields(), "");
}

// What counts is whether two paths lead to the same file, not whether their text is equal. A hard
// link, a "./" in the path and a symbolic link must all be recognised before the matrix is opened,
// as opening it for writing would empty the source.
TEST_F(RunTest, MatrixThatIsTheSourceIsRefusedAndTheSourceKept) {
  WriteFile(settings.SourcePath, grid.Build());
  std::filesystem::create_hard_link(settings.SourcePath, dir.Path("hard.QTX"));
  std::vector<std::string> matrices = {settings.SourcePath, dir.Path("hard.QTX"),
                                       dir.Path("./Field1.QTX")};
#ifdef _WIN32
  // Windows' names are the same whatever their case; its C++ library makes no symbolic links.
  matrices.push_back(dir.Path("FIELD1.qtx"));
#else
  std::filesystem::create_symlink(settings.SourcePath, dir.Path("link.QTX"));
  matrices.push_back(dir.Path("link.QTX"));
#endif
  for (const std::string& matrix : matrices) {
    for (const bool asField : {true, false}) {
      // Works on a copy so that just one of the two matrix paths is replaced at a time.
      TransformSettings same = settings;
      (asField ? same.FieldMatrixPath : same.TemperatureMatrixPath) = matrix;
      EXPECT_EQ(TransformRun().Run(same, host), RunOutcome::Corrupted) << matrix;
      EXPECT_EQ(ReadFile(settings.SourcePath), grid.Build()) << matrix;
    }
  }
}

// The old text must survive, so the comparison has to come before the first matrix is opened for
// writing.
TEST_F(RunTest, BothMatricesOnOnePathAreRefusedBeforeEitherIsEmptied) {
  settings.TemperatureMatrixPath = settings.FieldMatrixPath;
  WriteFile(settings.FieldMatrixPath, "old");
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  EXPECT_EQ(Fields(), "old");
}

// /dev/full opens normally and refuses the data. So little output may wait in a buffer until it is
// flushed, so the error can appear as late as then and must still prevent a completed outcome.
TEST_F(RunTest, FullDiskIsReportedAsCorrupted) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that is always full, as /dev/full is";
#endif
  for (const bool asField : {true, false}) {
    TransformSettings full = settings;
    (asField ? full.FieldMatrixPath : full.TemperatureMatrixPath) = "/dev/full";
    WriteFile(settings.SourcePath, grid.Build());
    host.Events.clear();
    EXPECT_EQ(TransformRun().Run(full, host), RunOutcome::Corrupted);
    EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  }
}

TEST_F(RunTest, MatrixThatIsADirectoryIsAnUnexpectedFailure) {
  std::filesystem::create_directory(dir.Path("folder"));
  settings.TemperatureMatrixPath = dir.Path("folder");
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_TRUE(SwitchedOff());
}

// --- Background scans ---------------------------------------------------------------

TEST_F(RunTest, BackgroundIdenticalToTheSourceLeavesZeros) {
  UseBackground(grid);
  settings.NormaliseField = true;  // the highest field value is 0 too: no normalisation
  EXPECT_EQ(Run(grid), RunOutcome::Completed);
  EXPECT_EQ(Fields(), "0,0,0\r\n0,0,0\r\n");
  EXPECT_EQ(Temperatures(), GridTemperatures);
}

// Source and background may be one file, as both are just read. Each keeps its own place in it, so
// every value is subtracted from itself.
TEST_F(RunTest, BackgroundOnTheSourcePathReadsTheSameFileTwice) {
  WriteFile(settings.SourcePath, grid.Build());
  settings.BackgroundMode = BackgroundMode::BackgroundFile;
  settings.BackgroundPath = settings.SourcePath;
  EXPECT_EQ(Run(), RunOutcome::Completed);
  EXPECT_EQ(Fields(), "0,0,0\r\n0,0,0\r\n");
}

// UseBackground is not called, so the path names no file. The background is opened after the
// matrices, which is why they exist and are empty here, unlike with a missing source.
TEST_F(RunTest, MissingBackgroundLeavesBothMatricesEmpty) {
  settings.BackgroundMode = BackgroundMode::BackgroundFile;
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  EXPECT_TRUE(SwitchedOff());
  EXPECT_EQ(Fields(), "");
  EXPECT_EQ(Temperatures(), "");
}

TEST_F(RunTest, BackgroundThatIsAMatrixIsRefusedBeforeAnythingIsEmptied) {
  UseBackground(grid);
  for (const bool asField : {true, false}) {
    TransformSettings same = settings;
    (asField ? same.FieldMatrixPath : same.TemperatureMatrixPath) = settings.BackgroundPath;
    EXPECT_EQ(TransformRun().Run(same, host), RunOutcome::Corrupted);
    EXPECT_EQ(ReadFile(settings.BackgroundPath), grid.Build());
  }
  // A background that does not exist yet and names a matrix is refused once created.
  TransformSettings created = settings;
  created.BackgroundPath = dir.Path("new.QTX");
  created.FieldMatrixPath = created.BackgroundPath;
  EXPECT_EQ(TransformRun().Run(created, host), RunOutcome::Corrupted);
  EXPECT_EQ(host.Causes.size(), 3u);
}

struct BackgroundCase {
  std::string Name;
  int Position;  // header position, or 0 for the end flag
  std::string Field;
  std::string Message;  // empty: the background matches
};

void PrintTo(const BackgroundCase& entry, std::ostream* out) { *out << entry.Name; }

class BackgroundComparisons : public RunTest,
                              public ::testing::WithParamInterface<BackgroundCase> {};

// A difference in the header stops the run before any record is written. One in the end flag is
// met only after all six records, so the corrected matrix is already complete: identical values,
// hence zeros.
TEST_P(BackgroundComparisons, StopAtTheFirstSettingThatDiffers) {
  ScanBuilder background = grid;
  if (GetParam().Position == 0) {
    background.Trailer[0] = GetParam().Field;
  } else {
    background.HeaderField(GetParam().Position) = GetParam().Field;
  }
  UseBackground(background);
  const RunOutcome outcome = Run(grid);
  if (GetParam().Message.empty()) {
    EXPECT_EQ(outcome, RunOutcome::Completed);
    EXPECT_EQ(Fields(), "0,0,0\r\n0,0,0\r\n");
    return;
  }
  EXPECT_EQ(outcome, RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failed(GetParam().Message));
  EXPECT_FALSE(SwitchedOff());
  EXPECT_EQ(Fields(), GetParam().Position == 0 ? "0,0,0\r\n0,0,0\r\n" : "");
}

// Fields are compared by value and kind: 2.0 matches 2, but "2" in quotes is text and does not.
// Units match with or without quotes, yet their case counts. The background's compression at
// position 6 is ignored, though the same value in the source would stop the run.
INSTANTIATE_TEST_SUITE_P(
    Settings, BackgroundComparisons,
    ::testing::Values(
        BackgroundCase{"FormatTag", 1, "\"qtx\"", "Background file is not a Magnetic Field file!"},
        BackgroundCase{"VersionZero", 2, "0", "Background file's version is higher than 1.0.0!"},
        BackgroundCase{"VersionTwo", 2, "2", "Background file's version is higher than 1.0.0!"},
        BackgroundCase{"XLength", 7, "3", "Background file has different X-length!"},
        BackgroundCase{"YLength", 8, "4", "Background file has different Y-length!"},
        BackgroundCase{"ZLength", 9, "2", "Background file has different Z-length!"},
        BackgroundCase{"FieldUnitsCase", 14, "\"MT\"",
                       "Background file has different field Units!"},
        BackgroundCase{"ScanStep", 17, "2", "Background file has different Scan Step!"},
        BackgroundCase{"XStart", 18, "1", "Background file has different X-Start!"},
        BackgroundCase{"YStart", 19, "1", "Background file has different Y-Start!"},
        BackgroundCase{"ZStart", 20, "1", "Background file has different Z-Start!"},
        BackgroundCase{"XEnd", 21, "5", "Background file has different X-End!"},
        BackgroundCase{"YEnd", 22, "5", "Background file has different Y-End!"},
        BackgroundCase{"ZEnd", 23, "5", "Background file has different Z-End!"},
        BackgroundCase{"StartFlag", 26, "\"Start\"",
                       "Background file has different Start Flag for the field data!"},
        BackgroundCase{"EndFlag", 0, "\"end\"",
                       "Background file has different End Flag for the field data!"},
        BackgroundCase{"NumberAgainstQuotedText", 7, "\"2\"",
                       "Background file has different X-length!"},
        BackgroundCase{"SameNumberWrittenDifferently", 7, "2.0", ""},
        BackgroundCase{"UnquotedFieldUnits", 14, "mT", ""},
        BackgroundCase{"CompressionIsNotCompared", 6, "1", ""},
        BackgroundCase{"UninterpretedPosition", 24, "\"other\"", ""}),
    [](const auto& info) { return info.param.Name; });

// Source and background are read in step, one header field at a time. The background's tag at
// position 1 is judged before the source's version at position 2 is reached.
TEST_F(RunTest, BackgroundIsComparedRightAfterEachSourceField) {
  // The source's bad version comes after the background's bad format tag.
  grid.HeaderField(2) = "2";
  ScanBuilder background = ScanBuilder::Grid(2, 3);
  background.HeaderField(1) = "\"XTQ\"";
  UseBackground(background);
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failed("Background file is not a Magnetic Field file!"));
}

// Of a background record only the field value matters: 0.5 is subtracted from each source value,
// so 10.5 gives 10. The background's temperatures and positions may be anything, even text.
TEST_F(RunTest, BackgroundDifferingOnlyWhereNothingIsComparedMatches) {
  ScanBuilder background = grid;
  for (const int position : {3, 4, 5, 10, 11, 12, 13, 15, 16, 25}) {
    background.HeaderField(position) = "\"other\"";
  }
  for (auto& record : background.Records) {
    record = {"\"x\"", "", "7", "0.5", "\"cold\""};
  }
  // Differences in the footer are no mismatch; footer value 2 has a use when normalising.
  for (const int number : {1, 2, 3, 4, 5, 6, 7}) background.FooterValue(number) = "0.25";
  // Spread over lines in its own way: all on one line.
  std::string oneLine = background.Build();
  // A carriage return turns into a comma and the line feed is dropped, so each line end becomes
  // one ordinary separator.
  std::replace(oneLine.begin(), oneLine.end(), '\r', ',');
  oneLine.erase(std::remove(oneLine.begin(), oneLine.end(), '\n'), oneLine.end());
  settings.BackgroundMode = BackgroundMode::BackgroundFile;
  WriteFile(settings.BackgroundPath, oneLine);

  EXPECT_EQ(Run(grid), RunOutcome::Completed);
  EXPECT_EQ(Fields(), "0,1,2\r\n10,11,12\r\n");
  EXPECT_EQ(Temperatures(), GridTemperatures);
}

// The source's grid also sets how many background records are read. With one too many, a 0 stands
// in place of the end flag, after six correct subtractions.
TEST_F(RunTest, BackgroundRecordCountsAgainstTheGrid) {
  const std::string endFlag = "Background file has different End Flag for the field data!";
  ScanBuilder more = grid;
  more.Records.push_back({"0", "0", "0", "0", "0"});
  UseBackground(more);
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(Fields(), "0,0,0\r\n0,0,0\r\n");

  ScanBuilder oneFewer = grid;
  oneFewer.Records.pop_back();
  UseBackground(oneFewer);
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  // The background's last record is its END and footer values 1 to 4: its field is 50.
  EXPECT_EQ(Fields(), "0,0,0\r\n0,0,-37.5\r\n");

  // Two records fewer leave too little data for a sixth one, so this ends as an unexpected failure
  // and not with the end flag warning.
  ScanBuilder twoFewer = grid;
  twoFewer.Records.resize(4);
  UseBackground(twoFewer);
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{"warning: " + endFlag, CorruptedMessage,
                                                       "warning: " + endFlag, CorruptedMessage,
                                                       SorryMessage, CorruptedMessage}));
}

// --- Corrections --------------------------------------------------------------------

struct CorrectionCase {
  std::string Name;
  BackgroundMode Mode;
  // The constant as typed. Modes that do not use it must not parse it, which the cases with "junk"
  // check.
  std::string Constant;
  bool Normalise;
  std::string HighestField;  // the source's footer value 2
  std::string Fields;        // the field matrix after the run
};

void PrintTo(const CorrectionCase& entry, std::ostream* out) { *out << entry.Name; }

class Corrections : public RunTest, public ::testing::WithParamInterface<CorrectionCase> {};

// The second source value is emptied to show when a correction turns Empty into 0. The background
// holds 0.25 in every record and 0.5 as its highest field, so its results are easy to trace.
TEST_P(Corrections, GiveTheFieldMatrixAndLeaveTemperaturesAlone) {
  const CorrectionCase& entry = GetParam();
  grid.Records[1][3] = "";  // an Empty field value
  grid.FooterValue(2) = entry.HighestField;
  ScanBuilder background = grid;
  for (auto& record : background.Records) record[3] = "0.25";
  background.FooterValue(2) = "0.5";
  if (entry.Mode == BackgroundMode::BackgroundFile) UseBackground(background);
  settings.BackgroundMode = entry.Mode;
  settings.ConstantFieldText = entry.Constant;
  settings.NormaliseField = entry.Normalise;

  EXPECT_EQ(Run(grid), RunOutcome::Completed);
  EXPECT_EQ(host.Messages(), std::vector<std::string>{CompletedMessage});
  EXPECT_EQ(Fields(), entry.Fields);
  EXPECT_EQ(Temperatures(), GridTemperatures);
}

using enum BackgroundMode;
// The offset is subtracted first, then the result is divided by the highest field corrected in the
// same way. With constant 0.5 and highest field 2.5 the divisor is 2: 10.5 becomes 10 / 2 = 5, and
// an empty value becomes -0.5 / 2 = -0.25. With the background it is 4.5 - 0.5 = 4, so 0.5 becomes
// 0.25 / 4 = 0.0625. A divisor of 0 or an empty highest field turns off the division only; the
// constant 99 is still subtracted.
INSTANTIATE_TEST_SUITE_P(
    Modes, Corrections,
    ::testing::Values(
        CorrectionCase{"NoneKeepsValuesAndKinds", None, "junk", false, "99",
                       "0.5,,2.5\r\n10.5,11.5,12.5\r\n"},
        CorrectionCase{"ConstantZeroTurnsEmptyIntoZero", ConstantValue, "0", false, "99",
                       "0.5,0,2.5\r\n10.5,11.5,12.5\r\n"},
        CorrectionCase{"ConstantIsSubtracted", ConstantValue, "2.5", false, "99",
                       "-2,-2.5,0\r\n8,9,10\r\n"},
        CorrectionCase{"ConstantAsTypedWithBlanks", ConstantValue, " 2.5 ", false, "99",
                       "-2,-2.5,0\r\n8,9,10\r\n"},
        CorrectionCase{"BackgroundIsSubtracted", BackgroundFile, "junk", false, "99",
                       "0.25,-0.25,2.25\r\n10.25,11.25,12.25\r\n"},
        CorrectionCase{"NormaliseByTheFooter", None, "", true, "2.5", "0.2,0,1\r\n4.2,4.6,5\r\n"},
        CorrectionCase{"NormaliseAfterTheConstant", ConstantValue, "0.5", true, "2.5",
                       "0,-0.25,1\r\n5,5.5,6\r\n"},
        CorrectionCase{"NormaliseAfterTheBackground", BackgroundFile, "", true, "4.5",
                       "0.0625,-0.0625,0.5625\r\n2.5625,2.8125,3.0625\r\n"},
        CorrectionCase{"ConstantEqualToHighestFieldDisablesNormalising", ConstantValue, "99", true,
                       "99", "-98.5,-99,-96.5\r\n-88.5,-87.5,-86.5\r\n"},
        CorrectionCase{"EmptyHighestFieldDisablesNormalising", None, "", true, "",
                       "0.5,,2.5\r\n10.5,11.5,12.5\r\n"},
        CorrectionCase{"ZeroHighestFieldDisablesNormalising", None, "", true, "0",
                       "0.5,,2.5\r\n10.5,11.5,12.5\r\n"}),
    [](const auto& info) { return info.param.Name; });

// The constant is not checked before the run starts. It fails when the first field value is
// corrected, which is before anything of that record is written, so both matrices stay empty. A
// decimal comma does not make a number.
TEST_F(RunTest, ConstantThatIsNoNumberFailsAtTheFirstRecord) {
  settings.BackgroundMode = BackgroundMode::ConstantValue;
  for (const char* constant : {"", "abc", "2,5"}) {
    settings.ConstantFieldText = constant;
    host.Events.clear();
    EXPECT_EQ(Run(grid), RunOutcome::Corrupted) << constant;
    EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
    EXPECT_TRUE(SwitchedOff());
    EXPECT_EQ(Fields(), "");
    EXPECT_EQ(Temperatures(), "");
  }
}

// With no records the constant is first needed for the highest field in the footer. The first run
// ends earlier, on the missing footer values, and the second has a full trailer, so different
// causes show that the two failures are distinct.
TEST_F(RunTest, ConstantThatIsNoNumberFailsAtTheFooterOfAnEmptyGrid) {
  grid.HeaderField(21) = "-1";
  grid.Records.clear();
  grid.Trailer.resize(6);  // footer cut short: the read fails before the correction
  settings.BackgroundMode = BackgroundMode::ConstantValue;
  settings.ConstantFieldText = "x";
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  grid.Trailer = ScanBuilder::Grid(1, 1).Trailer;
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Causes.size(), 2u);
  EXPECT_NE(host.Causes[0], host.Causes[1]);
}

// Uncorrected text passes through with its quotes. Even subtracting 0 needs a number, so the
// second run stops at the fifth record, after the comma that follows 10.5.
TEST_F(RunTest, TextFieldValueFailsOnlyWhereACorrectionTakesItAsANumber) {
  grid.Records[4][3] = "\"overload\"";
  EXPECT_EQ(Run(grid), RunOutcome::Completed);
  EXPECT_EQ(Fields(), "0.5,1.5,2.5\r\n10.5,\"overload\",12.5\r\n");

  settings.BackgroundMode = BackgroundMode::ConstantValue;
  settings.ConstantFieldText = "0";
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(Fields(), "0.5,1.5,2.5\r\n10.5,");
}

// The divisor stands in the footer, behind the records, so normalising takes a second pass. That
// pass starts the matrices anew and fails on the text divisor before its first value, so nothing
// remains of the complete output of the first pass.
TEST_F(RunTest, FailureInTheSecondPassLeavesOnlyItsOwnOutput) {
  grid.FooterValue(2) = "\"n/a\"";  // kept as read in the first pass, no divisor in the second
  settings.NormaliseField = true;
  EXPECT_EQ(Run(grid), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  EXPECT_EQ(Fields(), "");
  EXPECT_EQ(Temperatures(), "");
}

// The numbers must use a decimal point under any locale, as a comma would split a value in two.
// The same scan is run under the default locale and under one with a decimal comma, and the
// outputs are compared.
TEST_F(RunTest, OutputDoesNotDependOnTheLocale) {
  EXPECT_EQ(Run(grid), RunOutcome::Completed);
  const std::string inC = Fields() + Temperatures();
#ifdef _WIN32
  const char* const commaLocales[] = {"German_Germany.1252", "French_France.1252"};
#else
  const char* const commaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "el_GR.UTF-8"};
#endif
  const char* chosen = nullptr;
  for (const char* name : commaLocales) {
    // A failed setlocale returns null and changes nothing, so the loop can simply try the next
    // name.
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
#ifndef _WIN32  // MinGW's C++ library has the "C" locale only; the C library's is set above
  std::locale::global(std::locale(chosen));
#endif
  const RunOutcome outcome = Run(grid);
  const std::string inComma = Fields() + Temperatures();
  // The locale belongs to the whole process, so it is put back before the checks and before later
  // tests run.
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(outcome, RunOutcome::Completed);
  EXPECT_EQ(inComma, inC);
}

}  // namespace
}  // namespace qtx
