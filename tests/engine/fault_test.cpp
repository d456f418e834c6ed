// Faults a run meets from what surrounds it: a disk that fills, paths that name no regular
// file, and paths of every spelling and length. Each must end the run promptly with the
// unexpected-failure message and leave the scans as they were; a test that would block
// instead is ended by ctest's timeout.

#include <gtest/gtest.h>
#include <limits.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "system_path.h"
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

const std::vector<std::string> Failure = {SorryMessage, CorruptedMessage};

#ifndef NAME_MAX
// Windows' file systems take 255 UTF-16 code units in a name, as Linux's take 255 bytes; its
// C library has no constant for it.
#define NAME_MAX 255
#endif

#ifdef _WIN32
// The places of the tables below that Windows cannot offer: its folders hold no FIFOs, it
// has no /dev/zero, /dev/urandom or /dev/full, and its C++ library makes no symbolic links.
bool IsPosixOnlyPlace(const std::string& place) {
  return place.find("fifo") != std::string::npos || place.rfind("link-", 0) == 0 ||
         place.rfind("/dev/", 0) == 0;
}
constexpr const char* PosixOnlyPlace = "Windows has no FIFOs, /dev devices or symbolic links";
#endif

// Which file of a run a case puts in an odd place.
enum class Role { Source, Background, FieldMatrix, TemperatureMatrix };

std::string& PathOf(TransformSettings& run, Role role) {
  return role == Role::Source        ? run.SourcePath
         : role == Role::Background  ? run.BackgroundPath
         : role == Role::FieldMatrix ? run.FieldMatrixPath
                                     : run.TemperatureMatrixPath;
}

// A path that names `path` through PATH_MAX bytes and more of "./", which the system
// refuses to look up whether or not the file exists.
std::string OverPathMax(const std::string& path) {
  const std::filesystem::path whole(path);
  std::string longer = whole.parent_path().string() + "/";
  while (longer.size() <= PATH_MAX) longer += "./";
  return longer + whole.filename().string();
}

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() {
    WriteFile(settings.SourcePath, grid.Build());
    WriteFile(settings.BackgroundPath, background.Build());
  }

  RunOutcome Run(const TransformSettings& run) {
    host = RecordingHost();
    return TransformRun().Run(run, host);
  }
  bool SwitchedOff() const {
    return std::count(host.Events.begin(), host.Events.end(), "switch off") > 0;
  }
  void ExpectScansUnchanged() const {
    EXPECT_EQ(ReadFile(dir.Path("Field1.QTX")), grid.Build());
    EXPECT_EQ(ReadFile(dir.Path("B_Field1.QTX")), background.Build());
  }

  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  RecordingHost host;
  ScanBuilder grid = ScanBuilder::Grid(2, 3);
  ScanBuilder background = [] {
    ScanBuilder scan = ScanBuilder::Grid(2, 3);
    for (auto& record : scan.Records) record[3] = "0.25";
    return scan;
  }();
};

// --- A disk that fills ---------------------------------------------------------------

TEST_F(FaultTest, FullDiskDuringTheRecordsStopsTheRunAtThatWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that is always full, as /dev/full is";
#endif
  // Large enough that each matrix is written out while the records are read, not only
  // when it is closed.
  grid = ScanBuilder::Grid(150, 150);
  background = grid;
  for (auto& record : background.Records) record[3] = "0.125";
  WriteFile(settings.SourcePath, grid.Build());
  WriteFile(settings.BackgroundPath, background.Build());
  for (const BackgroundMode mode : {BackgroundMode::None, BackgroundMode::BackgroundFile}) {
    for (const bool fieldMatrixFull : {true, false}) {
      SCOPED_TRACE(std::string(fieldMatrixFull ? "field" : "temperature") + " matrix full, mode " +
                   std::to_string(static_cast<int>(mode)));
      TransformSettings full = settings;
      full.BackgroundMode = mode;
      (fieldMatrixFull ? full.FieldMatrixPath : full.TemperatureMatrixPath) = "/dev/full";
      EXPECT_EQ(Run(full), RunOutcome::Corrupted);
      EXPECT_EQ(host.Messages(), Failure);
      EXPECT_TRUE(SwitchedOff());
      // The other matrix stops where the failed write was: far short of 150 rows.
      const std::string other =
          ReadFile(fieldMatrixFull ? full.TemperatureMatrixPath : full.FieldMatrixPath);
      EXPECT_LT(std::count(other.begin(), other.end(), '\n'), 150);
      ExpectScansUnchanged();
    }
  }
}

