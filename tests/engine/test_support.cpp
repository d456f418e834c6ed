#include "test_support.h"

#include <sys/wait.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace qtx::testing {

TempDir::TempDir() {
  std::random_device random;
  for (;;) {
    root_ = std::filesystem::temp_directory_path() /
            ("qtx-test-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(root_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string WrittenForm(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value == 0 ? 0.0 : value).ptr);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TransformSettings SettingsIn(const TempDir& dir) {
  TransformSettings settings;
  settings.SourcePath = dir.Path("Field1.QTX");
  settings.FieldMatrixPath = dir.Path("Field1.QTF");
  settings.TemperatureMatrixPath = dir.Path("Field1.QTT");
  settings.BackgroundPath = dir.Path("B_Field1.QTX");
  return settings;
}

ScanBuilder ScanBuilder::Grid(int xCount, int yCount) {
  ScanBuilder scan;
  scan.Header = {"\"QTX\"", "1", "\"2026-12-14\"", "\"10:12:31\"", "\"HP-3\"", "0",
                 std::to_string(xCount), std::to_string(yCount), "1", "\"Gaussmeter\"", "3",
                 "\"DC\"", "16", "\"mT\"", "0.001", "\"K\"", "1", "0", "0", "0",
                 std::to_string(xCount - 1), std::to_string(yCount - 1), "0", "\"XY\"",
                 "\"operator\"", "\"START\""};
  for (int row = 0; row < xCount; ++row) {
    for (int column = 0; column < yCount; ++column) {
      std::ostringstream field;
      std::ostringstream temperature;
      field << row * 10 + column + 0.5;
      temperature << 300 + row + column / 10.0;
      scan.Records.push_back(
          {std::to_string(row), std::to_string(column), "0", field.str(), temperature.str()});
    }
  }
  scan.Trailer = {"\"END\"", "0.5", "99", "50", "300", "301", "912", "441"};
  return scan;
}

ScanBuilder ScanBuilder::Background(int xCount, int yCount) {
  ScanBuilder scan = Grid(xCount, yCount);
  for (auto& record : scan.Records) record[3] = "0.125";
  scan.FooterValue(2) = "0.5";
  return scan;
}

std::string ScanBuilder::Build() const {
  std::string text;
  const auto appendLine = [&text](const auto& fields, std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count && i < fields.size(); ++i) {
      if (i > first) text += ',';
      text += fields[i];
    }
    text += "\r\n";
  };
  appendLine(Header, 0, Header.size());
  for (const auto& record : Records) appendLine(record, 0, record.size());
  if (!Trailer.empty()) appendLine(Trailer, 0, 1);
  if (Trailer.size() > 1) appendLine(Trailer, 1, Trailer.size() - 1);
  return text;
}

namespace {

std::string ShellQuote(const std::string& argument) {
  std::string quoted = "'";
  for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

CliResult RunCli(const std::vector<std::string>& arguments, const TempDir& scratch,
                 const std::string& workingDir) {
  std::string command;
  if (!workingDir.empty()) command.append("cd ").append(ShellQuote(workingDir)).append(" && ");
  command += ShellQuote(QTX_CLI_PATH);
  for (const std::string& argument : arguments) command.append(" ").append(ShellQuote(argument));
  command.append(" >").append(ShellQuote(scratch.Path("stdout")));
  command.append(" 2>").append(ShellQuote(scratch.Path("stderr"))).append(" </dev/null");
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(scratch.Path("stdout")),
          ReadFile(scratch.Path("stderr"))};
}

const RunMode EveryRunMode[7] = {
    {BackgroundMode::None, "", false},          {BackgroundMode::None, "", true},
    {BackgroundMode::ConstantValue, "0.5", false}, {BackgroundMode::ConstantValue, "0.5", true},
    {BackgroundMode::ConstantValue, "x", true},  {BackgroundMode::BackgroundFile, "", false},
    {BackgroundMode::BackgroundFile, "", true},
};

void Apply(const RunMode& mode, TransformSettings& settings) {
  settings.BackgroundMode = mode.Background;
  settings.ConstantFieldText = mode.Constant;
  settings.NormaliseField = mode.Normalise;
}

std::ostream& operator<<(std::ostream& out, const RunMode& mode) {
  return out << "background mode " << static_cast<int>(mode.Background) << ", constant "
             << mode.Constant << ", normalise " << mode.Normalise;
}

std::ostream& operator<<(std::ostream& out, const RunResult& result) {
  out << "outcome " << static_cast<int>(result.Outcome) << ";";
  for (const std::string& event : result.Events) out << " [" << event << "]";
  for (const std::string& cause : result.Causes) out << " cause: " << cause;
  return out << "\nfields:\n"
             << result.FieldMatrix << "temperatures:\n"
             << result.TemperatureMatrix;
}

RunResult RunAndRead(const TransformSettings& settings, RunOptions options) {
  for (const std::string* matrix : {&settings.FieldMatrixPath, &settings.TemperatureMatrixPath}) {
    std::filesystem::remove(*matrix);
  }
  RecordingHost host;
  const RunOutcome outcome = TransformRun(std::move(options)).Run(settings, host);
  const auto contents = [](const std::string& path) {
    return std::filesystem::exists(path) ? ReadFile(path) : std::string("(absent)");
  };
  return {outcome, host.Events, host.Causes, contents(settings.FieldMatrixPath),
          contents(settings.TemperatureMatrixPath)};
}

void RecordingHost::ShowMessage(const std::string& text, MessageKind kind) {
  Events.push_back((kind == MessageKind::Warning ? "warning: " : "info: ") + text);
}

void RecordingHost::SetTransformEnabled(bool enabled) {
  Events.push_back(enabled ? "transform on" : "transform off");
}

void RecordingHost::SetExitEnabled(bool enabled) {
  Events.push_back(enabled ? "exit on" : "exit off");
}

void RecordingHost::SwitchBackgroundRemovalOff() { Events.push_back("switch off"); }

std::vector<std::string> RecordingHost::Messages() const {
  std::vector<std::string> messages;
  for (const std::string& event : Events) {
    if (event.rfind("warning: ", 0) == 0 || event.rfind("info: ", 0) == 0) {
      messages.push_back(event);
    }
  }
  return messages;
}

}  // namespace qtx::testing
