// The command-line front end, driven as a user or a batch script drives it.

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "transform_run.h"

namespace qtx {
namespace {

using testing::CliResult;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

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
    ::testing::Values(OptionCase{"NoOption", {}, BackgroundMode::None, "", false},
                      OptionCase{"Normalise", {"-n"}, BackgroundMode::None, "", true},
                      OptionCase{"Constant", {"-c", "0.05"}, BackgroundMode::ConstantValue, "0.05", false},
                      OptionCase{"ConstantLongForm", {"--constant=-1.5", "--normalise"},
                                 BackgroundMode::ConstantValue, "-1.5", true},
                      OptionCase{"Background", {"-b", "BACKGROUND"}, BackgroundMode::BackgroundFile, "", false},
                      OptionCase{"BackgroundNormalised", {"-n", "--background", "BACKGROUND"},
                                 BackgroundMode::BackgroundFile, "", true}),
    [](const auto& info) { return info.param.Name; });

TEST_F(CliTest, ReportsEachMessageOfAFailedRunOnALineAndExitsWithOne) {
  WriteFile(dir.Path("bad.QTX"), "\"QTY\",1");
  const CliResult checkFailed = RunCli({dir.Path("bad.QTX")});
  EXPECT_EQ(checkFailed.ExitStatus, 1);
  EXPECT_EQ(checkFailed.Errors,
            "warning: The source file is not a Magnetic Field file!\n"
            "warning: The transformation has been corrupted!\n");

  const CliResult missing = RunCli({dir.Path("none.QTX")});
  EXPECT_EQ(missing.ExitStatus, 1);
  EXPECT_EQ(missing.Errors,
            "warning: Sorry, ERROR occured!\nwarning: The transformation has been corrupted!\n");

#ifndef _WIN32  // Windows has no device that is always full
  const CliResult fullDisk = RunCli({"-f", "/dev/full", dir.Path("Field1.QTX")});
  EXPECT_EQ(fullDisk.ExitStatus, 1);
  EXPECT_EQ(fullDisk.Errors, missing.Errors);
#endif

  const CliResult emptyConstant = RunCli({"-c", "", dir.Path("Field1.QTX")});
  EXPECT_EQ(emptyConstant.ExitStatus, 1);
  EXPECT_EQ(emptyConstant.Errors, missing.Errors);
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndShowTheUsage) {
  const std::vector<std::vector<std::string>> misuses = {
      {},
      {dir.Path("Field1.QTX"), dir.Path("B_Field1.QTX")},
      {"-c", "0", "-b", dir.Path("B_Field1.QTX"), dir.Path("Field1.QTX")},
      {"--colour", dir.Path("Field1.QTX")},
      {"-x", dir.Path("Field1.QTX")},
      {dir.Path("Field1.QTX"), "-f"},
  };
  for (const auto& arguments : misuses) {
    const CliResult result = RunCli(arguments);
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_EQ(result.Errors.rfind("qtx2matrix-cli: ", 0), 0u) << result.Errors;
    EXPECT_NE(result.Errors.find("\nUsage: qtx2matrix-cli [options] SOURCE\n"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Field1.QTF")));
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  const CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_EQ(help.Output.rfind("Usage: qtx2matrix-cli [options] SOURCE\n", 0), 0u);
  const CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_EQ(version.Output.rfind("qtx2matrix-cli ", 0), 0u);
}

}  // namespace
}  // namespace qtx
