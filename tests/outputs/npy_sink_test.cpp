// The .npy files written beside the matrices, read back with numpy.

#include "npy_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>

#include "further_outputs.h"
#include "python_check.h"
#include "test_support.h"
#include "transform_run.h"

namespace qtx {
namespace {

using testing::ReadFile;
using testing::ScanBuilder;
using testing::TempDir;
using testing::TemporaryFilesIn;

// Loads each .npy file with numpy and compares it with the matrix file it goes with: the
// same shape, and bit for bit the doubles that the matrix's numbers read as, NaN where the
// matrix holds an empty value or a text.
constexpr const char* CompareWithMatrix = R"(
import sys
import numpy as np

nan = float('nan')

def values(line):
    out, i, n = [], 0, len(line)
    while True:
        if line.startswith('"', i):
            i += 1
            while True:
                j = line.index('"', i)
                if line.startswith('"', j + 1):
                    i = j + 2
                else:
                    i = j + 1
                    break
            out.append(nan)
        else:
            j = line.find(',', i)
            if j < 0:
                j = n
            token = line[i:j]
            out.append(float(token) if token else nan)
            i = j
        if i == n:
            return out
        assert line[i] == ',', 'a value ends at a comma'
        i += 1

def matrix(path, columns):
    text = open(path, newline='', encoding='latin-1').read()
    lines = text.split('\r\n')
    assert lines[-1] == '', 'every row ends with CR LF'
    rows = [values(line) for line in lines[:-1]]
    return np.array(rows, dtype=np.float64).reshape(len(rows), columns)

arguments = sys.argv[1:]
for npy, qtf, rows, columns in zip(*[iter(arguments)] * 4):
    shape = (int(rows), int(columns))
    with open(npy, 'rb') as f:
        assert np.lib.format.read_magic(f) == (1, 0), 'format 1.0'
        header_length = int.from_bytes(open(npy, 'rb').read(10)[8:10], 'little')
        assert (10 + header_length) % 64 == 0, 'the data begin at a multiple of 64'
    loaded = np.load(npy)
    assert loaded.dtype == np.dtype('<f8'), loaded.dtype
    assert loaded.flags.c_contiguous, 'C order'
    assert loaded.shape == shape, (loaded.shape, shape)
    expected = matrix(qtf, shape[1])
    same_nan = np.isnan(loaded) == np.isnan(expected)
    numbers = ~np.isnan(expected)
    same_bits = loaded[numbers].view(np.uint64) == expected[numbers].view(np.uint64)
    assert same_nan.all(), f'{npy}: NaN where the matrix has a number, or not where it has none'
    assert same_bits.all(), f'{npy}: {loaded[numbers][~same_bits]} != {expected[numbers][~same_bits]}'
print('same')
)";

struct RunCase {
  std::string Name;
  // Called after SettingsIn and before the sinks are made, so that a path it changes in the
  // settings reaches the names of the .npy files as well.
  std::function<void(const TempDir&, TransformSettings&)> Prepare;
  // The expected shape is stated here because a matrix file without rows cannot show how many
  // columns it has.
  std::uint64_t Rows;
  std::uint64_t Columns;
};

void PrintTo(const RunCase& entry, std::ostream* out) { *out << entry.Name; }

// Puts the samples under the names that SettingsIn expects. copy_file throws if its target exists,
// so this can be called once per folder.
void CopyExamples(const TempDir& dir) {
  std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX", dir.Path("Field1.QTX"));
  std::filesystem::copy_file(QTX_EXAMPLES_DIR "/B_Field1.QTX", dir.Path("B_Field1.QTX"));
}

class NpyFiles : public ::testing::TestWithParam<RunCase> {};

// Takes one scan through a whole run with a sink on each matrix, publishes both .npy files and
// lets numpy compare them with the matrices that the same run wrote.
TEST_P(NpyFiles, LoadWithNumpyAsExactlyTheMatricesDoubles) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  GetParam().Prepare(dir, settings);
  // RunOptions holds plain pointers to the sinks, so both must outlive the run.
  NpySink field(settings.FieldMatrixPath + ".npy");
  NpySink temperature(settings.TemperatureMatrixPath + ".npy");
  RunOptions options;
  options.FieldSinks.push_back(&field);
  options.TemperatureSinks.push_back(&temperature);
  testing::RecordingHost host;
  // An assertion rather than an expectation: a run that did not complete ends the test here,
  // before anything is published.
  ASSERT_EQ(TransformRun(options).Run(settings, host), RunOutcome::Completed)
      << ::testing::PrintToString(host.Causes);
  // The files take their final names only now, after the run, and the Python check opens them
  // under those names.
  field.Publish();
  temperature.Publish();

