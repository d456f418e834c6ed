// qtx2matrix-cli: converts QTX scans into their QTF and QTT matrices without a window.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli_batch.h"
#include "cli_command_line.h"
#include "cli_system.h"
#include "formats_module_loader.h"
#include "further_outputs.h"
#include "map_file_outputs.h"
#include "module_loader.h"
#include "pending_file.h"
#include "preview_module.h"
#include "scan_report.h"
#include "utf8_arguments.h"
#include "worker_pool.h"

#ifndef QTX2MATRIX_VERSION
#define QTX2MATRIX_VERSION "unknown"
#endif

namespace {

constexpr int ExitCompleted = 0;
constexpr int ExitNotCompleted = 1;
constexpr int ExitUsage = 2;
constexpr int ExitOverTolerance = 3;  // every scan completed, a region over its tolerance
constexpr int ExitInterrupted = 130;  // as a shell reports a program ended by SIGINT

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "qtx2matrix-cli: %s\nTry 'qtx2matrix-cli --help'.\n", problem.c_str());
  return ExitUsage;
}

int ExitStatus(const std::vector<qtx::cli::ScanResult>& results, bool overTolerance) {
  const auto stopped = [](const qtx::cli::ScanResult& result) {
    return !result || *result == qtx::RunOutcome::Cancelled;
  };
  if (std::any_of(results.begin(), results.end(), stopped)) return ExitInterrupted;
  const auto completed = [](const qtx::cli::ScanResult& result) {
    return *result == qtx::RunOutcome::Completed;
  };
  if (!std::all_of(results.begin(), results.end(), completed)) return ExitNotCompleted;
  return overTolerance ? ExitOverTolerance : ExitCompleted;
}

// The further outputs of one scan's run: the .npy files and the axes, which this program
// writes itself, the preview, which the module that draws previews makes, the map files
// and the report.
// The preview's sinks come first and its causes are reported first.
class FurtherOutputs : public qtx::cli::ScanOutputs {
 public:
  FurtherOutputs(const qtx::TransformSettings& settings, const qtx::cli::CommandLine& commandLine,
                 const qtx::cli::PreviewModule* previews, const qtx::LibraryFormats* formats,
                 const std::vector<std::string>& arguments, std::atomic<bool>& overTolerance)
      : files_(settings, commandLine.Npy, commandLine.Axes),
        maps_(settings, commandLine.Formats, formats),
        overTolerance_(overTolerance) {
    if (previews != nullptr && commandLine.PreviewPath) {
      preview_ = previews->MakePreview(settings, qtx::cli::PreviewPathOf(commandLine, settings),
                                       commandLine.Range);
    }
    if (commandLine.ReportPath) {
      qtx::ReportRequest request;
      request.Path =
          *commandLine.ReportPath == "-" ? "-" : qtx::cli::ReportPathOfScan(commandLine, settings);
      request.Regions = commandLine.Regions;
      request.Tolerances = commandLine.Tolerances;
      request.Program = "qtx2matrix-cli";
      request.Version = QTX2MATRIX_VERSION;
      request.Arguments = arguments;
      report_ = std::make_unique<qtx::ScanReport>(settings, std::move(request));
    }
  }

  void AddSinksTo(qtx::RunOptions& options) override {
    if (preview_) preview_->AddSinksTo(options);
    files_.AddSinksTo(options);
    maps_.AddSinksTo(options);
    if (report_) report_->AddSinksTo(options);
  }
  std::vector<std::string> Warnings() const override {
    return report_ ? report_->FailedTolerances() : std::vector<std::string>();
  }
  std::vector<qtx::cli::UnsavedOutput> Finish(qtx::RunOutcome outcome) override {
    std::vector<qtx::cli::UnsavedOutput> unsaved;
    if (preview_) unsaved = preview_->Finish(outcome);
    for (auto& [output, cause] : files_.Finish(outcome)) {
      unsaved.push_back({std::move(output), std::move(cause)});
    }
    for (auto& [output, cause] : maps_.Finish(outcome)) {
      unsaved.push_back({std::move(output), std::move(cause)});
    }
    if (report_) {
      for (std::string& cause : report_->Finish(outcome)) {
        unsaved.push_back({"report", std::move(cause)});
      }
      if (!report_->TolerancesPassed()) overTolerance_ = true;
    }
    return unsaved;
  }