// --- Matrices that cannot be files -------------------------------------------------

struct MatrixPlaceCase {
  std::string Name;
  Role Matrix;
  std::string Place;  // relative to the scratch folder
};

void PrintTo(const MatrixPlaceCase& entry, std::ostream* out) { *out << entry.Name; }

class MatrixPlaces : public FaultTest, public ::testing::WithParamInterface<MatrixPlaceCase> {};

// A FIFO with no reader would block the run forever if it were opened for writing.
TEST_P(MatrixPlaces, AreRefusedWithoutBlockingOrTouchingWhatIsThere) {
  std::filesystem::create_directory(dir.Path("folder"));
  WriteFile(dir.Path("folder/kept.txt"), "kept");
#ifdef _WIN32
  if (IsPosixOnlyPlace(GetParam().Place)) GTEST_SKIP() << PosixOnlyPlace;
#else
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.Path("fifo"), dir.Path("link-to-fifo"));
#endif
  TransformSettings run = settings;
  (GetParam().Matrix == Role::FieldMatrix ? run.FieldMatrixPath : run.TemperatureMatrixPath) =
      dir.Path(GetParam().Place);

  EXPECT_EQ(Run(run), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failure);
  EXPECT_TRUE(SwitchedOff());
  EXPECT_EQ(ReadFile(dir.Path("folder/kept.txt")), "kept");
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_fifo(dir.Path("fifo")));
#endif
  ExpectScansUnchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, MatrixPlaces,
    ::testing::Values(MatrixPlaceCase{"FieldMatrixIsAFolder", Role::FieldMatrix, "folder"},
                      MatrixPlaceCase{"FieldMatrixEndsInASlash", Role::FieldMatrix, "new/"},
                      MatrixPlaceCase{"FieldMatrixIsAFifo", Role::FieldMatrix, "fifo"},
                      MatrixPlaceCase{"TemperatureMatrixIsALinkToAFifo", Role::TemperatureMatrix,
                                      "link-to-fifo"}),
    [](const auto& info) { return info.param.Name; });

// --- Scans that are no regular file ------------------------------------------------

struct ScanPlaceCase {
  std::string Name;
  Role Scan;
  std::string Place;  // absolute, the null device, or relative to the scratch folder
};

void PrintTo(const ScanPlaceCase& entry, std::ostream* out) { *out << entry.Name; }

class ScanPlaces : public FaultTest, public ::testing::WithParamInterface<ScanPlaceCase> {};

// A run reads each scan twice from its start, which only a regular file allows; a FIFO no
// one writes to would block it and a device would never end.
TEST_P(ScanPlaces, FailAtOnceAndLeaveNoMatrixHalfWritten) {
  const std::string& place = GetParam().Place;
  std::filesystem::create_directory(dir.Path("folder"));
#ifdef _WIN32
  if (IsPosixOnlyPlace(place)) GTEST_SKIP() << PosixOnlyPlace;
#else
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.Path("fifo"), dir.Path("link-to-fifo"));
  std::filesystem::create_symlink("/dev/zero", dir.Path("link-to-zero"));
#endif
  TransformSettings run = settings;
  run.BackgroundMode = BackgroundMode::BackgroundFile;
  (GetParam().Scan == Role::Source ? run.SourcePath : run.BackgroundPath) =
      place.front() == '/' || place == testing::NullDevice ? place : dir.Path(place);

  EXPECT_EQ(Run(run), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failure);
  EXPECT_TRUE(SwitchedOff());
  if (GetParam().Scan == Role::Source) {
    EXPECT_FALSE(std::filesystem::exists(run.FieldMatrixPath));
  } else {
    // The matrices are opened before the background, and stay empty.
    EXPECT_EQ(ReadFile(run.FieldMatrixPath), "");
    EXPECT_EQ(ReadFile(run.TemperatureMatrixPath), "");
  }
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_fifo(dir.Path("fifo")));
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ScanPlaces,
    ::testing::Values(ScanPlaceCase{"BackgroundIsAFolder", Role::Background, "folder"},
                      ScanPlaceCase{"BackgroundIsAFifo", Role::Background, "fifo"},
                      ScanPlaceCase{"BackgroundIsDevZero", Role::Background, "/dev/zero"},
                      ScanPlaceCase{"BackgroundIsDevUrandom", Role::Background, "/dev/urandom"},
                      ScanPlaceCase{"BackgroundIsTheNullDevice", Role::Background,
                                    testing::NullDevice},
                      ScanPlaceCase{"BackgroundIsALinkToAFifo", Role::Background, "link-to-fifo"},
                      ScanPlaceCase{"SourceIsALinkToAFifo", Role::Source, "link-to-fifo"},
                      ScanPlaceCase{"SourceIsALinkToDevZero", Role::Source, "link-to-zero"},
                      ScanPlaceCase{"SourceIsTheNullDevice", Role::Source, testing::NullDevice}),
    [](const auto& info) { return info.param.Name; });

