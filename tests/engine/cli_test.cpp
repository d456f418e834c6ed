// The command-line front end, driven as a user or a batch script drives it.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "cli_batch.h"
#include "test_support.h"
#include "transform_run.h"

namespace qtx {
namespace {

using testing::CancelledMessage;
#ifndef _WIN32
using testing::CliProcess;
using testing::CliSetup;
#endif
using testing::CliResult;
using testing::CompletedMessage;
using testing::CorruptedMessage;
using testing::ReadFile;
using testing::SorryMessage;
using testing::TempDir;
using testing::TemporaryFilesIn;
using testing::WriteFile;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX", dir.Path("Field1.QTX"));
    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/B_Field1.QTX", dir.Path("B_Field1.QTX"));
  }

  testing::CliResult RunCli(const std::vector<std::string>& arguments,
                            const std::string& workingDir = "") const {
    return testing::RunCli(arguments, dir, workingDir);
  }

  // Converts `source` with the engine itself into engine.QTF and engine.QTT in the scratch
  // folder, as the program ought to convert it.
  RunOutcome ConvertWithTheEngine(const std::string& source,
                                  TransformSettings settings = {}) const {
    settings.SourcePath = source;
    settings.FieldMatrixPath = dir.Path("engine.QTF");
    settings.TemperatureMatrixPath = dir.Path("engine.QTT");
    testing::RecordingHost host;
    return TransformRun().Run(settings, host);
  }

  TempDir dir;
};

TEST_F(CliTest, WritesBothMatricesBesideTheSourceByDefault) {
  const CliResult result = RunCli({dir.Path("Field1.QTX")});
  EXPECT_EQ(result.ExitStatus, 0);
  EXPECT_EQ(result.Errors, "info: The transformation has been completed!\n");
  EXPECT_EQ(result.Output, "");
  EXPECT_GT(ReadFile(dir.Path("Field1.QTF")).size(), 1000u);
  EXPECT_GT(ReadFile(dir.Path("Field1.QTT")).size(), 1000u);
}

struct OptionCase {
  std::string Name;
  std::vector<std::string> Options;
  BackgroundMode Mode;
  std::string Constant;
  bool Normalise;
};

void PrintTo(const OptionCase& entry, std::ostream* out) { *out << entry.Name; }

class CliOptions : public CliTest, public ::testing::WithParamInterface<OptionCase> {};

// The front end hands the engine exactly the settings its options name: its matrices are
// those of a run of the engine with those settings.
TEST_P(CliOptions, GiveTheMatricesOfTheSameRunOfTheEngine) {
  std::vector<std::string> arguments = GetParam().Options;
  for (std::string& argument : arguments) {
    if (argument == "BACKGROUND") argument = dir.Path("B_Field1.QTX");
  }
  arguments.insert(arguments.end(), {"-f", dir.Path("cli.QTF"), "--temperature",
                                     dir.Path("cli.QTT"), dir.Path("Field1.QTX")});
  const CliResult result = RunCli(arguments);
  ASSERT_EQ(result.ExitStatus, 0) << result.Errors;

  TransformSettings settings = testing::SettingsIn(dir);
  settings.FieldMatrixPath = dir.Path("engine.QTF");
  settings.TemperatureMatrixPath = dir.Path("engine.QTT");
  settings.BackgroundMode = GetParam().Mode;
  settings.ConstantFieldText = GetParam().Constant;
  settings.NormaliseField = GetParam().Normalise;
  testing::RecordingHost host;
  ASSERT_EQ(TransformRun().Run(settings, host), RunOutcome::Completed);
  EXPECT_EQ(ReadFile(dir.Path("cli.QTF")), ReadFile(dir.Path("engine.QTF")));
  EXPECT_EQ(ReadFile(dir.Path("cli.QTT")), ReadFile(dir.Path("engine.QTT")));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CliOptions,
    ::testing::Values(
        OptionCase{"NoOption", {}, BackgroundMode::None, "", false},
        OptionCase{"Normalise", {"-n"}, BackgroundMode::None, "", true},
        OptionCase{"NormaliseSpelledWithZ", {"--normalize"}, BackgroundMode::None, "", true},
        OptionCase{"NormaliseAbbreviated", {"--norm"}, BackgroundMode::None, "", true},
        OptionCase{"Constant", {"-c", "0.05"}, BackgroundMode::ConstantValue, "0.05", false},
        OptionCase{"ConstantLongForm",
                   {"--constant=-1.5", "--normalise"},
                   BackgroundMode::ConstantValue,
                   "-1.5",
                   true},
        OptionCase{"Background", {"-b", "BACKGROUND"}, BackgroundMode::BackgroundFile, "", false},
        OptionCase{"BackgroundNormalised",
                   {"-n", "--background", "BACKGROUND"},
                   BackgroundMode::BackgroundFile,
                   "",
                   true},
        OptionCase{"OneThread", {"--threads", "1", "-n"}, BackgroundMode::None, "", true},
        OptionCase{"ThreeThreads",
                   {"--threads=3", "-c", "0.05"},
                   BackgroundMode::ConstantValue,
                   "0.05",
                   false}),
    [](const auto& info) { return info.param.Name; });

TEST_F(CliTest, ReportsEachMessageOfAFailedCheckOnALineAndExitsWithOne) {
  WriteFile(dir.Path("bad.QTX"), "\"QTY\",1");
  const CliResult checkFailed = RunCli({dir.Path("bad.QTX")});
  EXPECT_EQ(checkFailed.ExitStatus, 1);
  EXPECT_EQ(checkFailed.Errors,
            "warning: The source file is not a Magnetic Field file!\n"
            "warning: The transformation has been corrupted!\n");
}

struct CauseCase {
  std::string Name;
  std::vector<std::string> Arguments;  // DIR stands for the scratch folder
  std::string CauseBegins;
};

void PrintTo(const CauseCase& entry, std::ostream* out) { *out << entry.Name; }

class CliCauses : public CliTest, public ::testing::WithParamInterface<CauseCase> {
 protected:
  std::string InDir(std::string text) const {
    const std::size_t at = text.find("DIR/");
    return at == std::string::npos ? text : text.replace(at, 4, dir.Path(""));
  }
};