  const std::string rows = std::to_string(GetParam().Rows);
  const std::string columns = std::to_string(GetParam().Columns);
  // This stands after the run and both Publish calls, so those are exercised even where the Python
  // check is skipped.
  QTX_SKIP_THE_PYTHON_CHECK();
  // The script reads its arguments in groups of four: .npy file, matrix, rows, columns. Both
  // groups give the same shape, as the two matrices share one grid.
  const testing::PythonResult check =
      testing::RunPython(CompareWithMatrix,
                         {field.Path(), settings.FieldMatrixPath, rows, columns, temperature.Path(),
                          settings.TemperatureMatrixPath, rows, columns},
                         dir);
  // A failed assert in the script gives a status other than 0, and the output then says which file
  // and values differ.
  EXPECT_EQ(check.ExitStatus, 0) << check.Output;
  EXPECT_EQ(check.Output, "same\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NpyFiles,
    ::testing::Values(RunCase{"SampleScanLessItsBackgroundNormalised",
                              [](const TempDir& dir, TransformSettings& settings) {
                                CopyExamples(dir);
                                // This mode reads B_Field1.QTX too, which CopyExamples has just
                                // put in place.
                                settings.BackgroundMode = BackgroundMode::BackgroundFile;
                                settings.NormaliseField = true;
                              },
                              21, 21},
                      RunCase{"EmptyValuesTextsAndANegativeZero",
                              [](const TempDir&, TransformSettings& settings) {
                                // Two rows of three columns make six records. Index 3 of a record
                                // is its field value and index 4 its temperature, so each matrix
                                // gets an empty value and a text, both of which must load as NaN.
                                ScanBuilder scan = ScanBuilder::Grid(2, 3);
                                scan.Records[0][3] = "";
                                // The comma inside the quotes belongs to the text; taken as a
                                // separator, it would shift the values after it.
                                scan.Records[1][3] = "\"probe, off\"";
                                // The matrix writer writes a zero as 0, which reads back as
                                // positive zero. The comparison is by bits, so a sign kept in the
                                // .npy file would fail it although -0 equals 0.
                                scan.Records[2][3] = "-0";
                                scan.Records[3][4] = "";
                                scan.Records[4][4] = "\"n/a\"";
                                scan.Records[5][3] = "1e-310";  // a subnormal double
                                testing::WriteFile(settings.SourcePath, scan.Build());
                              },
                              2, 3},
                      RunCase{"NoYPositionsGiveOneValuePerRow",
                              [](const TempDir&, TransformSettings& settings) {
                                // One record for each of the three rows remains, so the shape is 3
                                // by 1 and not 3 by 0.
                                ScanBuilder scan = ScanBuilder::Grid(3, 1);
                                scan.HeaderField(22) = "-1";  // Y end before Y start: no Y position
                                testing::WriteFile(settings.SourcePath, scan.Build());
                              },
                              3, 1},
                      RunCase{"NoXPositionsGiveNoRows",
                              [](const TempDir&, TransformSettings& settings) {
                                ScanBuilder scan = ScanBuilder::Grid(2, 3);
                                // X ends at -1 before its start at 0, so there is no row and the
                                // records are cleared to match. The three Y positions still follow
                                // from the header, which is why the shape is 0 by 3 and not 0 by
                                // 0.
                                scan.HeaderField(21) = "-1";
                                scan.Records.clear();
                                testing::WriteFile(settings.SourcePath, scan.Build());
                              },
                              0, 3},
                      // Axes of more than 2^20 points are counted along the records, and
                      // the header written over with the counted shape at the end.
                      RunCase{"RowsCountedAlongTheRecords",
                              [](const TempDir&, TransformSettings& settings) {
                                // 1048577 rows, one more than the 2^20 up to which an axis is
                                // counted beforehand.
                                testing::WriteGridScan(settings.SourcePath, (1 << 20) + 1, 1);
                              },
                              (1 << 20) + 1, 1},
                      RunCase{"ColumnsCountedAlongTheRecords",
                              [](const TempDir&, TransformSettings& settings) {
                                testing::WriteGridScan(settings.SourcePath, 2, (1 << 20) + 1);
                              },
                              2, (1 << 20) + 1},
                      // No row to count the Y positions along: no values, whatever their count.
                      RunCase{"NoRowsOfYPositionsNeverCounted",
                              [](const TempDir&, TransformSettings& settings) {
                                ScanBuilder scan = ScanBuilder::Grid(2, 3);
                                scan.HeaderField(21) = "-1";
                                // From 0 in steps of 1 to 2097152 there are 2097153 Y positions,
                                // too many to be counted beforehand. With no X position either, no
                                // record follows that could settle the number, and the shape is 0
                                // by 0.
                                scan.HeaderField(22) = std::to_string(1 << 21);
                                scan.Records.clear();
                                testing::WriteFile(settings.SourcePath, scan.Build());
                              },
                              0, 0}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.Name; });

// A file that cannot be written fails the run as any failed write does, with its cause,
// which names the file rather than the temporary file it is written as; neither is left.
struct FailureCase {
  std::string Name;
  std::string Path;   // in the test's folder
  int WriteFailure;   // the errno of the temporary file's writes, 0 for none
  std::string Cause;  // after "PATH: "
};

void PrintTo(const FailureCase& entry, std::ostream* out) { *out << entry.Name; }

class NpyFailures : public ::testing::TestWithParam<FailureCase> {};

// Runs with a single sink that cannot write its file, and expects the whole run to end as
// corrupted rather than complete without that output.
TEST_P(NpyFailures, CorruptTheRunWithTheirCause) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  CopyExamples(dir);
  const std::string path = dir.Path(GetParam().Path);
  NpySink field(path);
  // Optional so that a fault is set up only for rows with an errno, yet declared out here so that
  // it lasts through the run.
  std::optional<FileFaultForTesting> fault;
  if (GetParam().WriteFailure != 0) {
    // The fault is set on the temporary name, since that is where the bytes are written. The
    // expected cause must still give the path without .part.
    fault.emplace(path + ".part", FileFaultForTesting::Operation::Write, 0,
                  GetParam().WriteFailure);
  }
  RunOptions options;
  options.FieldSinks.push_back(&field);
  testing::RecordingHost host;
  EXPECT_EQ(TransformRun(options).Run(settings, host), RunOutcome::Corrupted);
  // Comparing the whole list also checks that the failure is noted once, not again for later
  // writes.
  EXPECT_EQ(host.Causes, std::vector<std::string>{path + ": " + GetParam().Cause});
  EXPECT_EQ(host.Messages(),
            (std::vector<std::string>{testing::SorryMessage, testing::CorruptedMessage}));
  // Ends the sink's work as for a run that did not complete, before the folder is searched for
  // leftovers.
  field.Discard();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(TemporaryFilesIn(dir.Path("")), std::vector<std::string>{});
}

