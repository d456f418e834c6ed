#include "test_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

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

std::string WrittenForm(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value == 0 ? 0.0 : value).ptr);
}

namespace {

std::string ReadWhole(const std::string& path, std::ios::openmode mode) {
  std::ifstream file(PathFromUtf8(path), mode);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace

std::vector<std::string> TemporaryFilesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".part") != std::string::npos) found.push_back(name);
  }
  return found;
}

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
  scan.Header = {"\"QTX\"",
                 "1",
                 "\"2026-12-14\"",
                 "\"10:12:31\"",
                 "\"HP-3\"",
                 "0",
                 std::to_string(xCount),
                 std::to_string(yCount),
                 "1",
                 "\"Gaussmeter\"",
                 "3",
                 "\"DC\"",
                 "16",
                 "\"mT\"",
                 "0.001",
                 "\"K\"",
                 "1",
                 "0",
                 "0",
                 "0",
                 std::to_string(xCount - 1),
                 std::to_string(yCount - 1),
                 "0",
                 "\"XY\"",
                 "\"operator\"",
                 "\"START\""};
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

void WriteGridScan(const std::string& path, int xCount, int yCount, GridRecords spelling) {
  const char* const format =
      spelling == GridRecords::Plain ? "%d,%d,0,%g,%g\r\n" : "%d, %d, 0, %g, %g\r\n";
  // The header and trailer of the grid, without its records, which follow the header line.
  ScanBuilder frame = ScanBuilder::Grid(xCount, 0);
  frame.HeaderField(8) = std::to_string(yCount);
  frame.HeaderField(22) = std::to_string(yCount - 1);
  const std::string text = frame.Build();
  const std::size_t headerEnd = text.find("\r\n") + 2;

  std::ofstream file(PathFromUtf8(path), std::ios::binary);
  file << text.substr(0, headerEnd);
  std::string records;
  char record[96];
  for (int row = 0; row < xCount; ++row) {
    records.clear();
    for (int column = 0; column < yCount; ++column) {
      // %g writes a double as an ostream does by default, as Grid writes it.
      const int length = std::snprintf(record, sizeof record, format, row, column,
                                       row * 10 + column + 0.5, 300 + row + column / 10.0);
      records.append(record, static_cast<std::size_t>(length));
    }
    file << records;
  }
  file << text.substr(headerEnd);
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

// A process that ends by an exception nobody handled has the exception's code for its exit
// status: a status of severity "error" or "warning", which no program returns of its own.
bool EndedByException(DWORD exitCode) { return (exitCode & 0xC0000000u) >= 0x80000000u; }

std::string ExceptionText(DWORD code) {
  static const std::pair<DWORD, const char*> names[] = {
      {0x80000003u, "breakpoint"},           {0xC0000005u, "access violation"},
      {0xC000001Du, "illegal instruction"},  {0xC0000094u, "integer division by zero"},
      {0xC00000FDu, "stack overflow"},       {0xC0000374u, "heap corruption"},
      {0xC0000409u, "stack buffer overrun"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  for (const auto& [known, name] : names) {
    if (known == code) return std::string(hex) + ", " + name;
  }
  return hex;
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
  // Wine, loaded by many tests at once, now and then fails to start a process; a few more
  // tries tell that apart from a program that cannot be started at all.
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       workingDir.empty() ? nullptr : directory.c_str(), &startup, &process);
  }
  const bool ran = started && WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                   GetExitCodeProcess(process.hProcess, &exitCode);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  // The C runtime writes both streams in text mode, each line ended by CR LF; read as text,
  // they end in LF as on every other system.
  CliResult result{ran ? static_cast<int>(exitCode) : -1,
                   ReadWhole(scratch.Path("stdout"), std::ios::in),
                   ReadWhole(scratch.Path("stderr"), std::ios::in)};
  if (ran && EndedByException(exitCode)) {
    // No exit status of the program's own: the crash is named where every test shows what
    // the program printed.
    result.ExitStatus = -1;
    result.Errors += "[ended by an unhandled exception: " + ExceptionText(exitCode) + "]\n";
  }
  return result;
}

#else

namespace {

std::string ShellQuote(const std::string& argument) {
  std::string quoted = "'";
  for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the shell's `command` followed by `arguments`, quoted, with no standard input, and
// its standard output and error into files of `scratch`.
CliResult RunInShell(std::string command, const std::vector<std::string>& arguments,
                     const TempDir& scratch) {
  for (const std::string& argument : arguments) command.append(" ").append(ShellQuote(argument));
  command.append(" >").append(ShellQuote(scratch.Path("stdout")));
  command.append(" 2>").append(ShellQuote(scratch.Path("stderr"))).append(" </dev/null");
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(scratch.Path("stdout")),
          ReadFile(scratch.Path("stderr"))};
}

}  // namespace

CliResult RunCli(const std::vector<std::string>& arguments, const TempDir& scratch,
                 const std::string& workingDir) {
  std::string command;
  if (!workingDir.empty()) command.append("cd ").append(ShellQuote(workingDir)).append(" && ");
  return RunInShell(command + ShellQuote(QTX_CLI_PATH), arguments, scratch);
}

CliResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const TempDir& scratch, const std::vector<std::string>& environment) {
  std::string command = "env";
  for (const std::string& variable : environment) command.append(" ").append(ShellQuote(variable));
  command.append(" ").append(ShellQuote(program));
  return RunInShell(std::move(command), arguments, scratch);
}