// --- Long names --------------------------------------------------------------------

TEST_F(FaultTest, NamesOfTheLongestLengthAFolderAllowsWorkForEveryFile) {
  settings.BackgroundMode = BackgroundMode::BackgroundFile;
  ASSERT_EQ(Run(settings), RunOutcome::Completed);
  const std::string fields = ReadFile(settings.FieldMatrixPath);
  const std::string temperatures = ReadFile(settings.TemperatureMatrixPath);

  const auto longest = [this](char letter, const std::string& extension) {
    return dir.Path(std::string(NAME_MAX - extension.size(), letter) + extension);
  };
  TransformSettings longNames = settings;
  longNames.SourcePath = longest('s', ".QTX");
  longNames.BackgroundPath = longest('b', ".QTX");
  longNames.FieldMatrixPath = longest('f', ".QTF");
  longNames.TemperatureMatrixPath = longest('t', ".QTT");
  std::filesystem::copy_file(settings.SourcePath, longNames.SourcePath);
  std::filesystem::copy_file(settings.BackgroundPath, longNames.BackgroundPath);
  EXPECT_EQ(Run(longNames), RunOutcome::Completed);
  EXPECT_EQ(host.Messages(), std::vector<std::string>{CompletedMessage});
  EXPECT_EQ(ReadFile(longNames.FieldMatrixPath), fields);
  EXPECT_EQ(ReadFile(longNames.TemperatureMatrixPath), temperatures);
}

struct LongPathCase {
  std::string Name;
  Role File;
  bool OverPathMax;  // otherwise one name a byte longer than a folder allows
};

void PrintTo(const LongPathCase& entry, std::ostream* out) { *out << entry.Name; }

class LongPaths : public FaultTest, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(LongPaths, AreAnUnexpectedFailureThatWritesNothingThere) {
#ifdef _WIN32
  if (GetParam().OverPathMax) {
    GTEST_SKIP() << "Windows folds ./ away before it measures a path, and how long a path it "
                    "takes depends on its long-path setting";
  }
#endif
  const Role role = GetParam().File;
  TransformSettings run = settings;
  run.BackgroundMode = BackgroundMode::BackgroundFile;
  std::string* const path = &PathOf(run, role);
  // The path over PATH_MAX names an existing file, which must stay as it is.
  if (role == Role::FieldMatrix || role == Role::TemperatureMatrix) WriteFile(*path, "old");
  const std::string named = *path;
  *path = GetParam().OverPathMax ? OverPathMax(named) : dir.Path(std::string(NAME_MAX + 1, 'n'));

