// qtx2matrix-cli: converts one QTX scan into its QTF and QTT matrices without a window.

#include <getopt.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "system_path.h"
#include "transform_run.h"
#include "utf8_arguments.h"

#ifndef QTX2MATRIX_VERSION
#define QTX2MATRIX_VERSION "unknown"
#endif

namespace {

constexpr const char* Usage =
    "Usage: qtx2matrix-cli [options] SOURCE\n"
    "Converts the QTX scan SOURCE into a field-value matrix (QTF) and a temperature\n"
    "matrix (QTT).\n"
    "\n"
    "  -f, --field PATH         field-value matrix to write (default: SOURCE with its\n"
    "                           extension replaced by .QTF)\n"
    "  -t, --temperature PATH   temperature matrix to write (default: SOURCE with its\n"
    "                           extension replaced by .QTT)\n"
    "  -c, --constant TEXT      remove a constant background field\n"
    "  -b, --background PATH    remove a background scan point by point\n"
    "  -n, --normalise          normalise to the highest field value\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the program's version and exit\n"
    "\n"
    "Messages go to standard error as 'warning: TEXT' or 'info: TEXT'. Exit status: 0\n"
    "when the transformation has been completed, 1 when it has been corrupted, 2 for a\n"
    "usage error.\n";

constexpr int ExitCompleted = 0;
constexpr int ExitCorrupted = 1;
constexpr int ExitUsage = 2;

// The console has no buttons to flip and no background controls to switch off; it only
// reports, one line a message, in the order the run shows them.
class ConsoleHost : public qtx::RunHost {
 public:
  void ShowMessage(const std::string& text, qtx::MessageKind kind) override {
    std::fprintf(stderr, "%s: %s\n", kind == qtx::MessageKind::Warning ? "warning" : "info",
                 text.c_str());
  }
  void SetTransformEnabled(bool) override {}
  void SetExitEnabled(bool) override {}
  void SwitchBackgroundRemovalOff() override {}
};

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "qtx2matrix-cli: %s\n%s", reason.c_str(), Usage);
  return ExitUsage;
}

std::string WithExtension(const std::string& path, const char* extension) {
  return qtx::PathToUtf8(qtx::PathFromUtf8(path).replace_extension(extension));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = qtx::Utf8Arguments(argc, argv);
  std::vector<char*> pointers = qtx::ArgumentPointers(arguments);
  argc = static_cast<int>(arguments.size());
  argv = pointers.data();

  qtx::TransformSettings settings;
  bool haveField = false;
  bool haveTemperature = false;
  bool haveConstant = false;
  bool haveBackground = false;

  enum { VersionOption = 1000 };
  const option longOptions[] = {
      {"field", required_argument, nullptr, 'f'},
      {"temperature", required_argument, nullptr, 't'},
      {"constant", required_argument, nullptr, 'c'},
      {"background", required_argument, nullptr, 'b'},
      {"normalise", no_argument, nullptr, 'n'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, VersionOption},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // reasons are reported here, on one line, followed by the usage
  int option = 0;
  while ((option = getopt_long(argc, argv, ":f:t:c:b:nh", longOptions, nullptr)) != -1) {
    switch (option) {
      case 'f':
        settings.FieldMatrixPath = optarg;
        haveField = true;
        break;
      case 't':
        settings.TemperatureMatrixPath = optarg;
        haveTemperature = true;
        break;
      case 'c':
        settings.ConstantFieldText = optarg;
        haveConstant = true;
        break;
      case 'b':
        settings.BackgroundPath = optarg;
        haveBackground = true;
        break;
      case 'n':
        settings.NormaliseField = true;
        break;
      case 'h':
        std::fputs(Usage, stdout);
        return ExitCompleted;
      case VersionOption:
        std::printf("qtx2matrix-cli %s\n", QTX2MATRIX_VERSION);
        return ExitCompleted;
      case ':':
        return UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (optind == argc) return UsageError("no SOURCE scan given");
  if (argc - optind > 1) return UsageError("more than one SOURCE scan given");
  if (haveConstant && haveBackground) {
    return UsageError("--constant and --background cannot be used together");
  }

  settings.SourcePath = argv[optind];
  if (!haveField) {
    settings.FieldMatrixPath = WithExtension(settings.SourcePath, ".QTF");
  }
  if (!haveTemperature) {
    settings.TemperatureMatrixPath = WithExtension(settings.SourcePath, ".QTT");
  }
  if (haveConstant) settings.BackgroundMode = qtx::BackgroundMode::ConstantValue;
  if (haveBackground) settings.BackgroundMode = qtx::BackgroundMode::BackgroundFile;

  ConsoleHost host;
  const qtx::RunOutcome outcome = qtx::TransformRun().Run(settings, host);
  return outcome == qtx::RunOutcome::Completed ? ExitCompleted : ExitCorrupted;
}
