#pragma once

// Helpers shared by the engine's tests: scratch folders, scans built from parts, and a
// host that records what a run reports.

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "transform_run.h"

namespace qtx::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // A UTF-8 path, as the engine takes paths.
  std::string Path(const std::string& name) const;

 private:
  std::filesystem::path root_;
};

// Both take UTF-8 paths.
void WriteFile(const std::string& path, const std::string& bytes);

// A number as the matrix writer writes it: std::to_chars's shortest text, a zero as 0.
std::string WrittenForm(double value);

// The settings of a run in None mode whose four files are Field1.QTX, Field1.QTF,
// Field1.QTT and B_Field1.QTX in `dir`.
TransformSettings SettingsIn(const TempDir& dir);
std::string ReadFile(const std::string& path);
// The names of the temporary files in `dir` that outputs make beside their files (NAME.part...).
std::vector<std::string> TemporaryFilesIn(const std::string& dir);

// A scan file assembled from its fields, each given as it stands in the file (quotes
// included). The header is written on one line, each record on its own line, then the
// end flag and the footer, every line ended by CR LF.
struct ScanBuilder {
  std::vector<std::string> Header;  // 26 fields unless a test says otherwise
  std::vector<std::array<std::string, 5>> Records;
  std::vector<std::string> Trailer;  // the end flag and the seven footer values

  // A valid scan of xCount rows and yCount columns (start 0, step 1). The field value of
  // row r, column c is r*10+c+0.5, its temperature 300+r+c/10; footer value 2 is 99.
  static ScanBuilder Grid(int xCount, int yCount);
  // A background for Grid(xCount, yCount): the same settings, field values of 0.125 and a
  // highest field value of 0.5.
  static ScanBuilder Background(int xCount, int yCount);

  std::string& HeaderField(int position) { return Header[position - 1]; }
  std::string& FooterValue(int number) { return Trailer[number]; }
  std::string Build() const;
};

// Records every call a run makes on its host, in order.
class RecordingHost : public RunHost {
 public:
  void ShowMessage(const std::string& text, MessageKind kind) override;
  void SetTransformEnabled(bool enabled) override;
  void SetExitEnabled(bool enabled) override;
  void SwitchBackgroundRemovalOff() override;
  void NoteFailureCause(const std::string& cause) override { Causes.push_back(cause); }

  // "warning: TEXT", "info: TEXT", "transform on/off", "exit on/off", "switch off"
  std::vector<std::string> Events;
  std::vector<std::string> Causes;

  // The messages only, without the button events.
  std::vector<std::string> Messages() const;
};

// How WriteGridScan spells the records: as a scanner writes them, or with a blank after each
// comma, which a run reads as the same values but only record by record, its slowest way:
// for tests that need a run to last.
enum class GridRecords { Plain, ReadInTurn };

// Writes the scan that ScanBuilder::Grid(xCount, yCount) builds, record by record, for
// scans too large to hold in memory as a ScanBuilder.
void WriteGridScan(const std::string& path, int xCount, int yCount,
                   GridRecords records = GridRecords::Plain);

// The null device: a place that is no regular file on every system. Windows has it under
// the name NUL in every folder.
#ifdef _WIN32
inline constexpr const char* NullDevice = "NUL";
#else
inline constexpr const char* NullDevice = "/dev/null";
#endif

// The settings that tests of whole runs go through: every background mode, with and without
// normalising, and a constant that is no number.
struct RunMode {
  BackgroundMode Background;
  std::string Constant;
  bool Normalise;
};
extern const RunMode EveryRunMode[7];
void Apply(const RunMode& mode, TransformSettings& settings);
std::ostream& operator<<(std::ostream& out, const RunMode& mode);

// What a run gave: its outcome, every host call and cause, and both matrices as they were
// left ("(absent)" for one that does not exist).
struct RunResult {
  RunOutcome Outcome;
  std::vector<std::string> Events;
  std::vector<std::string> Causes;
  std::string FieldMatrix;
  std::string TemperatureMatrix;

  bool operator==(const RunResult&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RunResult& result);

// Removes both matrices, runs with `options` and a RecordingHost, and reads what is left.
RunResult RunAndRead(const TransformSettings& settings, RunOptions options);

// What qtx2matrix-cli did when run.
struct CliResult {
  int ExitStatus;      // -1 when it did not exit normally
  std::string Output;  // standard output, its lines ended by LF
  std::string Errors;  // standard error, likewise
  int Signal = 0;      // the signal that ended it, if one did
};

// Runs qtx2matrix-cli with `arguments`, in `workingDir` unless that is empty, with no
// standard input; what it prints is kept in files of `scratch`.
CliResult RunCli(const std::vector<std::string>& arguments, const TempDir& scratch,
                 const std::string& workingDir = "");

#ifndef _WIN32
// Runs `program` (a copy of qtx2matrix-cli, say) as RunCli runs qtx2matrix-cli, with
// `environment` ("NAME=VALUE" each) added to the test's own.
CliResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const TempDir& scratch, const std::vector<std::string>& environment = {});

// The program in a process of its own, sent signals, with descriptors closed or on a
// pseudo-terminal: these helpers are POSIX's fork, exec, kill and forkpty, and the tests
// that use them are skipped on Windows.

// How StartCli sets up the program's process besides its arguments.
struct CliSetup {
  std::string WorkingDir;  // the test's own unless given
  // Called in the new process just before the program starts, once its standard
  // descriptors are set up: to close some of them or to limit a resource. Only calls that
  // are safe after fork() belong here.
  std::function<void()> Prepare;
};

// qtx2matrix-cli running in a process of its own, with no standard input and its standard
// output and error into pipes that Finish reads. A process not finished is killed when
// this goes.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& arguments, const CliSetup& setup = {});
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void Signal(int signal) const;
  // Reads both outputs to their end and waits for the process to end.
  CliResult Finish();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int errors_ = -1;
};

// Runs qtx2matrix-cli with a pseudo-terminal as its standard input, output and error, as
// from a shell in a terminal window, and returns what it wrote there, byte for byte.
CliResult RunCliOnTerminal(const std::vector<std::string>& arguments, std::size_t columns = 80);
#endif

// The lines that a terminal shows after `bytes` have been written to it: a carriage return
// takes the cursor back to the start of its line, where the text after it overwrites what
// is there; the blanks at the end of each line and the empty line after the last newline
// are left out.
std::vector<std::string> TerminalLines(const std::string& bytes);

inline constexpr const char* SorryMessage = "warning: Sorry, ERROR occured!";
inline constexpr const char* CompletedMessage = "info: The transformation has been completed!";
inline constexpr const char* CorruptedMessage = "warning: The transformation has been corrupted!";
inline constexpr const char* CancelledMessage = "warning: The transformation has been cancelled!";

}  // namespace qtx::testing