  EXPECT_EQ(Run(run), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failure);
  EXPECT_TRUE(SwitchedOff());
  ExpectScansUnchanged();
  if (role == Role::FieldMatrix || role == Role::TemperatureMatrix) {
    EXPECT_EQ(ReadFile(named), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LongPaths,
    ::testing::Values(LongPathCase{"SourceNameTooLong", Role::Source, false},
                      LongPathCase{"SourcePathOverPathMax", Role::Source, true},
                      LongPathCase{"BackgroundNameTooLong", Role::Background, false},
                      LongPathCase{"BackgroundPathOverPathMax", Role::Background, true},
                      LongPathCase{"FieldMatrixNameTooLong", Role::FieldMatrix, false},
                      LongPathCase{"FieldMatrixPathOverPathMax", Role::FieldMatrix, true},
                      LongPathCase{"TemperatureMatrixNameTooLong", Role::TemperatureMatrix, false},
                      LongPathCase{"TemperatureMatrixPathOverPathMax", Role::TemperatureMatrix,
                                   true}),
    [](const auto& info) { return info.param.Name; });

#ifdef _WIN32
// --- Files another program holds -----------------------------------------------------

std::string RoleName(Role role) {
  const char* const names[] = {"Source", "Background", "FieldMatrix", "TemperatureMatrix"};
  return names[static_cast<int>(role)];
}

void PrintTo(Role role, std::ostream* out) { *out << RoleName(role); }

class HeldFiles : public FaultTest, public ::testing::WithParamInterface<Role> {};

// A Windows program may open a file so that no other can open it as well, as a spreadsheet
// that shows a matrix does: the run cannot open it, and fails without touching it.
TEST_P(HeldFiles, AreAnUnexpectedFailureThatLeavesThemAsTheyAre) {
  const Role role = GetParam();
  const bool matrix = role == Role::FieldMatrix || role == Role::TemperatureMatrix;
  TransformSettings run = settings;
  run.BackgroundMode = BackgroundMode::BackgroundFile;
  const std::string held = PathOf(run, role);
  if (matrix) WriteFile(held, "old");
  const HANDLE handle = CreateFileW(PathFromUtf8(held).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();

  const RunOutcome outcome = Run(run);
  CloseHandle(handle);
  EXPECT_EQ(outcome, RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failure);
  EXPECT_TRUE(SwitchedOff());
  ExpectScansUnchanged();
  if (matrix) {
    EXPECT_EQ(ReadFile(held), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HeldFiles,
                         ::testing::Values(Role::Source, Role::Background, Role::FieldMatrix,
                                           Role::TemperatureMatrix),
                         [](const auto& info) { return RoleName(info.param); });
#endif

// --- Corrections beyond the range of a double ------------------------------------------

const std::string FixturesDir = QTX_EXAMPLES_DIR "/../tests/fixtures";

struct OverflowCase {
  std::string Name;
  std::string Source;  // a fixture
  BackgroundMode Mode;
  std::string Constant;
  bool Normalise;
};

void PrintTo(const OverflowCase& entry, std::ostream* out) { *out << entry.Name; }

class CorrectionOverflows : public FaultTest, public ::testing::WithParamInterface<OverflowCase> {};

// overflow.QTX has a field value of 1e308 and a highest field value of 1e-308, and
// overflow_highest.QTX a highest field value of -1e308: a correction can take either past
// the largest double, and a matrix must not hold inf or nan, which read back as no number.
TEST_P(CorrectionOverflows, IsAnUnexpectedFailure) {
  TransformSettings run = settings;
  run.SourcePath = FixturesDir + "/" + GetParam().Source;
  run.BackgroundPath = FixturesDir + "/overflow_background.QTX";
  run.BackgroundMode = GetParam().Mode;
  run.ConstantFieldText = GetParam().Constant;
  run.NormaliseField = GetParam().Normalise;

  EXPECT_EQ(Run(run), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), Failure);
  EXPECT_TRUE(SwitchedOff());
  const std::string fields = ReadFile(run.FieldMatrixPath);
  EXPECT_EQ(fields.find("inf"), std::string::npos) << fields;
  EXPECT_EQ(fields.find("nan"), std::string::npos) << fields;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CorrectionOverflows,
    ::testing::Values(OverflowCase{"SubtractingTheConstant", "overflow.QTX",
                                   BackgroundMode::ConstantValue, "-1e308", false},
                      OverflowCase{"SubtractingTheBackgroundScan", "overflow.QTX",
                                   BackgroundMode::BackgroundFile, "", false},
                      OverflowCase{"DividingByTheHighestFieldValue", "overflow.QTX",
                                   BackgroundMode::None, "", true},
                      // Only the highest field value overflows; it fails the run even where nothing
                      // is normalised by it, at the end of the first pass.
                      OverflowCase{"SubtractingTheConstantFromTheHighestFieldValue",
                                   "overflow_highest.QTX", BackgroundMode::ConstantValue, "1e308",
                                   false}),
    [](const auto& info) { return info.param.Name; });

// --- Odd paths on the command line -----------------------------------------------------

struct CliPathCase {
  std::string Name;
  std::string SourceName;      // the sample scan is copied here
  std::string BackgroundName;  // and its background here, when not empty
  std::vector<std::string> Arguments;
  std::string FieldMatrix;  // where the field matrix must be; empty: the run fails
  std::string TemperatureMatrix;
};

void PrintTo(const CliPathCase& entry, std::ostream* out) { *out << entry.Name; }

class CliPaths : public ::testing::TestWithParam<CliPathCase> {
 protected:
  // Runs the program in the scratch folder.
  int RunCli(const std::vector<std::string>& arguments) {
    const testing::CliResult result = testing::RunCli(arguments, outside, dir.Path(""));
    errors = result.Errors;
    return result.ExitStatus;
  }

  TempDir dir;
  TempDir outside;  // for what the program prints, apart from the files it writes
  std::string errors;
};

TEST_P(CliPaths, AreTakenAsTheyAreTyped) {
  const CliPathCase& entry = GetParam();
  const bool withBackground = !entry.BackgroundName.empty();
  TransformSettings reference;
  reference.SourcePath = QTX_EXAMPLES_DIR "/Field1.QTX";
  reference.BackgroundPath = QTX_EXAMPLES_DIR "/B_Field1.QTX";
  reference.FieldMatrixPath = outside.Path("reference.QTF");
  reference.TemperatureMatrixPath = outside.Path("reference.QTT");
  if (withBackground) reference.BackgroundMode = BackgroundMode::BackgroundFile;
  RecordingHost host;
  ASSERT_EQ(TransformRun().Run(reference, host), RunOutcome::Completed);

  std::filesystem::copy_file(reference.SourcePath, PathFromUtf8(dir.Path(entry.SourceName)));
  if (withBackground)
    std::filesystem::copy_file(reference.BackgroundPath,
                               PathFromUtf8(dir.Path(entry.BackgroundName)));
  const int status = RunCli(entry.Arguments);

  EXPECT_EQ(ReadFile(dir.Path(entry.SourceName)), ReadFile(reference.SourcePath));
  if (entry.FieldMatrix.empty()) {
    EXPECT_EQ(status, 1);
    // One line naming the cause, then the messages of the run.
    EXPECT_EQ(errors.rfind("qtx2matrix-cli: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3) << errors;
    EXPECT_TRUE(errors.ends_with(
        "\nwarning: Sorry, ERROR occured!\nwarning: The transformation has been corrupted!\n"))
        << errors;
    return;
  }
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(errors, "info: The transformation has been completed!\n");
  EXPECT_EQ(ReadFile(dir.Path(entry.FieldMatrix)), ReadFile(reference.FieldMatrixPath));
  EXPECT_EQ(ReadFile(dir.Path(entry.TemperatureMatrix)), ReadFile(reference.TemperatureMatrixPath));
}

const std::string LongestSource = std::string(NAME_MAX - 4, 'x') + ".QTX";
const std::string LongestWithoutExtension(NAME_MAX, 'x');

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CliPaths,
    ::testing::Values(
        CliPathCase{"EveryPathWithADashBlanksAndNonAscii",
                    "-scan μT.QTX",
                    "-B scan №1.QTX",
                    {"-f", "-field ü.QTF", "-t", "-temperature é.QTT", "-b", "-B scan №1.QTX", "--",
                     "-scan μT.QTX"},
                    "-field ü.QTF",
                    "-temperature é.QTT"},
        // Names in scripts outside any one ANSI code page, and a default matrix name made
        // from one.
        CliPathCase{"NamesInCyrillicChineseAndGerman",
                    "Поле.QTX",
                    "磁場.QTX",
                    {"-b", "磁場.QTX", "-f", "Feld-ä.QTF", "Поле.QTX"},
                    "Feld-ä.QTF",
                    "Поле.QTT"},
        CliPathCase{"LongFormsWithValuesThatLookLikeOptions",
                    "-n.QTX",
                    "--help",
                    {"--field=-c", "--temperature=--version", "--background=--help", "./-n.QTX"},
                    "-c",
                    "--version"},
        CliPathCase{"SourceNamedDashIsAFileNotStandardInput", "-", "", {"-"}, "-.QTF", "-.QTT"},
        CliPathCase{"LongestSourceNameGivesMatricesOfTheSameLength",
                    LongestSource,
                    "",
                    {LongestSource},
                    std::string(NAME_MAX - 4, 'x') + ".QTF",
                    std::string(NAME_MAX - 4, 'x') + ".QTT"},
        // The matrices' names gain an extension and so pass what a folder allows.
        CliPathCase{"LongestSourceNameWithoutExtensionFails",
                    LongestWithoutExtension,
                    "",
                    {LongestWithoutExtension},
                    "",
                    ""}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace qtx
