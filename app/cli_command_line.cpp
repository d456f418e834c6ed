#include "cli_command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "field_value.h"
#include "file_plan.h"
#include "map_file_outputs.h"
#include "matrix_paths.h"
#include "temperature_compensation.h"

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
    "  -n, --normalise          normalise to the highest field value (or --normalize)\n"
    "  -j, --jobs N             convert up to N scans at once (default 1; 0: one a core)\n"
    "      --threads N          convert each scan's records on up to N threads (default\n"
    "                           0: one a core, at most nine, shared by the scans\n"
    "                           converted at once)\n"
    "      --no-progress        draw no progress line on a terminal\n"
    "  -p, --preview[=PATH]     draw the field matrix as a false-colour map (PNG) beside\n"
    "                           it, under its name with .png (PATH: one SOURCE only)\n"
    "      --range=RANGE        the preview's colour range: symmetric (about zero), data\n"
    "                           (its lowest to its highest value) or MIN,MAX\n"
    "      --npy                write both matrices also as NumPy .npy files beside them\n"
    "      --axes               write the field matrix's positions beside it as JSON\n"
    "      --format LIST        write both matrices also as maps with their positions and\n"
    "                           units, beside them: LIST of gsf (Gwyddion), nc (NetCDF),\n"
    "                           tif (ImageJ), mat (MATLAB), separated by commas\n"
    "      --temperature-coefficient PERCENT_PER_K\n"
    "                           compensate each field value for its point's temperature:\n"
    "                           B/(1+alpha(T-Tref)), after the background is removed\n"
    "      --reference-temperature T\n"
    "                           the temperature Tref to compensate to (default: the\n"
    "                           scan's mean temperature)\n"
    "      --magnet MATERIAL    a typical coefficient: ndfeb (-0.12 %/K), smco (-0.035)\n"
    "                           or ferrite (-0.2)\n"
    "      --report[=PATH]      write a field-quality report (JSON) beside the field\n"
    "                           matrix, under its name with .report.json (PATH: one\n"
    "                           SOURCE only; -: one line a scan on standard output)\n"
    "      --region [NAME=]circle:CX,CY,R | [NAME=]rect:X0,Y0,X1,Y1\n"
    "                           add a region's figures and homogeneity to the report\n"
    "                           (repeatable; scan position units)\n"
    "      --tolerance NAME:[DEF:]PPM\n"
    "                           hold a region's homogeneity to PPM, by DEF: mean\n"
    "                           ((max-min)/mean, the default), sum ((max-min)/(max+min)),\n"
    "                           centre (max|B-B(centre)|/B(centre)) or rms\n"
    "  -v, --verbose            after each completed scan, list the files it wrote\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the program's version and exit\n"
    "\n"
    "Messages go to standard error as 'warning: TEXT' or 'info: TEXT', each line\n"
    "prefixed by its SOURCE when there are several. Exit status: 0 when every\n"
    "transformation has been completed, 1 when any has not, 2 for a usage error, 3\n"
    "when all have been completed but a region is over its tolerance, 130 after Ctrl-C.\n";