// An unexpected failure is shown as "Sorry, ERROR occured!", which names no cause; the line
// before it does, naming the file at fault.
TEST_P(CliCauses, PrecedeTheSorryLineOnALineOfTheirOwn) {
#ifdef _WIN32
  if (GetParam().Name == "WindowsPath") GTEST_SKIP() << "on Windows C:\\ names a file as usual";
  if (GetParam().Name == "FullDisk") GTEST_SKIP() << "Windows has no device that is always full";
#endif
  WriteFile(dir.Path("Cut.QTX"), ReadFile(dir.Path("Field1.QTX")).substr(0, 3000));
  std::filesystem::create_directory(dir.Path("Folder.QTX"));
  std::vector<std::string> arguments;
  for (const std::string& argument : GetParam().Arguments) arguments.push_back(InDir(argument));

  const CliResult result = RunCli(arguments, dir.Path(""));
  EXPECT_EQ(result.ExitStatus, 1);
  const std::vector<std::string> lines = LinesOf(result.Errors);
  ASSERT_EQ(lines.size(), 3u) << result.Errors;
  EXPECT_EQ(lines[0].rfind("qtx2matrix-cli: " + InDir(GetParam().CauseBegins), 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], SorryMessage);
  EXPECT_EQ(lines[2], CorruptedMessage);
}

INSTANTIATE_TEST_SUITE_P(
    UnexpectedFailures, CliCauses,
    ::testing::Values(
        CauseCase{"MissingScan", {"DIR/none.QTX"}, "DIR/none.QTX: cannot open: "},
        CauseCase{"MissingFolderForTheMatrix",
                  {"-f", "DIR/none/x.QTF", "DIR/Field1.QTX"},
                  "DIR/none/x.QTF: cannot create: "},
        CauseCase{"FolderAsScan", {"DIR/Folder.QTX"}, "DIR/Folder.QTX: not a regular file"},
        CauseCase{"ScanCutShort", {"DIR/Cut.QTX"}, "DIR/Cut.QTX: line "},
        CauseCase{
            "WindowsPath",
            {"C:\\QUAV\\MAGNET\\Field1.QTX"},
            "C:\\QUAV\\MAGNET\\Field1.QTX: a Windows path, which names no file on this system"},
        CauseCase{"FullDisk", {"-f", "/dev/full", "DIR/Field1.QTX"}, "/dev/full: cannot write: "},
        CauseCase{"EmptyConstant",
                  {"-c", "", "DIR/Field1.QTX"},
                  "the constant background field is no number: \"\""}),
    [](const auto& info) { return info.param.Name; });

struct NamedCauseCase {
  std::string Name;
  std::vector<std::string> Arguments;  // in the scratch folder, which is the working one
  std::string FirstLineBegins;
};

void PrintTo(const NamedCauseCase& entry, std::ostream* out) { *out << entry.Name; }

class CliCauseLines : public CliTest, public ::testing::WithParamInterface<NamedCauseCase> {};

// A batch's line names its scan already: a cause about the scan itself does not name it a
// second time, a cause about another file still names that file.
TEST_P(CliCauseLines, NameTheScanOnceAndAnyOtherFileAlways) {
  WriteFile(dir.Path("Cut.QTX"), ReadFile(dir.Path("Field1.QTX")).substr(0, 3000));
  const CliResult result = RunCli(GetParam().Arguments, dir.Path(""));
  EXPECT_EQ(result.ExitStatus, 1);
  const std::vector<std::string> lines = LinesOf(result.Errors);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind(GetParam().FirstLineBegins, 0), 0u) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    ScanOrBatch, CliCauseLines,
    ::testing::Values(
        NamedCauseCase{"OneScanAboutItself", {"Cut.QTX"}, "qtx2matrix-cli: Cut.QTX: line "},
        NamedCauseCase{
            "BatchScanAboutItself", {"Cut.QTX", "Field1.QTX"}, "Cut.QTX: qtx2matrix-cli: line "},
        NamedCauseCase{"BatchScanTypedWithItsFolder",
                       {"./Cut.QTX", "Field1.QTX"},
                       "./Cut.QTX: qtx2matrix-cli: line "},
        NamedCauseCase{"OneScanAboutTheBackground",
                       {"-b", "none.QTX", "Field1.QTX"},
                       "qtx2matrix-cli: none.QTX: cannot open: "},
        NamedCauseCase{"BatchScanAboutTheBackground",
                       {"-b", "none.QTX", "Field1.QTX", "Cut.QTX"},
                       "Field1.QTX: qtx2matrix-cli: none.QTX: cannot open: "},
        NamedCauseCase{"BatchScanAboutABackgroundNamedLikeIt",
                       {"-b", "Field1.QTX.QTX", "Field1.QTX", "Cut.QTX"},
                       "Field1.QTX: qtx2matrix-cli: Field1.QTX.QTX: cannot open: "}),
    [](const auto& info) { return info.param.Name; });