// MissingFolder needs no injected fault: nothing makes its folder, so the file cannot be opened
// there. Its cause reads like that of a failed write all the same.
INSTANTIATE_TEST_SUITE_P(
    Paths, NpyFailures,
    ::testing::Values(FailureCase{"FullDisk", "Field1.QTF.npy", ENOSPC,
                                  "cannot write: No space left on device"},
                      FailureCase{"MissingFolder", "no such folder/Field1.QTF.npy", 0,
                                  "cannot write: No such file or directory"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.Name; });

// A host that stops the run at its first look at the progress.
class StoppingHost : public testing::RecordingHost {
 public:
  // Returning false asks the run to stop. It takes effect only if the run reports at all, so a
  // test using this host must have progress reported often enough.
  bool ReportProgress(const RunProgress&) override { return false; }
};

// The .npy files of a run that does not complete are never seen: earlier files of their
// names stay byte for byte as they were, and no temporary file is left. Those of a
// completed run replace them, and one that cannot take its name is an output not saved.
TEST(NpyAndAxesOutputs, SaveTheNpyFilesOfACompletedRunOnly) {
  // Stop and TextFieldValue act during the run, FolderInTheWay only after it, which is why that
  // row still expects Completed.
  struct Case {
    std::string Name;
    std::string TextFieldValue;  // written over record 5's field value, if not empty
    bool Stop;                   // the host stops the run
    bool FolderInTheWay;         // a folder stands at the field's .npy path when it is saved
    RunOutcome Outcome;
    std::vector<std::pair<std::string, std::string>> Unsaved;  // "DIR/" for the folder
  };
  const std::vector<Case> cases = {
      {"completed", "", false, false, RunOutcome::Completed, {}},
      {"a text field value part-way", "\"n/a\"", false, false, RunOutcome::Corrupted, {}},
      {"cancelled", "", true, false, RunOutcome::Cancelled, {}},
      {"a folder at the .npy path",
       "",
       false,
       true,
       RunOutcome::Completed,
       {{".npy file", "DIR/Field1.QTF.npy: cannot write: Is a directory"}}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.Name);
    TempDir dir;
    TransformSettings settings = testing::SettingsIn(dir);
    // Normalising also decides the outcome of the row with a text: a run that does not normalise
    // completes with such a field value, as EmptyValuesTextsAndANegativeZero shows.
    settings.NormaliseField = true;  // two passes
    ScanBuilder scan = ScanBuilder::Grid(4, 3);
    // Index 5 is the sixth of the grid's 12 records, so good values come before the text.
    if (!entry.TextFieldValue.empty()) scan.Records[5][3] = entry.TextFieldValue;
    testing::WriteFile(settings.SourcePath, scan.Build());
    const std::string fieldNpy = settings.FieldMatrixPath + ".npy";
    const std::string temperatureNpy = settings.TemperatureMatrixPath + ".npy";
    // A well-formed file of one value. Its shape differs from the run's 4 by 3, so a file saved by
    // the run cannot happen to equal it.
    const std::string earlier = NpyHeader(1, 1) + std::string(8, '\x01');
    testing::WriteFile(fieldNpy, earlier);
    testing::WriteFile(temperatureNpy, earlier);

    NpyAndAxesOutputs outputs(settings, true, false);
    RunOptions options;
    // With a step of one byte and no waiting time, even this tiny scan brings a progress report.
    // With longer ones it could be finished before StoppingHost is asked.
    options.Progress.StepBytes = 1;
    options.Progress.Interval = std::chrono::steady_clock::duration::zero();
    outputs.AddSinksTo(options);
    StoppingHost stopping;
    testing::RecordingHost going;
    // Both hosts exist, but one is used. ReportProgress is virtual, so the stopping override is
    // reached through the base reference.
    testing::RecordingHost& host = entry.Stop ? stopping : going;
    ASSERT_EQ(TransformRun(options).Run(settings, host), entry.Outcome)
        << ::testing::PrintToString(host.Causes);
    if (entry.FolderInTheWay) {
      // The folder appears between the run and Finish, so the run itself meets no obstacle and the
      // failure falls on giving the file its name. The inner folder keeps the outer one from being
      // empty.
      std::filesystem::remove(fieldNpy);
      std::filesystem::create_directories(fieldNpy + "/inside");
    }
    std::vector<std::pair<std::string, std::string>> unsaved = entry.Unsaved;
    // The test folder's path is not known when the table is built. Dropping the four characters of
    // DIR/ and joining the rest to the folder gives the full cause, since Path only puts the name
    // after the folder.
    for (auto& [output, cause] : unsaved) cause = dir.Path(cause.substr(4));
    // Finish needs the outcome to know whether to save or drop the files. For corrupted and
    // cancelled runs the list is empty too: it names outputs that failed to be saved, not those
    // given up with their run.
    EXPECT_EQ(outputs.Finish(entry.Outcome), unsaved);

    EXPECT_EQ(TemporaryFilesIn(dir.Path("")), std::vector<std::string>{});
    const bool saved = entry.Outcome == RunOutcome::Completed;
    if (!entry.FolderInTheWay) {
      // Comparing the equality with !saved checks both directions in one line: unchanged after a
      // failed run, replaced after a completed one. A mismatch prints two booleans instead of
      // binary data.
      EXPECT_EQ(ReadFile(fieldNpy) == earlier, !saved);
    }
    // Checked in the folder row as well: the field's file failing to take its name must not keep
    // the temperature's from being saved.
    EXPECT_EQ(ReadFile(temperatureNpy) == earlier, !saved);
    if (saved) {
      // Only the header is compared, as proof that the new file has the run's four rows and three
      // columns.
      EXPECT_EQ(ReadFile(temperatureNpy).substr(0, NpyHeader(4, 3).size()), NpyHeader(4, 3));
    }
  }
}

// The first header field is wrong, so the run is refused while the header is read, before a sink
// has any values to take.
TEST(NpySink, IsNotCreatedByARunThatFailsBeforeItsRecords) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  ScanBuilder scan = ScanBuilder::Grid(2, 2);
  scan.HeaderField(1) = "\"QTY\"";
  testing::WriteFile(settings.SourcePath, scan.Build());
  NpySink field(settings.FieldMatrixPath + ".npy");
  RunOptions options;
  options.FieldSinks.push_back(&field);
  testing::RecordingHost host;
  EXPECT_EQ(TransformRun(options).Run(settings, host), RunOutcome::Corrupted);
  EXPECT_FALSE(std::filesystem::exists(field.Path()));
}

}  // namespace
}  // namespace qtx