namespace {

enum {
  VersionOption = 1000,
  NoProgressOption,
  NpyOption,
  AxesOption,
  ThreadsOption,
  RangeOption,
  ReportOption,
  RegionOption,
  ToleranceOption,
  CoefficientOption,
  ReferenceOption,
  MagnetOption,
  FormatOption
};

const option LongOptions[] = {
    {"field", required_argument, nullptr, 'f'},
    {"temperature", required_argument, nullptr, 't'},
    {"constant", required_argument, nullptr, 'c'},
    {"background", required_argument, nullptr, 'b'},
    {"normalise", no_argument, nullptr, 'n'},
    {"normalize", no_argument, nullptr, 'n'},
    {"jobs", required_argument, nullptr, 'j'},
    {"threads", required_argument, nullptr, ThreadsOption},
    {"no-progress", no_argument, nullptr, NoProgressOption},
    {"preview", optional_argument, nullptr, 'p'},
    {"range", required_argument, nullptr, RangeOption},
    {"npy", no_argument, nullptr, NpyOption},
    {"axes", no_argument, nullptr, AxesOption},
    {"report", optional_argument, nullptr, ReportOption},
    {"region", required_argument, nullptr, RegionOption},
    {"tolerance", required_argument, nullptr, ToleranceOption},
    {"temperature-coefficient", required_argument, nullptr, CoefficientOption},
    {"reference-temperature", required_argument, nullptr, ReferenceOption},
    {"magnet", required_argument, nullptr, MagnetOption},
    {"format", required_argument, nullptr, FormatOption},
    {"verbose", no_argument, nullptr, 'v'},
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

// "symmetric", "data", or two numbers as a matrix writes them, the lower first, with a
// comma between them.
std::optional<CommandLine::PreviewRange> ParseRange(const std::string& text) {
  using Kind = CommandLine::PreviewRange::Kind;
  if (text == "symmetric") return CommandLine::PreviewRange{Kind::Symmetric};
  if (text == "data") return CommandLine::PreviewRange{Kind::Data};
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::optional<double> low = ParseNumber(std::string_view(text).substr(0, comma));
  const std::optional<double> high = ParseNumber(std::string_view(text).substr(comma + 1));
  if (!low || !high || !(*low < *high)) return std::nullopt;
  return CommandLine::PreviewRange{Kind::Typed, *low, *high};
}

std::optional<double> FiniteNumber(const char* text) {
  const std::optional<double> number = ParseNumber(text);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// Names separated by commas, each a format this build writes. Returns the problem, if any.
std::string AddFormats(const std::string& list, std::vector<MapFormat>& formats) {
  std::vector<std::string> lacking;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = list.find(',', begin);
    const std::string name = list.substr(begin, comma - begin);
    const std::optional<MapFormat> format = MapFormatNamed(name);
    if (!format) {
      std::string known;
      for (const MapFormatName& each : MapFormatNames()) {
        known += std::string(known.empty() ? "" : ", ") + each.Name;
      }
      return "unknown format '" + name + "' (known: " + known + ")";
    }
    if (!ThisBuildWrites(*format)) {
      lacking.push_back(name);
    } else if (std::find(formats.begin(), formats.end(), *format) == formats.end()) {
      formats.push_back(*format);
    }
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  if (lacking.empty()) return {};
  std::string problem = "this build cannot write the format";
  problem += lacking.size() > 1 ? "s " : " ";
  for (std::size_t i = 0; i < lacking.size(); ++i) {
    problem += (i > 0 ? ", '" : "'") + lacking[i] + "'";
  }
  problem += "; it writes ";
  const std::vector<MapFormat>& written = FormatsThisBuildWrites();
  for (std::size_t i = 0; i < written.size(); ++i) {
    problem += std::string(i > 0 ? ", " : "") + NameOf(written[i]).Name;
  }
  return problem + " only";
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine commandLine;
  TransformSettings& corrections = commandLine.Corrections;
  bool haveConstant = false;
  bool haveBackground = false;

  opterr = 0;  // reasons are reported by the caller, on one line
  int option = 0;
  while ((option = getopt_long(argc, argv, ":f:t:c:b:nj:hpv", LongOptions, nullptr)) != -1) {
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
      case RangeOption:
        commandLine.Range = ParseRange(optarg);
        if (!commandLine.Range) {
          return UsageError(std::string("invalid colour range '") + optarg +
                            "' (symmetric, data, or MIN,MAX with MIN below MAX)");
        }
        break;
      case NpyOption:
        commandLine.Npy = true;
        break;
      case AxesOption:
        commandLine.Axes = true;
        break;
      case ReportOption:
        commandLine.ReportPath = optarg != nullptr ? optarg : "";
        if (optarg != nullptr && *optarg == '\0')
          return UsageError("option '--report=' names no file");
        break;
      case RegionOption: {
        const std::string name = "region" + std::to_string(commandLine.Regions.size() + 1);
        std::optional<Region> region = ParseRegion(optarg, name);
        if (!region) {
          return UsageError(std::string("invalid region '") + optarg +
                            "' ([NAME=]circle:CX,CY,R or [NAME=]rect:X0,Y0,X1,Y1)");
        }
        for (const Region& other : commandLine.Regions) {
          if (other.Name == region->Name) {
            return UsageError("two regions are called '" + region->Name + "'");
          }
        }
        commandLine.Regions.push_back(std::move(*region));
        break;
      }
      case ToleranceOption: {
        const std::optional<Tolerance> tolerance = ParseTolerance(optarg);
        if (!tolerance) {
          return UsageError(std::string("invalid tolerance '") + optarg +
                            "' (NAME:PPM or NAME:DEF:PPM, DEF one of mean, sum, centre, rms)");
        }
        commandLine.Tolerances.push_back(*tolerance);
        break;
      }
      case CoefficientOption:
      case MagnetOption: {
        const std::optional<double> coefficient =
            option == MagnetOption ? MagnetCoefficient(optarg) : FiniteNumber(optarg);
        if (!coefficient) {
          return UsageError(option == MagnetOption
                                ? std::string("unknown magnet '") + optarg +
                                      "' (ndfeb, smco or ferrite)"
                                : std::string("invalid temperature coefficient '") + optarg + "'");
        }
        if (corrections.TemperatureCoefficient) {
          return UsageError(
              "--magnet and --temperature-coefficient each give the coefficient: "
              "use one, once");
        }
        corrections.TemperatureCoefficient = *coefficient;
        break;
      }
      case ReferenceOption:
        corrections.ReferenceTemperature = FiniteNumber(optarg);
        if (!corrections.ReferenceTemperature) {
          return UsageError(std::string("invalid reference temperature '") + optarg + "'");
        }
        break;
      case FormatOption:
        if (std::string problem = AddFormats(optarg, commandLine.Formats); !problem.empty()) {
          return UsageError(problem);
        }
        break;
      case 'v':
        commandLine.Verbose = true;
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
  if (commandLine.Range && !commandLine.PreviewPath) {
    return UsageError("--range is the colour range of the preview, which needs --preview");
  }
  if (commandLine.Sources.size() > 1 && commandLine.ReportPath &&
      !commandLine.ReportPath->empty() && *commandLine.ReportPath != "-") {
    return UsageError("--report=PATH names the report of one SOURCE only");
  }
  if (!commandLine.ReportPath &&
      (!commandLine.Regions.empty() || !commandLine.Tolerances.empty())) {
    return UsageError("--region and --tolerance add to the report, which needs --report");
  }
  for (const Tolerance& tolerance : commandLine.Tolerances) {
    const auto named = [&tolerance](const Region& region) {
      return region.Name == tolerance.Region;
    };
    if (std::none_of(commandLine.Regions.begin(), commandLine.Regions.end(), named)) {
      return UsageError("--tolerance names no region called '" + tolerance.Region + "'");
    }
  }
  if (corrections.ReferenceTemperature && !corrections.TemperatureCoefficient) {
    return UsageError("--reference-temperature needs --temperature-coefficient or --magnet");
  }
  if (haveConstant && haveBackground) {
    return UsageError("--constant and --background cannot be used together");
  }
  if (haveConstant) corrections.BackgroundMode = BackgroundMode::ConstantValue;
  if (haveBackground) corrections.BackgroundMode = BackgroundMode::BackgroundFile;
  return commandLine;
}

namespace {

std::vector<std::string> FilesWrittenBy(const CommandLine& commandLine,
                                        const TransformSettings& settings) {
  std::vector<std::string> written = {settings.FieldMatrixPath, settings.TemperatureMatrixPath};
  if (commandLine.Npy) {
    written.push_back(NpyPathOf(settings.FieldMatrixPath));
    written.push_back(NpyPathOf(settings.TemperatureMatrixPath));
  }
  if (commandLine.Axes) written.push_back(AxesPathOf(settings.FieldMatrixPath));
  for (std::string& map : MapFilePathsOf(settings, commandLine.Formats)) {
    written.push_back(std::move(map));
  }
  if (commandLine.PreviewPath) written.push_back(PreviewPathOf(commandLine, settings));
  if (commandLine.ReportPath && *commandLine.ReportPath != "-") {
    written.push_back(ReportPathOfScan(commandLine, settings));
  }
  return written;
}

// Every file a scan's run reads and writes.
void AddFilesOfScan(const ScanToConvert& scan, std::size_t run, std::vector<PlannedFile>& plan) {
  const TransformSettings& settings = scan.Settings;
  plan.push_back({settings.SourcePath, FileUse::Read, run});
  if (settings.BackgroundMode == BackgroundMode::BackgroundFile) {
    plan.push_back({settings.BackgroundPath, FileUse::Read, run});
  }
  for (const std::string& path : scan.WrittenFiles) plan.push_back({path, FileUse::Written, run});
}

// The usage error for two scans of which one would write a file of the other.
std::string ClashProblem(const std::vector<ScanToConvert>& scans,
                         const std::vector<PlannedFile>& plan, const FileClash& clash) {
  const PlannedFile& earlier = plan[clash.Earlier];
  const PlannedFile& later = plan[clash.Later];
  const std::string first = "'" + scans[earlier.Run].Name + "'";
  const std::string second = "'" + scans[later.Run].Name + "'";
  if (earlier.Use == FileUse::Written && later.Use == FileUse::Written) {
    return first + " and " + second + " would both write the matrix " + later.Path;
  }
  if (later.Use == FileUse::Written) {
    return second + " would write " + later.Path + " over " + earlier.Path + ", which " + first +
           " reads";
  }
  return second + " reads " + later.Path + ", which " + first + " would write as " + earlier.Path;
}

}  // namespace

std::string PreviewPathOf(const CommandLine& commandLine, const TransformSettings& settings) {
  const std::string& path = commandLine.PreviewPath.value_or("");
  return path.empty() ? PreviewPathBeside(settings.FieldMatrixPath) : path;
}

std::string ReportPathOfScan(const CommandLine& commandLine, const TransformSettings& settings) {
  const std::string& path = commandLine.ReportPath.value_or("");
  return path.empty() ? ReportPathOf(settings.FieldMatrixPath) : path;
}

ScanPlan PlanScans(const CommandLine& commandLine) {
  ScanPlan plan;
  // Every file of every scan: a scan whose run would write a file that another scan's run
  // reads or writes, under whatever name, is refused before anything is converted. Each
  // run checks its own files against each other as it starts.
  std::vector<PlannedFile> files;
  for (const std::string& source : commandLine.Sources) {
    ScanToConvert scan{source, commandLine.Corrections, {}};
    scan.Settings.SourcePath = source;
    const MatrixPaths defaults = DefaultMatrixPaths(source);
    scan.Settings.FieldMatrixPath = commandLine.FieldMatrixPath.value_or(defaults.FieldMatrixPath);
    scan.Settings.TemperatureMatrixPath =
        commandLine.TemperatureMatrixPath.value_or(defaults.TemperatureMatrixPath);
    scan.WrittenFiles = FilesWrittenBy(commandLine, scan.Settings);
    AddFilesOfScan(scan, plan.Scans.size(), files);
    plan.Scans.push_back(std::move(scan));
  }
  if (const std::optional<FileClash> clash = FindClash(files, ClashScope::BetweenRuns)) {
    plan.Problem = ClashProblem(plan.Scans, files, *clash);
  }
  return plan;
}

}  // namespace qtx::cli