// A map file is renamed into place whole, over the one an earlier run wrote (which Windows
// allows only when asked), and a run that fails leaves the earlier run's maps as they were
// and no temporary file beside them.
TEST_F(CliTest, MapFilesReplaceAnEarlierRunsWholeAndSurviveAFailedRun) {
  const std::string gsf = dir.Path("Field1.QTF.gsf");
  ASSERT_EQ(RunCli({"--format", "gsf", dir.Path("Field1.QTX")}).ExitStatus, 0);
  const std::string plain = ReadFile(gsf);
  EXPECT_NE(plain.find("\nZUnits = T\n"), std::string::npos);
  ASSERT_EQ(RunCli({"-n", "--format", "gsf", dir.Path("Field1.QTX")}).ExitStatus, 0);
  const std::string normalised = ReadFile(gsf);
  EXPECT_EQ(normalised.find("ZUnits"), std::string::npos);
  EXPECT_NE(normalised.find("\nnormalise_to_highest_field = true\n"), std::string::npos);

  WriteFile(dir.Path("Field1.QTX"), ReadFile(dir.Path("Field1.QTX")).substr(0, 3000));
  EXPECT_EQ(RunCli({"--format", "gsf", dir.Path("Field1.QTX")}).ExitStatus, 1);
  EXPECT_EQ(ReadFile(gsf), normalised);
  EXPECT_FALSE(std::filesystem::exists(gsf + ".part"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Field1.QTT.gsf.part")));
}

// The .npy files are renamed into place once the run has completed: a run that fails,
// whether at its first pass or its second, leaves an earlier run's as they were and no
// temporary file beside them.
TEST_F(CliTest, NpyFilesReplaceAnEarlierRunsWholeAndSurviveAFailedRun) {
  const std::string source = dir.Path("Field1.QTX");
  const std::string fieldNpy = dir.Path("Field1.QTF.npy");
  const std::string temperatureNpy = dir.Path("Field1.QTT.npy");
  const std::string scan = ReadFile(source);
  ASSERT_EQ(RunCli({"--npy", source}).ExitStatus, 0);
  const std::string field = ReadFile(fieldNpy);
  const std::string temperatures = ReadFile(temperatureNpy);
  ASSERT_GT(field.size(), 21u * 21 * 8);

  const std::string::size_type records = scan.find("START") + 7;
  const struct Case {
    const char* Name;
    std::string Scan;
  } cases[] = {
      {"a text field value part-way",
       [&] {
         // The fourth value of a record a few lines into the records.
         std::string text = scan;
         std::string::size_type at = records;
         for (int line = 0; line < 30; ++line) at = text.find('\n', at) + 1;
         for (int comma = 0; comma < 3; ++comma) at = text.find(',', at) + 1;
         return text.replace(at, text.find(',', at) - at, "\"n/a\"");
       }()},
      {"cut short in its records", scan.substr(0, records + (scan.size() - records) / 2)},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.Name);
    WriteFile(source, entry.Scan);
    const CliResult result = RunCli({"-n", "--npy", source});
    EXPECT_EQ(result.ExitStatus, 1) << result.Errors;
    EXPECT_TRUE(ReadFile(fieldNpy) == field) << "the field's .npy file changed";
    EXPECT_TRUE(ReadFile(temperatureNpy) == temperatures) << "the temperatures' changed";
    EXPECT_EQ(TemporaryFilesIn(dir.Path("")), std::vector<std::string>{});
  }
}

TEST_F(CliTest, UsageErrorsNameWhatWasTypedAndPointToTheHelp) {
  const std::string source = dir.Path("Field1.QTX");
  const std::string RangeForms = " (symmetric, data, or MIN,MAX with MIN below MAX)";
  const std::string background = dir.Path("B_Field1.QTX");
  std::vector<std::pair<std::vector<std::string>, std::string>> misuses = {
      {{}, "no SOURCE scan given"},
      {{"-f", dir.Path("x.QTF"), source, background},
       "--field and --temperature name the matrices of one SOURCE only"},
      {{"-c", "0", "-b", background, source},
       "--constant and --background cannot be used together"},
      {{"--colour", source}, "unknown option '--colour'"},
      {{"-x", source}, "unknown option '-x'"},
      {{"-nx", source}, "unknown option '-x'"},
      {{"--normalise", "-xn", source}, "unknown option '-x'"},
      {{source, "-f"}, "option '-f' needs a value"},
      {{source, "--field"}, "option '--field' needs a value"},
      {{"--normalise=yes", source}, "option '--normalise' takes no value"},
      {{"--normalize=yes", source}, "option '--normalize' takes no value"},
      {{"--no", source}, "option '--no' is ambiguous"},
      {{"-j", "two", source, background}, "invalid number of jobs 'two'"},
      {{"--jobs=-1", source, background}, "invalid number of jobs '-1'"},
      {{"-j2x", source, background}, "invalid number of jobs '2x'"},
      {{"-j", "", source, background}, "invalid number of jobs ''"},
      {{"-j", "99999999999999999999", source}, "invalid number of jobs '99999999999999999999'"},
      {{"-p", "--range=wide", source}, "invalid colour range 'wide'" + RangeForms},
      {{"-p", "--range=5,1", source}, "invalid colour range '5,1'" + RangeForms},
      {{"-p", "--range=1,1", source}, "invalid colour range '1,1'" + RangeForms},
      {{"-p", "--range=1", source}, "invalid colour range '1'" + RangeForms},
      {{"-p", "--range=-1,x", source}, "invalid colour range '-1,x'" + RangeForms},
      {{"-p", "--range=,5", source}, "invalid colour range ',5'" + RangeForms},
      {{"-p", "--range=Data", source}, "invalid colour range 'Data'" + RangeForms},
      {{"-p", source, "--range"}, "option '--range' needs a value"},
      {{"--range=data", source},
       "--range is the colour range of the preview, which needs --preview"},
      {{"--report", "--region", "a=ellipse:1,2,3", source},
       "invalid region 'a=ellipse:1,2,3' ([NAME=]circle:CX,CY,R or [NAME=]rect:X0,Y0,X1,Y1)"},
      {{"--report", "--region", "a=circle:0,0,1", "--region", "a=rect:0,0,1,1", source},
       "two regions are called 'a'"},
      {{"--region", "circle:0,0,1", source},
       "--region and --tolerance add to the report, which needs --report"},
      {{"--report", "--region", "circle:0,0,1", "--tolerance", "region2:5", source},
       "--tolerance names no region called 'region2'"},
      {{"--report", "--region", "circle:0,0,1", "--tolerance", "region1:max:5", source},
       "invalid tolerance 'region1:max:5' (NAME:PPM or NAME:DEF:PPM, DEF one of mean, sum, "
       "centre, rms)"},
      {{std::string("--report=") + dir.Path("r.json"), source, background},
       "--report=PATH names the report of one SOURCE only"},
      {{"--magnet", "alnico", source}, "unknown magnet 'alnico' (ndfeb, smco or ferrite)"},
      {{"--magnet", "ndfeb", "--temperature-coefficient", "-0.1", source},
       "--magnet and --temperature-coefficient each give the coefficient: use one, once"},
      {{"--reference-temperature", "300", source},
       "--reference-temperature needs --temperature-coefficient or --magnet"},
      // The same matrices, however the scans are spelled: the run of one would overwrite the
      // other's, at the same time with -j.
      {{source, dir.Path("./Field1.QTX")},
       "'" + source + "' and '" + dir.Path("./Field1.QTX") + "' would both write the matrix " +
           dir.Path("./Field1.QTF")},
      {{source, dir.Path("Field1.qtx")},
       "'" + source + "' and '" + dir.Path("Field1.qtx") + "' would both write the matrix " +
           dir.Path("Field1.QTF")},
  };
  misuses.push_back({{"--format", "gsf,png", source}, "unknown format 'png' (known: gsf, nc, tif, mat)"});
  misuses.push_back({{"--format", "", source}, "unknown format '' (known: gsf, nc, tif, mat)"});
  misuses.push_back({{"--format=gsf,", source}, "unknown format '' (known: gsf, nc, tif, mat)"});
#ifdef _WIN32
  // The Windows build has no NetCDF or TIFF library; it says which formats it lacks.
  misuses.push_back({{"--format", "gsf,nc,tif,mat", source},
                     "this build cannot write the formats 'nc', 'tif'; it writes gsf, mat only"});
  misuses.push_back({{"--format=tif", source},
                     "this build cannot write the format 'tif'; it writes gsf, mat only"});
#endif
#ifdef _WIN32
  // Windows' names are the same whatever their case: FIELD1.QTF is Field1.QTF.
  misuses.push_back({{source, dir.Path("FIELD1.QTX")},
                     "'" + source + "' and '" + dir.Path("FIELD1.QTX") +
                         "' would both write the matrix " + dir.Path("FIELD1.QTF")});
#endif
  for (const auto& [arguments, problem] : misuses) {
    const CliResult result = RunCli(arguments);
    EXPECT_EQ(result.ExitStatus, 2) << problem;
    EXPECT_EQ(result.Errors, "qtx2matrix-cli: " + problem + "\nTry 'qtx2matrix-cli --help'.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Field1.QTF")));
}

