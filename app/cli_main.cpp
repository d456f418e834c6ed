// qtx2matrix-cli: converts QTX scans into their QTF and QTT matrices without a window.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_batch.h"
#include "cli_command_line.h"
#include "cli_system.h"
#include "utf8_arguments.h"
#include "worker_pool.h"

#if !defined(QTX_HAVE_PREVIEW) && !defined(_WIN32)
#include <unistd.h>

#include <filesystem>
#include <system_error>
#endif

#ifdef QTX_HAVE_PREVIEW
#include <memory>

#include "cli_outputs.h"
#include "offscreen_gui.h"
#endif

#ifndef QTX2MATRIX_VERSION
#define QTX2MATRIX_VERSION "unknown"
#endif

namespace {

constexpr int ExitCompleted = 0;
constexpr int ExitNotCompleted = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;  // as a shell reports a program ended by SIGINT

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "qtx2matrix-cli: %s\nTry 'qtx2matrix-cli --help'.\n", problem.c_str());
  return ExitUsage;
}

int ExitStatus(const std::vector<qtx::cli::ScanResult>& results) {
  const auto stopped = [](const qtx::cli::ScanResult& result) {
    return !result || *result == qtx::RunOutcome::Cancelled;
  };
  if (std::any_of(results.begin(), results.end(), stopped)) return ExitInterrupted;
  const auto completed = [](const qtx::cli::ScanResult& result) {
    return *result == qtx::RunOutcome::Completed;
  };
  return std::all_of(results.begin(), results.end(), completed) ? ExitCompleted : ExitNotCompleted;
}

#if !defined(QTX_HAVE_PREVIEW) && defined(QTX_OUTPUTS_PROGRAM) && !defined(_WIN32)
// The further outputs are drawn with Qt, whose libraries take some 10 MiB of memory from
// the moment they are loaded, so this program leaves them to a twin of its own that has
// them: beside it in the build, in libexec once installed. Replaces this process with the
// twin, on the same arguments; returns only when there is none.
void HandOverToTheTwinWithOutputs(char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::filesystem::path folder = self.parent_path();
  for (const std::filesystem::path& twin :
       {folder / QTX_OUTPUTS_PROGRAM, folder / QTX_OUTPUTS_INSTALLED / QTX_OUTPUTS_PROGRAM}) {
    if (access(twin.c_str(), X_OK) == 0) execv(twin.c_str(), argv);
  }
}
#endif

#ifdef QTX_HAVE_PREVIEW
// The preview, the .npy files and the axes of one scan's run.
class FurtherOutputs : public qtx::cli::ScanOutputs {
 public:
  FurtherOutputs(const qtx::TransformSettings& settings, qtx::preview::WantedOutputs wanted)
      : outputs_(settings, std::move(wanted)) {}
  void AddSinksTo(qtx::RunOptions& options) override { outputs_.AddSinksTo(options); }
  std::vector<std::string> Finish(qtx::RunOutcome outcome) override {
    return outputs_.Finish(outcome);
  }

 private:
  qtx::preview::CliOutputs outputs_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  qtx::cli::OpenMissingStandardDescriptors();
  qtx::cli::IgnoreWriteSignals();
  std::vector<std::string> arguments = qtx::Utf8Arguments(argc, argv);
  std::vector<char*> pointers = qtx::ArgumentPointers(arguments);
  argc = static_cast<int>(arguments.size());
  argv = pointers.data();

  const qtx::cli::CommandLine commandLine = qtx::cli::ParseCommandLine(argc, argv);
  switch (commandLine.Asked) {
    case qtx::cli::CommandLine::Request::ShowHelp:
      std::fputs(qtx::cli::UsageText, stdout);
      return ExitCompleted;
    case qtx::cli::CommandLine::Request::ShowVersion:
      std::printf("qtx2matrix-cli %s\n", QTX2MATRIX_VERSION);
      return ExitCompleted;
    case qtx::cli::CommandLine::Request::UsageError:
      return UsageError(commandLine.Problem);
    case qtx::cli::CommandLine::Request::Convert:
      break;
  }
  const qtx::cli::ScanPlan plan = qtx::cli::PlanScans(commandLine);
  if (!plan.Problem.empty()) return UsageError(plan.Problem);
  const bool furtherOutputs = commandLine.PreviewPath || commandLine.Npy || commandLine.Axes;
#ifdef QTX_HAVE_PREVIEW
  // Drawing text needs Qt's application object, which must be made on the main thread; the
  // previews are drawn on this thread too, whichever thread converted their scans.
  std::unique_ptr<qtx::preview::OffscreenGui> gui;
  if (commandLine.PreviewPath) gui = std::make_unique<qtx::preview::OffscreenGui>();
#else
#if defined(QTX_OUTPUTS_PROGRAM) && !defined(_WIN32)
  if (furtherOutputs) HandOverToTheTwinWithOutputs(argv);
#endif
  if (furtherOutputs) {
    return UsageError("this qtx2matrix-cli was built without previews, .npy and axes");
  }
#endif

  qtx::cli::CatchInterrupt();
  qtx::cli::BatchOptions options;
  options.Jobs = commandLine.Jobs == 0 ? qtx::AvailableCores() : commandLine.Jobs;
  if (options.Jobs > 1 && plan.Scans.size() > 1) qtx::cli::PrepareMemoryForScansSideBySide();
  options.Threads = commandLine.Threads;
  options.NameScans = plan.Scans.size() > 1;
  options.DrawProgress = commandLine.DrawProgress && qtx::cli::StandardErrorIsTerminal();
  if (options.DrawProgress) options.Columns = qtx::cli::TerminalColumns();
  options.StopRequested = qtx::cli::InterruptRequested;
#ifdef QTX_HAVE_PREVIEW
  if (furtherOutputs) {
    options.MakeOutputs = [&commandLine](const qtx::TransformSettings& settings) {
      qtx::preview::WantedOutputs wanted;
      if (commandLine.PreviewPath) {
        wanted.PreviewPath = commandLine.PreviewPath->empty()
                                 ? qtx::PreviewPathBeside(settings.FieldMatrixPath)
                                 : *commandLine.PreviewPath;
      }
      wanted.Npy = commandLine.Npy;
      wanted.Axes = commandLine.Axes;
      return std::unique_ptr<qtx::cli::ScanOutputs>(
          std::make_unique<FurtherOutputs>(settings, std::move(wanted)));
    };
  }
#endif

  const std::vector<qtx::cli::ScanResult> results =
      qtx::cli::ConvertScans(plan.Scans, options, stderr);
  if (plan.Scans.size() > 1) std::fprintf(stderr, "%s\n", qtx::cli::Summary(results).c_str());
  return ExitStatus(results);
}
