// Each file of a run failing at each of its system calls, through the fault seam of the
// run's file type: the messages, the outcome and what each matrix keeps.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "system_file.h"
#include "test_support.h"
#include "transform_run.h"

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
using Operation = FileFaultForTesting::Operation;

enum class Role { Source, FieldMatrix, TemperatureMatrix, Background };

// The 2 x 3 grid less its background of 0.25, as both passes write it.
constexpr const char* Fields = "0.25,1.25,2.25\r\n10.25,11.25,12.25\r\n";
constexpr const char* Temperatures = "300,300.1,300.2\r\n301,301.1,301.2\r\n";
constexpr const char* Absent = "(absent)";

struct FaultCase {
  std::string Name;
  Role File;
  Operation Call;
  int Nth;  // counted over the whole run
  int Error;
  std::string Cause;  // the end of the cause; empty when the run completes
  std::string FieldMatrix;
  std::string TemperatureMatrix;
};

void PrintTo(const FaultCase& entry, std::ostream* out) { *out << entry.Name; }

class FileFaults : public ::testing::TestWithParam<FaultCase> {};

// A small scan is read in one read, which holds all of it, and each matrix is written in one
// write when it is closed: in a run of two passes the first makes call 1 of each, the second
// call 2.
TEST_P(FileFaults, EndTheRunWhereTheyHappen) {
  const FaultCase& entry = GetParam();
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  settings.BackgroundMode = BackgroundMode::BackgroundFile;
  WriteFile(settings.SourcePath, ScanBuilder::Grid(2, 3).Build());
  ScanBuilder background = ScanBuilder::Grid(2, 3);
  for (auto& record : background.Records) record[3] = "0.25";
  WriteFile(settings.BackgroundPath, background.Build());
  const std::string* const paths[] = {&settings.SourcePath, &settings.FieldMatrixPath,
                                      &settings.TemperatureMatrixPath, &settings.BackgroundPath};

  RecordingHost host;
  RunOutcome outcome;
  {
    FileFaultForTesting fault(*paths[static_cast<int>(entry.File)], entry.Call, entry.Nth,
                              entry.Error);
    RunOptions twoPasses;
    twoPasses.Strategy.AlwaysTwoPasses = true;
    outcome = TransformRun(twoPasses).Run(settings, host);
  }
  const auto contents = [](const std::string& path) {
    return std::filesystem::exists(path) ? ReadFile(path) : std::string(Absent);
  };
  EXPECT_EQ(contents(settings.FieldMatrixPath), entry.FieldMatrix);
  EXPECT_EQ(contents(settings.TemperatureMatrixPath), entry.TemperatureMatrix);
  if (entry.Cause.empty()) {
    EXPECT_EQ(outcome, RunOutcome::Completed);
    EXPECT_EQ(host.Messages(), std::vector<std::string>{CompletedMessage});
    return;
  }
  EXPECT_EQ(outcome, RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  ASSERT_EQ(host.Causes.size(), 1u);
  const std::string expectedCause = *paths[static_cast<int>(entry.File)] + ": " + entry.Cause;
  EXPECT_EQ(host.Causes[0], expectedCause);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFile, FileFaults,
    ::testing::Values(
        FaultCase{"SourceOpen", Role::Source, Operation::Open, 1, EACCES,
                  "cannot open: Permission denied", Absent, Absent},
        FaultCase{"SourceFirstRead", Role::Source, Operation::Read, 1, EIO,
                  "cannot read: Input/output error", "", ""},
        FaultCase{"SourceReadInTheSecondPass", Role::Source, Operation::Read, 2, EIO,
                  "cannot read: Input/output error", "", ""},
        FaultCase{"SourceReadWouldBlock", Role::Source, Operation::Read, 1, EAGAIN,
                  "cannot read: Resource temporarily unavailable", "", ""},
        FaultCase{"SourceClose", Role::Source, Operation::Close, 1, EIO,
                  "cannot close: Input/output error", Fields, Temperatures},
        FaultCase{"SourceCloseInTheSecondPass", Role::Source, Operation::Close, 2, EIO,
                  "cannot close: Input/output error", Fields, Temperatures},
        FaultCase{"FieldMatrixOpen", Role::FieldMatrix, Operation::Open, 1, ENOSPC,
                  "cannot create: No space left on device", Absent, Absent},
        FaultCase{"FieldMatrixWrite", Role::FieldMatrix, Operation::Write, 1, ENOSPC,
                  "cannot write: No space left on device", "", Temperatures},
        FaultCase{"FieldMatrixWriteInTheSecondPass", Role::FieldMatrix, Operation::Write, 2, ENOSPC,
                  "cannot write: No space left on device", "", Temperatures},
        FaultCase{"FieldMatrixClose", Role::FieldMatrix, Operation::Close, 1, EIO,
                  "cannot close: Input/output error", Fields, Temperatures},
        FaultCase{"TemperatureMatrixOpen", Role::TemperatureMatrix, Operation::Open, 1, EACCES,
                  "cannot create: Permission denied", "", Absent},
        FaultCase{"TemperatureMatrixWrite", Role::TemperatureMatrix, Operation::Write, 1, EIO,
                  "cannot write: Input/output error", Fields, ""},
        FaultCase{"TemperatureMatrixClose", Role::TemperatureMatrix, Operation::Close, 2, EIO,
                  "cannot close: Input/output error", Fields, Temperatures},
        FaultCase{"BackgroundOpen", Role::Background, Operation::Open, 1, ENOENT,
                  "cannot open: No such file or directory", "", ""},
        FaultCase{"BackgroundRead", Role::Background, Operation::Read, 1, EIO,
                  "cannot read: Input/output error", "", ""},
        FaultCase{"BackgroundClose", Role::Background, Operation::Close, 1, EIO,
                  "cannot close: Input/output error", Fields, Temperatures},
        // An interrupted call is made again, and the run goes on as if nothing had happened.
        FaultCase{"SourceReadInterrupted", Role::Source, Operation::Read, 1, EINTR, "", Fields,
                  Temperatures},
        FaultCase{"FieldMatrixWriteInterrupted", Role::FieldMatrix, Operation::Write, 2, EINTR, "",
                  Fields, Temperatures},
        FaultCase{"BackgroundCloseInterrupted", Role::Background, Operation::Close, 1, EINTR, "",
                  Fields, Temperatures}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace qtx
