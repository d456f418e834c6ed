#include "cli_command_line.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

#include "matrix_paths.h"
#include "system_path.h"

namespace qtx::cli {

const char UsageText[] =
    "Usage: qtx2matrix-cli [options] SOURCE...\n"
    "Converts each QTX scan SOURCE into a field-value matrix (QTF) and a temperature\n"
    "matrix (QTT).\n"
    "\n"
    "  -f, --field PATH         field-value matrix to write (default: SOURCE with its\n"
    "                           extension replaced by .QTF; one SOURCE only)\n"
    "  -t, --temperature PATH   temperature matrix to write (default: SOURCE with its\n"
    "                           extension replaced by .QTT; one SOURCE only)\n"
    "  -c, --constant TEXT      remove a constant background field\n"
    "  -b, --background PATH    remove a background scan point by point\n"
    "  -n, --normalise          normalise to the highest field value\n"
    "  -j, --jobs N             convert up to N scans at once (default 1; 0: one a core)\n"
    "      --threads N          convert each scan's records on up to N threads (default\n"
    "                           0: one a core, shared by the scans converted at once)\n"
    "      --no-progress        draw no progress line on a terminal\n"
    "  -p, --preview[=PATH]     draw the field matrix as a false-colour map (PNG) beside\n"
    "                           it, under its name with .png (PATH: one SOURCE only)\n"
    "      --npy                write both matrices also as NumPy .npy files beside them\n"
    "      --axes               write the field matrix's positions beside it as JSON\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the program's version and exit\n"
    "\n"
    "Messages go to standard error as 'warning: TEXT' or 'info: TEXT', each line\n"
    "prefixed by its SOURCE when there are several. Exit status: 0 when every\n"
    "transformation has been completed, 1 when any has not, 2 for a usage error, 130\n"
    "after Ctrl-C.\n";

namespace {

enum { VersionOption = 1000, NoProgressOption, NpyOption, AxesOption, ThreadsOption };

const option LongOptions[] = {
    {"field", required_argument, nullptr, 'f'},
    {"temperature", required_argument, nullptr, 't'},
    {"constant", required_argument, nullptr, 'c'},
    {"background", required_argument, nullptr, 'b'},
    {"normalise", no_argument, nullptr, 'n'},
    {"jobs", required_argument, nullptr, 'j'},
    {"threads", required_argument, nullptr, ThreadsOption},
    {"no-progress", no_argument, nullptr, NoProgressOption},
    {"preview", optional_argument, nullptr, 'p'},
    {"npy", no_argument, nullptr, NpyOption},
    {"axes", no_argument, nullptr, AxesOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

CommandLine UsageError(std::string problem) {
  CommandLine commandLine;
  commandLine.Asked = CommandLine::Request::UsageError;
  commandLine.Problem = std::move(problem);
  return commandLine;
}

// How many long options `typed` (such as "--no" or "--field=x") could abbreviate.
int LongOptionsMatching(const std::string& typed) {
  const std::string name = typed.substr(2, typed.find('=') - 2);
  int matches = 0;
  for (const option* known = LongOptions; known->name != nullptr; ++known) {
    if (std::strncmp(known->name, name.c_str(), name.size()) == 0) ++matches;
  }
  return matches;
}

// The option that getopt_long has just refused, as typed. It names a long option by the
// argument that holds it; for a short one it leaves optopt, since the argument may bundle
// several ("-nx"). A long option refused for its value also leaves optopt, set to that
// option's letter; the argument tells it from a short one then.
struct RefusedOption {
  std::string Name;
  bool Long = false;
};

RefusedOption NameRefusedOption(char** argv) {
  const char* const argument = argv[optind - 1];
  if (std::strncmp(argument, "--", 2) == 0 && argument[2] != '\0') {
    const std::string typed = argument;
    const std::string name = typed.substr(0, typed.find('='));
    if (optopt == 0) return {name, true};
    for (const option* known = LongOptions; known->name != nullptr; ++known) {
      if (known->val == optopt && std::string("--").append(known->name).rfind(name, 0) == 0) {
        return {name, true};
      }
    }
  }
  return {std::string("-") + static_cast<char>(optopt), false};
}

std::optional<unsigned> ParseJobs(const std::string& text) {
  unsigned jobs = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, jobs);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return jobs;
}

// One spelling for every path of the same file that is or could be there: symbolic links
// and "." and ".." resolved as far as the path exists. Windows' names are the same whatever
// their case, so there the key is in capitals.
std::string FileKey(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(path), error);
  if (error) return path;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
#ifdef _WIN32
  std::wstring key = (error ? absolute.lexically_normal() : resolved).native();
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return PathToUtf8(key);
#else
  return PathToUtf8(error ? absolute.lexically_normal() : resolved);
#endif
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine commandLine;
  TransformSettings& corrections = commandLine.Corrections;
  bool haveConstant = false;
  bool haveBackground = false;

  opterr = 0;  // reasons are reported by the caller, on one line
  int option = 0;
  while ((option = getopt_long(argc, argv, ":f:t:c:b:nj:hp", LongOptions, nullptr)) != -1) {
    switch (option) {
      case 'f':
        commandLine.FieldMatrixPath = optarg;
        break;
      case 't':
        commandLine.TemperatureMatrixPath = optarg;
        break;
      case 'c':
        corrections.ConstantFieldText = optarg;
        haveConstant = true;
        break;
      case 'b':
        corrections.BackgroundPath = optarg;
        haveBackground = true;
        break;
      case 'n':
        corrections.NormaliseField = true;
        break;
      case 'j': {
        const std::optional<unsigned> jobs = ParseJobs(optarg);
        if (!jobs) {
          return UsageError(std::string("invalid number of jobs '") + optarg + "'");
        }
        commandLine.Jobs = *jobs;
        break;
      }
      case ThreadsOption: {
        const std::optional<unsigned> threads = ParseJobs(optarg);
        if (!threads) {
          return UsageError(std::string("invalid number of threads '") + optarg + "'");
        }
        commandLine.Threads = *threads;
        break;
      }
      case NoProgressOption:
        commandLine.DrawProgress = false;
        break;
      case 'p':
        commandLine.PreviewPath = optarg != nullptr ? optarg : "";
        if (optarg != nullptr && *optarg == '\0')
          return UsageError("option '--preview=' names no file");
        break;
      case NpyOption:
        commandLine.Npy = true;
        break;
      case AxesOption:
        commandLine.Axes = true;
        break;
      case 'h':
        commandLine.Asked = CommandLine::Request::ShowHelp;
        return commandLine;
      case VersionOption:
        commandLine.Asked = CommandLine::Request::ShowVersion;
        return commandLine;
      case ':': {
        const RefusedOption refused = NameRefusedOption(argv);
        // MinGW's getopt_long, BSD's, reports a value given to an option that takes none
        // ("--normalise=yes") as a value missing; glibc's never has '=' here.
        if (refused.Long && std::strchr(argv[optind - 1], '=') != nullptr) {
          return UsageError("option '" + refused.Name + "' takes no value");
        }
        return UsageError("option '" + refused.Name + "' needs a value");
      }
      default: {
        const RefusedOption refused = NameRefusedOption(argv);
        if (refused.Long && optopt != 0) {
          return UsageError("option '" + refused.Name + "' takes no value");
        }
        if (refused.Long && LongOptionsMatching(refused.Name) > 1) {
          return UsageError("option '" + refused.Name + "' is ambiguous");
        }
        return UsageError("unknown option '" + refused.Name + "'");
      }
    }
  }

  commandLine.Sources.assign(argv + optind, argv + argc);
  if (commandLine.Sources.empty()) return UsageError("no SOURCE scan given");
  if (commandLine.Sources.size() > 1 &&
      (commandLine.FieldMatrixPath || commandLine.TemperatureMatrixPath)) {
    return UsageError("--field and --temperature name the matrices of one SOURCE only");
  }
  if (commandLine.Sources.size() > 1 && commandLine.PreviewPath &&
      !commandLine.PreviewPath->empty()) {
    return UsageError("--preview=PATH names the preview of one SOURCE only");
  }
  if (haveConstant && haveBackground) {
    return UsageError("--constant and --background cannot be used together");
  }
  if (haveConstant) corrections.BackgroundMode = BackgroundMode::ConstantValue;
  if (haveBackground) corrections.BackgroundMode = BackgroundMode::BackgroundFile;
  return commandLine;
}

ScanPlan PlanScans(const CommandLine& commandLine) {
  ScanPlan plan;
  // Each matrix of the batch, by its FileKey, with the scan that writes it.
  std::map<std::string, std::size_t> writers;
  for (const std::string& source : commandLine.Sources) {
    ScanToConvert scan{source, commandLine.Corrections};
    scan.Settings.SourcePath = source;
    MatrixPaths beside = DefaultMatrixPaths(source);
    scan.Settings.FieldMatrixPath =
        commandLine.FieldMatrixPath.value_or(std::move(beside.FieldMatrixPath));
    scan.Settings.TemperatureMatrixPath =
        commandLine.TemperatureMatrixPath.value_or(std::move(beside.TemperatureMatrixPath));

    const std::size_t number = plan.Scans.size();
    for (const std::string* matrix :
         {&scan.Settings.FieldMatrixPath, &scan.Settings.TemperatureMatrixPath}) {
      const auto [writer, isNew] = writers.emplace(FileKey(*matrix), number);
      if (!isNew && writer->second != number) {
        plan.Problem = "'" + plan.Scans[writer->second].Name + "' and '" + source +
                       "' would both write the matrix " + *matrix;
        return plan;
      }
    }
    plan.Scans.push_back(std::move(scan));
  }
  return plan;
}

}  // namespace qtx::cli