namespace {

CliResult ResultOf(int status, std::string output, std::string errors) {
  CliResult result{-1, std::move(output), std::move(errors)};
  if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(QTX_CLI_PATH)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Reads what `descriptor` gives until its end: a pipe's writers all gone, or a terminal's
// other side closed (EIO).
void ReadAvailable(int descriptor, std::string& into, bool& ended) {
  char buffer[65536];
  const ssize_t length = read(descriptor, buffer, sizeof buffer);
  if (length > 0) {
    into.append(buffer, static_cast<std::size_t>(length));
  } else if (length == 0 || errno != EINTR) {
    ended = true;
  }
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& arguments, const CliSetup& setup) {
  int output[2];
  int errors[2];
  if (pipe(output) != 0 || pipe(errors) != 0) return;
  std::vector<char*> argv = ArgumentVector(arguments);
  pid_ = fork();
  if (pid_ == 0) {
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, 0);
    dup2(output[1], 1);
    dup2(errors[1], 2);
    for (const int descriptor : {none, output[0], output[1], errors[0], errors[1]})
      close(descriptor);
    if (!setup.WorkingDir.empty() && chdir(setup.WorkingDir.c_str()) != 0) _exit(126);
    if (setup.Prepare) setup.Prepare();
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(output[1]);
  close(errors[1]);
  output_ = output[0];
  errors_ = errors[0];
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
  if (output_ >= 0) close(output_);
  if (errors_ >= 0) close(errors_);
}

void CliProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

CliResult CliProcess::Finish() {
  std::string output;
  std::string errors;
  bool outputEnded = output_ < 0;
  bool errorsEnded = errors_ < 0;
  while (!outputEnded || !errorsEnded) {
    pollfd watched[] = {{outputEnded ? -1 : output_, POLLIN, 0},
                        {errorsEnded ? -1 : errors_, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) continue;
    if (watched[0].revents != 0) ReadAvailable(output_, output, outputEnded);
    if (watched[1].revents != 0) ReadAvailable(errors_, errors, errorsEnded);
  }
  int status = 0;
  if (pid_ > 0) {
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  return ResultOf(status, std::move(output), std::move(errors));
}

CliResult RunCliOnTerminal(const std::vector<std::string>& arguments, std::size_t columns) {
  std::vector<char*> argv = ArgumentVector(arguments);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) return {-1, "", "forkpty failed"};
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string written;
  for (bool ended = false; !ended;) ReadAvailable(terminal, written, ended);
  close(terminal);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ResultOf(status, "", std::move(written));
}

#endif

std::vector<std::string> TerminalLines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char byte : bytes) {
    if (byte == '\r') {
      column = 0;
    } else if (byte == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size()) {
        line[column] = byte;
      } else {
        line.push_back(byte);
      }
      ++column;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

const RunMode EveryRunMode[7] = {
    {BackgroundMode::None, "", false},
    {BackgroundMode::None, "", true},
    {BackgroundMode::ConstantValue, "0.5", false},
    {BackgroundMode::ConstantValue, "0.5", true},
    {BackgroundMode::ConstantValue, "x", true},
    {BackgroundMode::BackgroundFile, "", false},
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
