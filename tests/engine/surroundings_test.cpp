// A run among other programs: scans that change while it works, a slip that names a scan as a
// matrix, a second run writing the same matrix, a file far larger than what it holds, and
// header texts of the longest length.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "system_file.h"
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

// --- Scans that change during a run ----------------------------------------------------

// When a scan is changed, and how.
enum class Change {
  RenamedOverDuringTheFirstPass,  // a new version moved over the path (mv)
  RenamedOverBetweenThePasses,
  RewrittenDuringTheFirstPass,  // an editor saving in place, at the same size
  RewrittenDuringTheSecondPass,
  // in place at the same size, and its modification time then put back (rsync --inplace -t)
  RewrittenWithItsTimePutBackDuringTheFirstPass,
};

struct ChangeCase {
  std::string Name;
  bool Background;
  Change When;
  std::string Cause;  // after the scan's path
};

void PrintTo(const ChangeCase& entry, std::ostream* out) { *out << entry.Name; }

// Changes the scan once, from the run's own calls: a progress report of a pass, or the end of
// the first pass, which an added sink sees as its Close.
class ChangingHost : public RecordingHost, public MatrixSink {
 public:
  ChangingHost(Change when, std::string path, std::string newVersion)
      : when_(when), path_(std::move(path)), newVersion_(std::move(newVersion)) {}

  bool ReportProgress(const RunProgress& progress) override {
    const bool duringFirst = when_ == Change::RenamedOverDuringTheFirstPass ||
                             when_ == Change::RewrittenDuringTheFirstPass ||
                             when_ == Change::RewrittenWithItsTimePutBackDuringTheFirstPass;
    if (progress.Pass == (duringFirst ? 1 : 2) && when_ != Change::RenamedOverBetweenThePasses) {
      MakeTheChange();
    }
    return true;
  }
  void Begin(const MatrixShape&) override {}
  void Value(const FieldValue&, std::string_view) override {}
  void EndRow() override {}
  void Close() override {
    if (when_ == Change::RenamedOverBetweenThePasses) MakeTheChange();
  }

  // Whether the system refused the change (Windows refuses some, see below).
  bool Refused() const { return refused_; }

 private:
#ifdef _WIN32
  // Windows' forms of the changes. A run holds each scan it reads open, denying others the
  // right to write, rename or delete it, so that no program can change a scan while a pass
  // reads it: Windows refuses such a change, which is then noted. Between the passes the
  // scans are closed, and a scan renamed over then is the fault it is elsewhere.
  void MakeTheChange() {
    if (changed_) return;
    changed_ = true;
    if (when_ == Change::RenamedOverDuringTheFirstPass ||
        when_ == Change::RenamedOverBetweenThePasses) {
      WriteFile(path_ + ".new", newVersion_);
      std::error_code error;
      std::filesystem::rename(PathFromUtf8(path_ + ".new"), PathFromUtf8(path_), error);
      refused_ = static_cast<bool>(error);
    } else {
      const HANDLE file = CreateFileW(PathFromUtf8(path_).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        refused_ = true;
        return;
      }
      DWORD written = 0;
      EXPECT_TRUE(::WriteFile(file, newVersion_.data(), static_cast<DWORD>(newVersion_.size()),
                              &written, nullptr));
      // A time no earlier write can have left: 2033, in 100-nanosecond steps since 1601.
      const ULONGLONG steps = (2000000000ULL + 11644473600ULL) * 10000000ULL;
      const FILETIME later{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
      EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &later));
      CloseHandle(file);
    }
  }