// Scans of a batch whose files are one through links, or of which one would write what
// another reads: refused as the usage error that two equal paths give, before anything is
// converted, so that no scan and no matrix is written over.
TEST_F(CliTest, ABatchRefusesAScanThatWouldWriteAFileOfAnotherScan) {
  const std::string scan = ReadFile(dir.Path("Field1.QTX"));
  for (const char* name : {"a.QTX", "b.QTX", "c.qtx"}) WriteFile(dir.Path(name), scan);
  struct Case {
    std::string Name;
    std::function<void()> Arrange;
    std::vector<std::string> Arguments;  // names in the scratch folder, or options
    std::string Problem;                 // with DIR/ for the scratch folder
  };
  std::vector<Case> cases = {
      {"MatricesHardLinked",
       [&] {
         WriteFile(dir.Path("a.QTF"), "a's matrix");
         std::filesystem::create_hard_link(dir.Path("a.QTF"), dir.Path("b.QTF"));
       },
       {"a.QTX", "b.QTX"},
       "'DIR/a.QTX' and 'DIR/b.QTX' would both write the matrix DIR/b.QTF"},
      {"ScanThatIsTheNpyOfAnother",
       [&] { WriteFile(dir.Path("a.QTF.npy"), scan); },
       {"--npy", "a.QTX", "a.QTF.npy"},
       "'DIR/a.QTF.npy' reads DIR/a.QTF.npy, which 'DIR/a.QTX' would write as DIR/a.QTF.npy"},
      {"ScanThatIsThePreviewOfAnother",
       [&] { WriteFile(dir.Path("a.png"), scan); },
       {"-p", "a.QTX", "a.png"},
       "'DIR/a.png' reads DIR/a.png, which 'DIR/a.QTX' would write as DIR/a.png"},
      {"ScanThatIsTheMapOfAnother",
       [&] { WriteFile(dir.Path("a.QTT.gsf"), scan); },
       {"--format=gsf", "a.QTX", "a.QTT.gsf"},
       "'DIR/a.QTT.gsf' reads DIR/a.QTT.gsf, which 'DIR/a.QTX' would write as DIR/a.QTT.gsf"},
      {"ScanThatIsTheReportOfAnother",
       [&] { WriteFile(dir.Path("a.QTF.report.json"), scan); },
       {"--report", "--format=gsf", "a.QTX", "a.QTF.report.json"},
       "'DIR/a.QTF.report.json' reads DIR/a.QTF.report.json, which 'DIR/a.QTX' would write "
       "as DIR/a.QTF.report.json"},
#ifndef _WIN32  // Windows' C++ library makes no symbolic links
      {"MatrixLinkedToAScanOfTheBatch",
       [&] { std::filesystem::create_symlink("c.qtx", dir.Path("b.QTF")); },
       {"c.qtx", "b.QTX"},
       "'DIR/b.QTX' would write DIR/b.QTF over DIR/c.qtx, which 'DIR/c.qtx' reads"},
      {"MatrixLinkedToWhereAnotherScansMatrixWillBe",
       [&] { std::filesystem::create_symlink("a.QTT", dir.Path("b.QTT")); },
       {"a.QTX", "b.QTX"},
       "'DIR/a.QTX' and 'DIR/b.QTX' would both write the matrix DIR/b.QTT"},
      {"ScanLinkedToWhereAnotherScansMatrixWillBe",
       [&] { std::filesystem::create_symlink("a.QTT", dir.Path("d.QTX")); },
       {"a.QTX", "d.QTX"},
       "'DIR/d.QTX' reads DIR/d.QTX, which 'DIR/a.QTX' would write as DIR/a.QTT"},
#endif
  };
  const auto inDir = [&](std::string text) {
    for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;) {
      text.replace(at, 4, dir.Path(""));
    }
    return text;
  };
  const std::vector<std::string> files = {
      "a.QTX", "b.QTX",     "c.qtx", "a.QTF", "b.QTF", "a.QTT", "b.QTT", "a.QTF.npy",
      "a.png", "a.QTT.gsf", "a.QTF.report.json"};
  const auto contents = [&] {
    std::vector<std::optional<std::string>> held;
    for (const std::string& name : files) {
      held.push_back(std::filesystem::exists(dir.Path(name))
                         ? std::optional<std::string>(ReadFile(dir.Path(name)))
                         : std::nullopt);
    }
    return held;
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.Name);
    entry.Arrange();
    std::vector<std::string> arguments;
    for (const std::string& argument : entry.Arguments) {
      arguments.push_back(argument[0] == '-' ? argument : dir.Path(argument));
    }
    const std::vector<std::optional<std::string>> before = contents();
    const CliResult result = RunCli(arguments);
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_EQ(result.Errors,
              "qtx2matrix-cli: " + inDir(entry.Problem) + "\nTry 'qtx2matrix-cli --help'.\n");
    const std::vector<std::optional<std::string>> after = contents();
    for (std::size_t file = 0; file < files.size(); ++file) {
      EXPECT_TRUE(after[file] == before[file]) << files[file];
    }
    for (const char* name : {"a.QTF", "b.QTF", "a.QTT", "b.QTT", "d.QTX", "a.QTF.npy", "a.png"}) {
      std::filesystem::remove(dir.Path(name));
    }
  }
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  const CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_EQ(help.Output.rfind("Usage: qtx2matrix-cli [options] SOURCE...\n", 0), 0u);
  const CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_EQ(version.Output.rfind("qtx2matrix-cli ", 0), 0u);
}