 private:
  std::unique_ptr<qtx::cli::ScanOutputs> preview_;
  qtx::NpyAndAxesOutputs files_;
  qtx::MapFileOutputs maps_;
  std::unique_ptr<qtx::ScanReport> report_;
  std::atomic<bool>& overTolerance_;
};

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
  // The module that draws previews is started here, on the main thread, which draws every
  // preview whichever thread converted its scan, and before any scan is converted.
  std::unique_ptr<qtx::cli::PreviewModule> previews;
  if (commandLine.PreviewPath) {
    try {
      previews = qtx::cli::StartPreviewModule();
    } catch (const qtx::cli::PreviewModuleUnavailable& unavailable) {
      std::fprintf(stderr, "qtx2matrix-cli: %s\n", unavailable.what());
      return ExitNotCompleted;
    }
  }
  // The map formats written with other libraries come with their module, loaded likewise
  // before any scan is converted and only when one of them is asked for.
  std::unique_ptr<qtx::LibraryFormats> formats;
  if (qtx::NeedsLibraryFormats(commandLine.Formats)) {
    try {
      formats = qtx::cli::StartFormatsModule();
    } catch (const qtx::cli::ModuleUnavailable& unavailable) {
      std::fprintf(stderr, "qtx2matrix-cli: %s\n", unavailable.what());
      return ExitNotCompleted;
    }
  }

  qtx::cli::CatchInterrupt();
  qtx::RemovePendingFilesOnSignals();
  qtx::cli::BatchOptions options;
  options.Jobs = commandLine.Jobs == 0 ? qtx::AvailableCores() : commandLine.Jobs;
  // A run holds its scans and matrices open, and the .npy and map files beside them; the
  // axes file and the picture are written one at a time, at the run's end. Scans converted
  // at once never take more files than the process may open, so that a batch that can be
  // converted one scan at a time never fails for want of them.
  // The report takes the scans' digests on a thread of its own, which holds one more file.
  const bool furtherOutputs = commandLine.PreviewPath || commandLine.Npy || commandLine.Axes ||
                              !commandLine.Formats.empty() || commandLine.ReportPath;
  const auto mapFiles = static_cast<unsigned>(
      qtx::MapFilePathsOf(qtx::TransformSettings{}, commandLine.Formats).size());
  const unsigned filesPerScan = 4 + (commandLine.Npy ? 2 : 0) + mapFiles +
                                (furtherOutputs ? 1 : 0) + (commandLine.ReportPath ? 1 : 0);
  options.Jobs = std::min(options.Jobs, qtx::cli::ScansWithinTheDescriptorLimit(filesPerScan));
  if (options.Jobs > 1 && plan.Scans.size() > 1) qtx::cli::PrepareMemoryForScansSideBySide();
  options.Threads = commandLine.Threads;
  options.NameScans = plan.Scans.size() > 1;
  options.ListWrittenFiles = commandLine.Verbose;
  options.DrawProgress = commandLine.DrawProgress && qtx::cli::StandardErrorIsTerminal();
  if (options.DrawProgress) options.Columns = qtx::cli::TerminalColumns();
  options.StopRequested = qtx::cli::InterruptRequested;
  std::atomic<bool> overTolerance{false};
  if (furtherOutputs) {
    options.MakeOutputs = [&](const qtx::TransformSettings& settings) {
      return std::unique_ptr<qtx::cli::ScanOutputs>(std::make_unique<FurtherOutputs>(
          settings, commandLine, previews.get(), formats.get(), arguments, overTolerance));
    };
  }

  const std::vector<qtx::cli::ScanResult> results =
      qtx::cli::ConvertScans(plan.Scans, options, stderr);
  if (plan.Scans.size() > 1) std::fprintf(stderr, "%s\n", qtx::cli::Summary(results).c_str());
  return ExitStatus(results, overTolerance);
}