#else
  void MakeTheChange() {
    if (changed_) return;
    changed_ = true;
    if (when_ == Change::RenamedOverDuringTheFirstPass ||
        when_ == Change::RenamedOverBetweenThePasses) {
      WriteFile(path_ + ".new", newVersion_);
      std::filesystem::rename(path_ + ".new", path_);
    } else {
      // A write through a descriptor of its own, as an editor saving in place makes it: the
      // same size, so that only the time of the change tells.
      const int file = ::open(path_.c_str(), O_WRONLY);
      ASSERT_GE(file, 0);
      struct stat before {};
      ASSERT_EQ(::fstat(file, &before), 0);
      ASSERT_EQ(::pwrite(file, newVersion_.data(), newVersion_.size(), 0),
                static_cast<ssize_t>(newVersion_.size()));
      struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};  // no earlier write's
      if (when_ == Change::RewrittenWithItsTimePutBackDuringTheFirstPass) later[1] = before.st_mtim;
      ASSERT_EQ(::futimens(file, later), 0);
      ::close(file);
    }
  }
#endif

  const Change when_;
  const std::string path_;
  const std::string newVersion_;
  bool changed_ = false;
  bool refused_ = false;
};

class ChangingScans : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangingScans, AreNeverReportedAsConverted) {
  const ChangeCase& entry = GetParam();
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  settings.NormaliseField = true;
  const ScanBuilder scan = ScanBuilder::Grid(20, 20);
  ScanBuilder newVersion = scan;
  newVersion.FooterValue(2) = "77";  // the same length: another highest field value
  WriteFile(settings.SourcePath, scan.Build());
  if (entry.Background) {
    settings.BackgroundMode = BackgroundMode::BackgroundFile;
    WriteFile(settings.BackgroundPath, scan.Build());
  }
  const std::string& changed = entry.Background ? settings.BackgroundPath : settings.SourcePath;

  ChangingHost host(entry.When, changed, newVersion.Build());
  RunOptions options;
  options.Progress.StepBytes = 1;
  options.Progress.Interval = std::chrono::steady_clock::duration::zero();
  options.FieldSinks = {&host};
  options.Strategy.AlwaysTwoPasses = true;
#ifdef _WIN32
  const RunOutcome outcome = TransformRun(options).Run(settings, host);
  EXPECT_EQ(host.Refused(), entry.When != Change::RenamedOverBetweenThePasses);
  if (host.Refused()) {
    // The scan stayed as it was, and the run converts it.
    EXPECT_EQ(outcome, RunOutcome::Completed);
    EXPECT_EQ(host.Messages(), std::vector<std::string>{CompletedMessage});
    return;
  }
  EXPECT_EQ(outcome, RunOutcome::Corrupted);
#else
  EXPECT_EQ(TransformRun(options).Run(settings, host), RunOutcome::Corrupted);
#endif
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  EXPECT_EQ(host.Causes, std::vector<std::string>{changed + ": " + entry.Cause});
}

constexpr const char* ChangedBetween = "the scan has changed since the run's first pass read it";
constexpr const char* ChangedWhile = "the scan changed while the run read it";

INSTANTIATE_TEST_SUITE_P(
    Runs, ChangingScans,
    ::testing::Values(ChangeCase{"SourceRenamedOverDuringTheFirstPass", false,
                                 Change::RenamedOverDuringTheFirstPass, ChangedBetween},
                      ChangeCase{"SourceRenamedOverBetweenThePasses", false,
                                 Change::RenamedOverBetweenThePasses, ChangedBetween},
                      ChangeCase{"SourceRewrittenDuringTheFirstPass", false,
                                 Change::RewrittenDuringTheFirstPass, ChangedWhile},
                      ChangeCase{"SourceRewrittenDuringTheSecondPass", false,
                                 Change::RewrittenDuringTheSecondPass, ChangedWhile},
                      ChangeCase{"SourceRewrittenWithItsTimePutBack", false,
                                 Change::RewrittenWithItsTimePutBackDuringTheFirstPass,
                                 ChangedWhile},
                      ChangeCase{"BackgroundRenamedOverBetweenThePasses", true,
                                 Change::RenamedOverBetweenThePasses, ChangedBetween},
                      ChangeCase{"BackgroundRewrittenDuringTheSecondPass", true,
                                 Change::RewrittenDuringTheSecondPass, ChangedWhile}),
    [](const auto& info) { return info.param.Name; });

// --- Slips of the finger -----------------------------------------------------------------