// The manual page renders without a warning of the formatter, and describes every long
// option that --help lists and every exit status.
TEST_F(CliTest, TheManualPageRendersCleanlyAndDescribesEveryOption) {
#ifdef _WIN32
  GTEST_SKIP() << "the manual page is for man, which Windows does not have";
#endif
  if (std::system("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man-db is missing";
  const std::string command = "MANWIDTH=80 man --warnings=w -l '" QTX_MAN_PAGE "' >'" +
                              dir.Path("page") + "' 2>'" + dir.Path("warnings") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(dir.Path("warnings")), "");
  const std::string page = ReadFile(dir.Path("page"));

  // The tags of the page's paragraphs: the lines that begin, at their indent, with an option.
  std::string tags;
  for (std::size_t at = page.find("\n       -"); at != std::string::npos;
       at = page.find("\n       -", at + 1)) {
    tags += page.substr(at, page.find('\n', at + 1) - at);
  }
  const std::string help = RunCli({"--help"}).Output;
  int options = 0;
  for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    const std::string option =
        help.substr(at, help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2) - at);
    // Each option heads a paragraph of its own, not run into another's.
    EXPECT_NE(tags.find(option), std::string::npos) << option;
    ++options;
  }
  EXPECT_GE(options, 9);
  const std::string exitStatus = page.substr(page.find("EXIT STATUS"));
  for (const char* status : {"0 ", "1 ", "2 ", "3 ", "130 "}) {
    EXPECT_NE(exitStatus.find(std::string("\n       ") + status), std::string::npos) << status;
  }
}

