// qtx2matrix-cli: converts QTX scans into their QTF and QTT matrices without a window.

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli_batch.h"
#include "cli_command_line.h"
#include "cli_system.h"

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

}  // namespace

int main(int argc, char** argv) {
  qtx::cli::OpenMissingStandardDescriptors();
  qtx::cli::IgnoreWriteSignals();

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

  qtx::cli::CatchInterrupt();
  qtx::cli::BatchOptions options;
  options.Jobs = commandLine.Jobs == 0 ? qtx::cli::UsableCores() : commandLine.Jobs;
  options.NameScans = plan.Scans.size() > 1;
  options.DrawProgress = commandLine.DrawProgress && qtx::cli::StandardErrorIsTerminal();
  if (options.DrawProgress) options.Columns = qtx::cli::TerminalColumns();
  options.StopRequested = qtx::cli::InterruptRequested;

  const std::vector<qtx::cli::ScanResult> results =
      qtx::cli::ConvertScans(plan.Scans, options, stderr);
  if (plan.Scans.size() > 1) std::fprintf(stderr, "%s\n", qtx::cli::Summary(results).c_str());
  return ExitStatus(results);
}