struct SlipCase {
  std::string Name;
  // Which settings name one file: the first is set to the second.
  std::string TransformSettings::*Path;
  std::string TransformSettings::*SameAs;
};

void PrintTo(const SlipCase& entry, std::ostream* out) { *out << entry.Name; }

class Slips : public ::testing::TestWithParam<SlipCase> {};

// Such as the temperature matrix typed for the scan: the run refuses it before it opens the
// first matrix, so the field matrix keeps what it held.
TEST_P(Slips, LeaveEveryFileAsItWas) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  settings.BackgroundMode = BackgroundMode::BackgroundFile;
  const ScanBuilder scan = ScanBuilder::Grid(2, 2);
  WriteFile(settings.SourcePath, scan.Build());
  WriteFile(settings.BackgroundPath, scan.Build());
  WriteFile(settings.FieldMatrixPath, "earlier field matrix");
  WriteFile(settings.TemperatureMatrixPath, "earlier temperature matrix");
  settings.*GetParam().Path = settings.*GetParam().SameAs;
  std::vector<std::string> before;
  for (const char* name : {"Field1.QTX", "B_Field1.QTX", "Field1.QTF", "Field1.QTT"}) {
    before.push_back(ReadFile(dir.Path(name)));
  }

  RecordingHost host;
  EXPECT_EQ(TransformRun().Run(settings, host), RunOutcome::Corrupted);
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{SorryMessage, CorruptedMessage}));
  std::vector<std::string> after;
  for (const char* name : {"Field1.QTX", "B_Field1.QTX", "Field1.QTF", "Field1.QTT"}) {
    after.push_back(ReadFile(dir.Path(name)));
  }
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Slips,
    ::testing::Values(
        SlipCase{"SourceIsTheTemperatureMatrix", &TransformSettings::SourcePath,
                 &TransformSettings::TemperatureMatrixPath},
        SlipCase{"TemperatureMatrixIsTheSource", &TransformSettings::TemperatureMatrixPath,
                 &TransformSettings::SourcePath},
        SlipCase{"TemperatureMatrixIsTheBackground", &TransformSettings::TemperatureMatrixPath,
                 &TransformSettings::BackgroundPath},
        SlipCase{"BackgroundIsTheTemperatureMatrix", &TransformSettings::BackgroundPath,
                 &TransformSettings::TemperatureMatrixPath},
        SlipCase{"BothMatricesOnOneFile", &TransformSettings::TemperatureMatrixPath,
                 &TransformSettings::FieldMatrixPath}),
    [](const auto& info) { return info.param.Name; });

// --- Two runs, one matrix ------------------------------------------------------------------