// A batch: each scan to its own matrices with the same options, each line named by its
// scan as typed, and a last line that sums up.
TEST_F(CliTest, ABatchConvertsEveryScanPastABadOneAndSumsUp) {
  const std::string scan = ReadFile(dir.Path("Field1.QTX"));
  WriteFile(dir.Path("First.QTX"), scan);
  WriteFile(dir.Path("Cut.QTX"), scan.substr(0, 3000));
  WriteFile(dir.Path("Last.QTX"), scan);

  const CliResult result =
      RunCli({"-b", "B_Field1.QTX", "-n", "First.QTX", "./Cut.QTX", "Last.QTX"}, dir.Path(""));
  EXPECT_EQ(result.ExitStatus, 1);
  const std::vector<std::string> lines = LinesOf(result.Errors);
  ASSERT_EQ(lines.size(), 6u) << result.Errors;
  EXPECT_EQ(lines[0], std::string("First.QTX: ") + CompletedMessage);
  EXPECT_EQ(lines[1].rfind("./Cut.QTX: qtx2matrix-cli: line ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], std::string("./Cut.QTX: ") + SorryMessage);
  EXPECT_EQ(lines[3], std::string("./Cut.QTX: ") + CorruptedMessage);
  EXPECT_EQ(lines[4], std::string("Last.QTX: ") + CompletedMessage);
  EXPECT_EQ(lines[5], "3 scans: 2 completed, 1 corrupted");

  TransformSettings options;
  options.BackgroundMode = BackgroundMode::BackgroundFile;
  options.BackgroundPath = dir.Path("B_Field1.QTX");
  options.NormaliseField = true;
  ASSERT_EQ(ConvertWithTheEngine(dir.Path("Field1.QTX"), options), RunOutcome::Completed);
  for (const std::string scanName : {"First", "Last"}) {
    for (const std::string extension : {".QTF", ".QTT"}) {
      EXPECT_EQ(ReadFile(dir.Path(scanName + extension)), ReadFile(dir.Path("engine" + extension)))
          << scanName << extension;
    }
  }
}

struct VerboseCase {
  std::string Name;
  std::vector<std::string> Arguments;  // in the scratch folder, which is the working one
  std::vector<std::string> Lines;
};

void PrintTo(const VerboseCase& entry, std::ostream* out) { *out << entry.Name; }

class CliVerbose : public CliTest, public ::testing::WithParamInterface<VerboseCase> {};

// -v: after the line that says a scan's run completed, one line for each file it wrote, which
// is there to be read; a scan that did not complete lists nothing.
TEST_P(CliVerbose, ListsTheFilesOfEachCompletedScan) {
  WriteFile(dir.Path("Cut.QTX"), ReadFile(dir.Path("Field1.QTX")).substr(0, 3000));
  const CliResult result = RunCli(GetParam().Arguments, dir.Path(""));
  std::vector<std::string> lines = LinesOf(result.Errors);
  // The cause of a failure says what the system said, which differs from one to another.
  for (std::string& line : lines) {
    if (line.find("qtx2matrix-cli: line ") != std::string::npos) line.erase(line.find("line "));
  }
  EXPECT_EQ(lines, GetParam().Lines) << result.Errors;
  for (const std::string& line : lines) {
    const std::size_t wrote = line.find("info: wrote ");
    if (wrote == std::string::npos) continue;
    const std::string path = line.substr(wrote + 12);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path(path))) << path;
    EXPECT_GT(std::filesystem::file_size(dir.Path(path)), 0u) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    OneScanOrABatch, CliVerbose,
    ::testing::Values(
        VerboseCase{"OneScan",
                    {"-v", "Field1.QTX"},
                    {CompletedMessage, "info: wrote Field1.QTF", "info: wrote Field1.QTT"}},
        VerboseCase{
            "OneScanNamedMatricesAndAxes",
            {"--verbose", "--axes", "-f", "a.QTF", "-t", "b.QTT", "Field1.QTX"},
            {CompletedMessage, "info: wrote a.QTF", "info: wrote b.QTT", "info: wrote a.QTF.json"}},
        VerboseCase{"MapsAndReport",
                    {"-v", "--report", "--format", "gsf", "--axes", "Field1.QTX"},
                    {CompletedMessage, "info: wrote Field1.QTF", "info: wrote Field1.QTT",
                     "info: wrote Field1.QTF.json", "info: wrote Field1.QTF.gsf",
                     "info: wrote Field1.QTT.gsf", "info: wrote Field1.QTF.report.json"}},
        VerboseCase{"WithoutIt", {"--npy", "Field1.QTX"}, {CompletedMessage}},
        VerboseCase{
            "BatchWithNpy",
            {"-v", "--npy", "-j", "2", "Field1.QTX", "Cut.QTX", "B_Field1.QTX"},
            {std::string("Field1.QTX: ") + CompletedMessage, "Field1.QTX: info: wrote Field1.QTF",
             "Field1.QTX: info: wrote Field1.QTT", "Field1.QTX: info: wrote Field1.QTF.npy",
             "Field1.QTX: info: wrote Field1.QTT.npy", "Cut.QTX: qtx2matrix-cli: ",
             std::string("Cut.QTX: ") + SorryMessage, std::string("Cut.QTX: ") + CorruptedMessage,
             std::string("B_Field1.QTX: ") + CompletedMessage,
             "B_Field1.QTX: info: wrote B_Field1.QTF", "B_Field1.QTX: info: wrote B_Field1.QTT",
             "B_Field1.QTX: info: wrote B_Field1.QTF.npy",
             "B_Field1.QTX: info: wrote B_Field1.QTT.npy", "3 scans: 2 completed, 1 corrupted"}}),
    [](const auto& info) { return info.param.Name; });

// Several runs at once, the earliest scan the slowest so that later ones end first: the
// lines still come scan by scan in the order given, and the files are the same.
TEST_F(CliTest, ParallelJobsGiveTheSameMatricesAndLinesAsOneAtATime) {
  testing::WriteGridScan(dir.Path("Large.QTX"), 300, 300);
  WriteFile(dir.Path("Bad.QTX"), "\"QTY\",1");
  WriteFile(dir.Path("Cut.QTX"), ReadFile(dir.Path("Field1.QTX")).substr(0, 3000));
  const std::vector<std::string> scans = {"Large.QTX",   "Field1.QTX", "Bad.QTX",
                                          "Missing.QTX", "Cut.QTX",    "B_Field1.QTX"};
  const auto convert = [&](const std::string& jobs) {
    std::vector<std::string> arguments = {"-j", jobs};
    arguments.insert(arguments.end(), scans.begin(), scans.end());
    const CliResult result = RunCli(arguments, dir.Path(""));
    std::vector<std::string> outputs = {std::to_string(result.ExitStatus), result.Errors};
    for (const char* matrix : {"Large.QTF", "Large.QTT", "Field1.QTF", "Field1.QTT", "Cut.QTF",
                               "Cut.QTT", "B_Field1.QTF", "B_Field1.QTT"}) {
      outputs.push_back(ReadFile(dir.Path(matrix)));
      std::filesystem::remove(dir.Path(matrix));
    }
    return outputs;
  };

  const std::vector<std::string> oneAtATime = convert("1");
  EXPECT_EQ(oneAtATime[0], "1");
  EXPECT_EQ(LinesOf(oneAtATime[1]).back(), "6 scans: 3 completed, 3 corrupted");
  EXPECT_GT(oneAtATime[2].size(), 10 * oneAtATime[4].size());  // Large.QTF, Field1.QTF
  for (const std::string jobs : {"3", "0"}) {
    const std::vector<std::string> together = convert(jobs);
    EXPECT_EQ(together[0], oneAtATime[0]) << "-j " << jobs;
    EXPECT_EQ(together[1], oneAtATime[1]) << "-j " << jobs;
    for (std::size_t file = 2; file < together.size(); ++file) {
      EXPECT_TRUE(together[file] == oneAtATime[file]) << "-j " << jobs << ", file " << file;
    }
  }
}

// Outputs that note where they were finished, and fail as told.
class NotingOutputs final : public cli::ScanOutputs {
 public:
  enum class Finishing { Saves, FailsWithACause, RunsOutOfMemory };
  NotingOutputs(Finishing finishing, std::thread::id& finishedOn)
      : finishing_(finishing), finishedOn_(finishedOn) {}
  void AddSinksTo(RunOptions&) override {}
  std::vector<cli::UnsavedOutput> Finish(RunOutcome) override {
    finishedOn_ = std::this_thread::get_id();
    if (finishing_ == Finishing::RunsOutOfMemory) throw std::bad_alloc();
    if (finishing_ == Finishing::FailsWithACause) {
      return {{"preview", "x.png: cannot write: Disk full"}};
    }
    return {};
  }

 private:
  const Finishing finishing_;
  std::thread::id& finishedOn_;
};

// What outputs draw with may belong to the calling thread alone, so scans converted side by
// side have their outputs finished there, and what Finish reports or throws still counts
// for its own scan.
TEST_F(CliTest, ABatchSideBySideFinishesEveryScansOutputsOnTheCallingThread) {
  using Finishing = NotingOutputs::Finishing;
  const std::vector<Finishing> finishing = {Finishing::Saves, Finishing::FailsWithACause,
                                            Finishing::Saves, Finishing::RunsOutOfMemory,
                                            Finishing::Saves};
  std::vector<cli::ScanToConvert> scans;
  std::map<std::string, std::size_t> scanOfSource;
  for (std::size_t scan = 0; scan < finishing.size(); ++scan) {
    const std::string name = std::string(1, 'S') + std::to_string(scan);
    scanOfSource[dir.Path(name + ".QTX")] = scan;
    std::filesystem::copy_file(dir.Path("Field1.QTX"), dir.Path(name + ".QTX"));
    TransformSettings settings;
    settings.SourcePath = dir.Path(name + ".QTX");
    settings.FieldMatrixPath = dir.Path(name + ".QTF");
    settings.TemperatureMatrixPath = dir.Path(name + ".QTT");
    scans.push_back({name, settings, {}});
  }
  std::vector<std::thread::id> finishedOn(scans.size());
  cli::BatchOptions options;
  options.Jobs = 3;
  options.NameScans = true;
  options.MakeOutputs = [&](const TransformSettings& settings) {
    const std::size_t scan = scanOfSource.at(settings.SourcePath);
    return std::unique_ptr<cli::ScanOutputs>(
        std::make_unique<NotingOutputs>(finishing[scan], finishedOn[scan]));
  };
  std::FILE* const out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const std::vector<cli::ScanResult> results = cli::ConvertScans(scans, options, out);
  std::rewind(out);
  std::string lines;
  for (int c; (c = std::fgetc(out)) != EOF;) lines += static_cast<char>(c);
  std::fclose(out);

  for (std::size_t scan = 0; scan < scans.size(); ++scan) {
    EXPECT_EQ(finishedOn[scan], std::this_thread::get_id()) << scan;
    const RunOutcome expected =
        finishing[scan] == Finishing::Saves ? RunOutcome::Completed : RunOutcome::Corrupted;
    EXPECT_EQ(results[scan], expected) << scan;
  }
  // A scan whose run completed and whose further output was not saved ends with the latter.
  EXPECT_NE(lines.find("S1: " + std::string(CompletedMessage) +
                       "\nS1: qtx2matrix-cli: x.png: cannot write: Disk full\n"
                       "S1: warning: The preview has not been saved!\nS2: "),
            std::string::npos)
      << lines;
}

// The program's surroundings: a write that the system refuses, and standard descriptors
// that it was started without.

TEST_F(CliTest, AFileSizeLimitFailsTheRunInsteadOfEndingTheProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit of a process (setrlimit)";
#else
  CliSetup setup;
  setup.Prepare = [] {
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const CliResult result = CliProcess({dir.Path("Field1.QTX")}, setup).Finish();
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitStatus, 1);
  // The matrix that reaches the limit first fails; closing the other may fail as well.
  const std::vector<std::string> lines = LinesOf(result.Errors);
  ASSERT_GE(lines.size(), 3u) << result.Errors;
  EXPECT_EQ(lines[0].rfind("qtx2matrix-cli: " + dir.Path("Field1.QT"), 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("File too large"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], SorryMessage);
  EXPECT_EQ(lines.back(), CorruptedMessage);
#endif
}

TEST_F(CliTest, ScansConvertedAtOnceStayWithinTheLimitOfOpenFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit of a process's open files to set (setrlimit)";
#else
  // Scans large enough that many of them are converted at the same time.
  std::vector<std::string> arguments = {"-j", "16", "-n", "--npy", "--axes"};
  testing::WriteGridScan(dir.Path("Large.QTX"), 200, 200);
  for (int scan = 0; scan < 30; ++scan) {
    const std::string name = dir.Path(std::string(1, 'S') + std::to_string(scan) + ".QTX");
    std::filesystem::copy_file(dir.Path("Large.QTX"), name);
    arguments.push_back(name);
  }
  CliSetup setup;
  setup.Prepare = [] {
    const rlimit limit{48, 48};  // what a few scans at once need, not one a core
    setrlimit(RLIMIT_NOFILE, &limit);
  };
  const CliResult result = CliProcess(arguments, setup).Finish();
  EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
  EXPECT_EQ(LinesOf(result.Errors).back(), "30 scans: 30 completed");
#endif
}

TEST_F(CliTest, AStandardErrorThatNobodyReadsLeavesTheRunToComplete) {
#ifdef _WIN32
  GTEST_SKIP() << "the test closes a pipe's reading end in a forked child; Windows has no fork";
#else
  CliSetup setup;
  setup.Prepare = [] {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) _exit(126);
    close(pipeEnds[0]);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[1]);
  };
  const CliResult result = CliProcess({dir.Path("Field1.QTX")}, setup).Finish();
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitStatus, 0);
  ASSERT_EQ(ConvertWithTheEngine(dir.Path("Field1.QTX")), RunOutcome::Completed);
  EXPECT_EQ(ReadFile(dir.Path("Field1.QTF")), ReadFile(dir.Path("engine.QTF")));
