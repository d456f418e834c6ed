#pragma once

// Helpers shared by the engine's tests: scratch folders, scans built from parts, and a
// host that records what a run reports.

#include <array>
#include <filesystem>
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

  std::string Path(const std::string& name) const { return (root_ / name).string(); }

 private:
  std::filesystem::path root_;
};

void WriteFile(const std::string& path, const std::string& bytes);

// A number as the matrix writer writes it: std::to_chars's shortest text, a zero as 0.
std::string WrittenForm(double value);

// The settings of a run in None mode whose four files are Field1.QTX, Field1.QTF,
// Field1.QTT and B_Field1.QTX in `dir`.
TransformSettings SettingsIn(const TempDir& dir);
std::string ReadFile(const std::string& path);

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
  std::string Output;  // standard output
  std::string Errors;  // standard error
};

// Runs qtx2matrix-cli with `arguments`, in `workingDir` unless that is empty, with no
// standard input; what it prints is kept in files of `scratch`.
CliResult RunCli(const std::vector<std::string>& arguments, const TempDir& scratch,
                 const std::string& workingDir = "");

inline constexpr const char* SorryMessage = "warning: Sorry, ERROR occured!";
inline constexpr const char* CompletedMessage = "info: The transformation has been completed!";
inline constexpr const char* CorruptedMessage = "warning: The transformation has been corrupted!";

}  // namespace qtx::testing
