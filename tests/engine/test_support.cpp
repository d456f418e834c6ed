#include "test_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "system_path.h"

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

std::string TempDir::Path(const std::string& name) const {
  return PathToUtf8(root_ / PathFromUtf8(name));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(PathFromUtf8(path), std::ios::binary) << bytes;
}

namespace {

std::string ReadWhole(const std::string& path, std::ios::openmode mode) {
  std::ifstream file(PathFromUtf8(path), mode);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace

std::string ReadFile(const std::string& path) { return ReadWhole(path, std::ios::binary); }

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

#ifdef _WIN32

namespace {

std::wstring Widen(const std::string& utf8) { return PathFromUtf8(utf8).native(); }

// Quotes an argument so that the program's CommandLineToArgvW gives it back as it is:
// backslashes stand for themselves except before a double quote, where each one is doubled
// and the quote escaped by one more.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// A handle the program inherits as one of its standard streams.
HANDLE InheritedHandle(const std::string& path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle = CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ADD_FAILURE() << path << ": error " << GetLastError();
  return handle;
}

}  // namespace

CliResult RunCli(const std::vector<std::string>& arguments, const TempDir& scratch,
                 const std::string& workingDir) {
  const std::wstring program = Widen(QTX_CLI_PATH);
  std::wstring commandLine = QuoteArgument(program);
  for (const std::string& argument : arguments)
    commandLine += L" " + QuoteArgument(Widen(argument));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = InheritedHandle("NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = InheritedHandle(scratch.Path("stdout"), GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = InheritedHandle(scratch.Path("stderr"), GENERIC_WRITE, CREATE_ALWAYS);
  const std::wstring directory = Widen(workingDir);
  PROCESS_INFORMATION process{};
  DWORD exitCode = 0;
  const bool ran =
      CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     workingDir.empty() ? nullptr : directory.c_str(), &startup, &process) &&
      WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(process.hProcess, &exitCode);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  // The C runtime writes both streams in text mode, each line ended by CR LF; read as text,
  // they end in LF as on every other system.
  return {ran ? static_cast<int>(exitCode) : -1, ReadWhole(scratch.Path("stdout"), std::ios::in),
          ReadWhole(scratch.Path("stderr"), std::ios::in)};
}

#else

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

#endif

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