#endif
}

class CliWithoutDescriptors : public CliTest,
                              public ::testing::WithParamInterface<std::vector<int>> {};

// A program started with standard descriptors closed would otherwise open its scans and
// matrices on them, and write its messages into whichever matrix became standard error.
TEST_P(CliWithoutDescriptors, WriteNoMessageIntoAMatrix) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program gets no numbered descriptors to start without; the test "
                  "closes them in a forked child";
#else
  // One record more than the grid holds: the run shows the end-flag warning while every
  // file of the pass is still open, and both matrices are complete.
  testing::ScanBuilder scan = testing::ScanBuilder::Grid(3, 4);
  scan.Records.push_back(scan.Records.back());
  WriteFile(dir.Path("Long.QTX"), scan.Build());
  ASSERT_EQ(ConvertWithTheEngine(dir.Path("Long.QTX")), RunOutcome::Corrupted);

  CliSetup setup;
  const std::vector<int> closed = GetParam();
  setup.Prepare = [closed] {
    for (const int descriptor : closed) close(descriptor);
  };
  const CliResult result = CliProcess({dir.Path("Long.QTX")}, setup).Finish();
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(ReadFile(dir.Path("Long.QTF")), ReadFile(dir.Path("engine.QTF")));
  EXPECT_EQ(ReadFile(dir.Path("Long.QTT")), ReadFile(dir.Path("engine.QTT")));
#endif
}

INSTANTIATE_TEST_SUITE_P(Closed, CliWithoutDescriptors,
                         ::testing::Values(std::vector<int>{2}, std::vector<int>{1, 2},
                                           std::vector<int>{0, 1, 2}),
                         [](const auto& info) {
                           std::string name = "Descriptors";
                           for (const int descriptor : info.param)
                             name += std::to_string(descriptor);
                           return name;
                         });

// Runs long enough to be interrupted, and to draw a progress line on a terminal: five million
// points, which one thread converts in about a second.
class CliOnALargeScan : public CliTest {
 protected:
  CliOnALargeScan() { testing::WriteGridScan(dir.Path("Large.QTX"), 2500, 2000); }