TEST(MatrixLocks, ARunRefusesAMatrixThatAnotherRunIsWriting) {
  for (const bool fieldMatrix : {true, false}) {
    SCOPED_TRACE(fieldMatrix ? "field matrix" : "temperature matrix");
    TempDir dir;
    TransformSettings settings = testing::SettingsIn(dir);
    WriteFile(settings.SourcePath, ScanBuilder::Grid(2, 2).Build());
    WriteFile(settings.FieldMatrixPath, "the other run's field matrix");
    WriteFile(settings.TemperatureMatrixPath, "the other run's temperature matrix");
    const std::string& locked =
        fieldMatrix ? settings.FieldMatrixPath : settings.TemperatureMatrixPath;

#ifdef _WIN32
    // The other run: the matrix held open as a run holds it. On Windows that is a share
    // mode, which holds against every other opening, in this process as well.
    SystemFile other;
    other.OpenForWriting(locked);
    const std::string cause = locked + ": " + InUseCause;
#else
    // The other run: a second process that holds the matrix as a run holds it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    if (other == 0) {
      const int file = ::open(locked.c_str(), O_WRONLY);
      if (file < 0 || flock(file, LOCK_EX) != 0) _exit(1);
      char signal = 1;
      if (write(ready[1], &signal, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    const std::string cause = locked + ": in use by another run";
#endif

    RecordingHost host;
    EXPECT_EQ(TransformRun().Run(settings, host), RunOutcome::Corrupted);
    EXPECT_EQ(host.Causes, std::vector<std::string>{cause});
    EXPECT_EQ(ReadFile(settings.FieldMatrixPath), "the other run's field matrix");
    EXPECT_EQ(ReadFile(settings.TemperatureMatrixPath), "the other run's temperature matrix");

#ifdef _WIN32
    other.Close();
#else
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
#endif
    host = RecordingHost();
    EXPECT_EQ(TransformRun().Run(settings, host), RunOutcome::Completed);  // free again
  }
}

// --- Sizes ---------------------------------------------------------------------------------

// A file that claims a terabyte and holds a header: a step of 1e-300 leaves the grid count
// without practical end, and the records that would end it are not there.
TEST(Sizes, AHugeSparseFileEndsTheRunAtOnce) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  ScanBuilder scan = ScanBuilder::Grid(2, 2);
  scan.HeaderField(17) = "1e-300";
  scan.Records.clear();
  scan.Trailer.clear();
  WriteFile(settings.SourcePath, scan.Build());
#ifdef _WIN32
  // Windows makes a file sparse only when asked to; otherwise it would set aside the space.
  {
    const HANDLE file =
        CreateFileW(PathFromUtf8(settings.SourcePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD returned = 0;
    const bool sparse =
        DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = LONGLONG{1} << 40;
    const bool resized =
        sparse && SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!sparse) GTEST_SKIP() << "the file system holds no sparse files";
    ASSERT_TRUE(resized) << error;
  }
#else
  std::filesystem::resize_file(settings.SourcePath, std::uintmax_t{1} << 40);
#endif

  RecordingHost host;
  EXPECT_EQ(TransformRun().Run(settings, host), RunOutcome::Corrupted);
  ASSERT_EQ(host.Causes.size(), 1u);
  EXPECT_NE(host.Causes[0].find("line 2: a field longer than 1 MiB"), std::string::npos)
      << host.Causes[0];
}

#ifndef _WIN32
// Peak memory of a run of `scan` in a process of its own, beyond what the process held.
long PeakKibibytesOfARun(const std::string& scan) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.SourcePath, scan);
  int result[2];
  if (pipe(result) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long before = usage.ru_maxrss;
    RecordingHost host;
    TransformRun().Run(settings, host);
    getrusage(RUSAGE_SELF, &usage);
    const long grown = usage.ru_maxrss - before;
    _exit(write(result[1], &grown, sizeof grown) == sizeof grown ? 0 : 1);
  }
  long grown = -1;
  if (read(result[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  waitpid(child, nullptr, 0);
  close(result[0]);
  close(result[1]);
  return grown;
}
#endif

// Every header text and footer value as long as a field may be: the run keeps none of them
// beyond its reading, so its memory is that of a scan with short ones.
TEST(Sizes, LongestHeaderAndFooterTextsKeepMemoryFlat) {
#ifdef _WIN32
  GTEST_SKIP() << "the peak memory of a run is measured in a forked child (fork, getrusage)";
#else
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  const ScanBuilder plain = ScanBuilder::Grid(3, 3);
  ScanBuilder padded = plain;
  const std::string longest = "\"" + std::string((1 << 20) - 8, 'x') + "\"";
  for (const int position : {3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 24, 25}) {
    padded.HeaderField(position) = longest;
  }
  for (const int number : {1, 3, 4, 5, 6, 7}) padded.FooterValue(number) = longest;
  const long plainPeak = PeakKibibytesOfARun(plain.Build());
  const long paddedPeak = PeakKibibytesOfARun(padded.Build());
  ASSERT_GE(plainPeak, 0);
  ASSERT_GE(paddedPeak, 0);
  // The reader's buffer, the fields being read and the record step's threads: a few MiB, not
  // one for every long text (eighteen here).
  EXPECT_LT(paddedPeak - plainPeak, 8 * 1024) << plainPeak << " KiB, then " << paddedPeak;
#endif
}

}  // namespace
}  // namespace qtx