  // Returns once the run has begun to write `matrix`, so that it is surely under way.
  void WaitUntilWritten(const std::string& matrix) const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code error;
    while (std::filesystem::file_size(matrix, error) == 0 || error) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << matrix << " stays empty";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(CliOnALargeScan, CtrlCCancelsTheRunAndTheMatricesKeepWhatWasWritten) {
#ifdef _WIN32
  GTEST_SKIP()
      << "Windows has no SIGINT to send; its Ctrl-C needs a console shared with the program";
#else
  // A .npy file of an earlier run, which a cancelled run leaves as it was.
  WriteFile(dir.Path("Large.QTF.npy"), "earlier");
  CliProcess cli({"--npy", dir.Path("Large.QTX")});
  WaitUntilWritten(dir.Path("Large.QTF"));
  cli.Signal(SIGINT);
  const CliResult result = cli.Finish();
  EXPECT_EQ(result.ExitStatus, 130);
  EXPECT_EQ(result.Errors, std::string(CancelledMessage) + "\n");
  EXPECT_EQ(ReadFile(dir.Path("Large.QTF.npy")), "earlier");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Large.QTT.npy")));
  EXPECT_EQ(TemporaryFilesIn(dir.Path("")), std::vector<std::string>{});

  ASSERT_EQ(ConvertWithTheEngine(dir.Path("Large.QTX")), RunOutcome::Completed);
  for (const std::string extension : {".QTF", ".QTT"}) {
    const std::string written = ReadFile(dir.Path("Large" + extension));
    const std::string complete = ReadFile(dir.Path("engine" + extension));
    EXPECT_LT(written.size(), complete.size()) << extension;
    EXPECT_TRUE(complete.starts_with(written)) << extension;
  }
#endif
}

TEST_F(CliOnALargeScan, CtrlCInABatchCancelsTheRunInProgressAndStartsNoOther) {
#ifdef _WIN32
  GTEST_SKIP()
      << "Windows has no SIGINT to send; its Ctrl-C needs a console shared with the program";
#else
  // Read record by record, so that the run still goes on when the signal comes.
  testing::WriteGridScan(dir.Path("Large.QTX"), 2500, 2000, testing::GridRecords::ReadInTurn);
  CliSetup setup;
  setup.WorkingDir = dir.Path("");
  CliProcess cli({"Large.QTX", "Field1.QTX", "B_Field1.QTX"}, setup);
  WaitUntilWritten(dir.Path("Large.QTF"));
  cli.Signal(SIGINT);
  const CliResult result = cli.Finish();
  EXPECT_EQ(result.ExitStatus, 130);
  EXPECT_EQ(result.Errors, std::string("Large.QTX: ") + CancelledMessage +
                               "\n3 scans: 0 completed, 1 cancelled, 2 not started\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Field1.QTF")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("B_Field1.QTF")));
#endif
}

// The scan removed from itself as background, compensated for the temperature and
// normalised, which takes a second pass, lasts well past the time after which the progress
// line appears.
TEST_F(CliOnALargeScan, NeverDrawsTheProgressLineIntoAPipe) {
#ifdef _WIN32
  // Windows' form: standard error into a file, which is no console either.
  const CliResult result =
      RunCli({"-n", "--magnet", "ndfeb", "-b", dir.Path("Large.QTX"), dir.Path("Large.QTX")});
#else
  const CliResult result =
      CliProcess({"-n", "--magnet", "ndfeb", "-b", dir.Path("Large.QTX"), dir.Path("Large.QTX")})
          .Finish();
#endif
  EXPECT_EQ(result.ExitStatus, 0);
  EXPECT_EQ(result.Errors, std::string(CompletedMessage) + "\n");
}

struct TerminalCase {
  std::string Name;
  std::vector<std::string> Arguments;
  std::string LineShows;  // a text of the progress line; none when no line is drawn
  std::vector<std::string> Screen;
};

void PrintTo(const TerminalCase& entry, std::ostream* out) { *out << entry.Name; }

class CliOnATerminal : public CliOnALargeScan,
                       public ::testing::WithParamInterface<TerminalCase> {};

// The line is drawn while the scans are converted and blanked out before each message, so
// that the terminal shows the messages alone at the end. A scan of four million points, read
// record by record, removed from itself and compensated for the temperature, so that
// normalising takes two passes: the run surely lasts past the time after which the line
// appears.
TEST_P(CliOnATerminal, LeavesOnlyTheMessagesOnTheScreen) {
#ifdef _WIN32
  GTEST_SKIP() << "the terminal is a POSIX pseudo-terminal (forkpty)";
#else
  testing::WriteGridScan(dir.Path("Large.QTX"), 2000, 2000, testing::GridRecords::ReadInTurn);
  std::filesystem::copy_file(dir.Path("Large.QTX"), dir.Path("Large2.QTX"));
  std::vector<std::string> arguments;
  for (const std::string& argument : GetParam().Arguments) {
    arguments.push_back(argument.ends_with(".QTX") ? dir.Path(argument) : argument);
  }
  const CliResult result = testing::RunCliOnTerminal(arguments);
  EXPECT_EQ(result.ExitStatus, 0);
  if (GetParam().LineShows.empty()) {
    EXPECT_EQ(result.Errors.find('%'), std::string::npos) << result.Errors;
  } else {
    EXPECT_NE(result.Errors.find(GetParam().LineShows), std::string::npos) << result.Errors;
  }
  std::vector<std::string> screen;
  for (const std::string& line : GetParam().Screen) {
    screen.push_back(line.rfind("Large", 0) == 0 ? dir.Path(line) : line);
  }
  EXPECT_EQ(testing::TerminalLines(result.Errors), screen);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CliOnATerminal,
    ::testing::Values(
        TerminalCase{"OneScan",
                     {"-n", "--magnet", "ndfeb", "-b", "Large.QTX", "Large.QTX"},
                     "%  pass ",
                     {CompletedMessage}},
        TerminalCase{"Batch",
                     {"-j", "2", "-n", "--magnet", "ndfeb", "-b", "Large.QTX", "Large.QTX", "Large2.QTX"},
                     " scans done, ",
                     {std::string("Large.QTX: ") + CompletedMessage,
                      std::string("Large2.QTX: ") + CompletedMessage, "2 scans: 2 completed"}},
        TerminalCase{"NoProgress",
                     {"--no-progress", "-b", "Large.QTX", "Large.QTX"},
                     "",
                     {CompletedMessage}}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace qtx
