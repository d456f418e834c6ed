// The command line's module that draws previews, where the program loads it: Qt comes into
// the program's process only with a preview, the module is found beside the program or
// where it is installed, and one that is missing or cannot be loaded is reported as such.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace qtx {
namespace {

#if defined(_WIN32) || !defined(QTX_PREVIEW_MODULE_PATH)

TEST(PreviewModule, IsLoadedOnlyWhenAPreviewIsAskedFor) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the preview's drawing code is linked into the program";
#else
  GTEST_SKIP() << "this build has no module that draws previews";
#endif
}

#else

using testing::CliResult;
using testing::RunProgram;
using testing::TempDir;

const std::string Unavailable =
    "qtx2matrix-cli: the module that draws previews is missing or cannot be loaded ";

class PreviewModule : public ::testing::Test {
 protected:
  PreviewModule() {
    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX", dir.Path("Field1.QTX"));
  }

  // The program copied into a folder of its own, with the module, when one is named, at
  // `module` relative to that folder: the built one, or a file of `moduleBytes`. Returns
  // the copy's path.
  std::string CopyProgram(const std::string& module = "", const std::string& moduleBytes = "") {
    std::filesystem::create_directories(Bin());
    std::filesystem::copy_file(QTX_CLI_PATH, Bin() / "qtx2matrix-cli");
    if (!module.empty()) {
      const std::filesystem::path place = Bin() / module;
      std::filesystem::create_directories(place.parent_path());
      if (moduleBytes.empty()) {
        std::filesystem::copy_file(QTX_PREVIEW_MODULE_PATH, place);
      } else {
        testing::WriteFile(place.string(), moduleBytes);
      }
    }
    return (Bin() / "qtx2matrix-cli").string();
  }

  // The module's places relative to the program's folder, and as the program names them.
  static std::string BesideTheProgram() { return ModuleName(); }
  static std::string WhereInstalled() {
    return (std::filesystem::path(QTX_PREVIEW_MODULE_FROM_PROGRAM) / ModuleName()).string();
  }
  std::string AsNamed(const std::string& place) const {
    return (std::filesystem::canonical(Bin()) / place).lexically_normal().string();
  }

  TempDir dir;

 private:
  std::filesystem::path Bin() const { return dir.Path("bin"); }
  static std::string ModuleName() {
    return std::filesystem::path(QTX_PREVIEW_MODULE_PATH).filename().string();
  }
};

// What the system's loader reports of the program's process (LD_DEBUG=files): every
// library that it loaded, at its start or later with dlopen.
TEST_F(PreviewModule, IsLoadedOnlyWhenAPreviewIsAskedFor) {
  struct Case {
    std::string Name;
    std::vector<std::string> Options;
    bool LoadsQt;
  };
  for (const Case& entry : std::vector<Case>{{"plain", {}, false},
                                             {"npy-axes", {"--npy", "--axes"}, false},
                                             {"preview", {"-p", "--npy"}, true}}) {
    std::vector<std::string> arguments = entry.Options;
    arguments.push_back(dir.Path("Field1.QTX"));
    const std::string trace = "loads-" + entry.Name;
    const CliResult result = RunProgram(QTX_CLI_PATH, arguments, dir,
                                        {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + dir.Path(trace)});
    ASSERT_EQ(result.ExitStatus, 0) << entry.Name << ": " << result.Errors;

    std::string loads;  // the loader writes it into TRACE.PID
    for (const auto& file : std::filesystem::directory_iterator(dir.Path(""))) {
      if (file.path().filename().string().rfind(trace + ".", 0) == 0) {
        loads += testing::ReadFile(file.path().string());
      }
    }
    ASSERT_NE(loads.find("libstdc++"), std::string::npos) << entry.Name << ": no trace";
    EXPECT_EQ(loads.find("libQt6") != std::string::npos, entry.LoadsQt) << entry.Name;
    EXPECT_EQ(std::filesystem::exists(dir.Path("Field1.png")), entry.LoadsQt) << entry.Name;
  }
}

// A program without its module still writes the .npy files and the axes, which need no
// drawing; asked for a preview, it says that the module is missing and converts nothing.
TEST_F(PreviewModule, AProgramWithoutItWritesNpyAndAxesButConvertsNothingForAPreview) {
  const std::string program = CopyProgram();
  const CliResult files = RunProgram(program, {"--npy", "--axes", dir.Path("Field1.QTX")}, dir);
  EXPECT_EQ(files.ExitStatus, 0) << files.Errors;
  for (const char* name :
       {"Field1.QTF", "Field1.QTT", "Field1.QTF.npy", "Field1.QTT.npy", "Field1.QTF.json"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.Path(name))) << name;
  }

  std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX", dir.Path("Field2.QTX"));
  const CliResult preview = RunProgram(program, {"-p", "--npy", dir.Path("Field2.QTX")}, dir);
  EXPECT_EQ(preview.ExitStatus, 1);
  const std::string installed = AsNamed(WhereInstalled());
  EXPECT_EQ(preview.Errors, Unavailable + "(looked for " + AsNamed(BesideTheProgram()) + ", then " +
                                installed + "): " + installed +
                                ": cannot open shared object file: No such file or directory\n");
  for (const char* name : {"Field2.QTF", "Field2.QTT", "Field2.QTF.npy", "Field2.png"}) {
    EXPECT_FALSE(std::filesystem::exists(dir.Path(name))) << name;
  }
}

TEST_F(PreviewModule, IsFoundWhereItIsInstalled) {
  const std::string program = CopyProgram(WhereInstalled());
  const CliResult result = RunProgram(program, {"-p", dir.Path("Field1.QTX")}, dir);
  EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
  EXPECT_TRUE(std::filesystem::exists(dir.Path("Field1.png")));
}

// A failure in the module's drawing code reaches the run that called it, across the
// module's boundary, and is reported as the run reports any.
TEST_F(PreviewModule, AFailureOfItsSinkIsAFailureOfTheRun) {
  std::string scan = testing::ReadFile(dir.Path("Field1.QTX"));
  const std::string ends = "0.5,-5,-5,0,5,5,0";
  ASSERT_NE(scan.find(ends), std::string::npos);
  // More points along X than a preview is drawn of before the records are read.
  testing::WriteFile(dir.Path("Long.QTX"),
                     scan.replace(scan.find(ends), ends.size(), "0.5,-5,-5,0,2000000,5,0"));
  const CliResult result = RunProgram(QTX_CLI_PATH, {"-p", dir.Path("Long.QTX")}, dir);
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Errors,
            "qtx2matrix-cli: a grid of more than a million points along an axis has no preview\n"
            "warning: Sorry, ERROR occured!\n"
            "warning: The transformation has been corrupted!\n");
}

// A file in one of the module's places that is no library is reported with what the loader
// said of it; a place after it is not tried.
class ModuleThatIsNoLibrary : public PreviewModule, public ::testing::WithParamInterface<bool> {
 protected:
  bool Installed() const { return GetParam(); }
};

TEST_P(ModuleThatIsNoLibrary, IsReportedWithTheLoadersCauseAndNothingIsConverted) {
  const std::string place = Installed() ? WhereInstalled() : BesideTheProgram();
  const std::string program = CopyProgram(place, std::string(200, 'x'));
  const CliResult result = RunProgram(program, {"-p", dir.Path("Field1.QTX")}, dir);
  EXPECT_EQ(result.ExitStatus, 1);
  const std::string lookedFor =
      Installed() ? AsNamed(BesideTheProgram()) + ", then " + AsNamed(place) : AsNamed(place);
  const std::string expected = Unavailable + "(looked for " + lookedFor + "): " + AsNamed(place);
  EXPECT_EQ(result.Errors.substr(0, expected.size() + 2), expected + ": ");
  // The loader's cause, and nothing after it.
  EXPECT_GT(result.Errors.size(), expected.size() + 3) << result.Errors;
  EXPECT_EQ(result.Errors.find('\n'), result.Errors.size() - 1) << result.Errors;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Field1.QTF")));
}

INSTANTIATE_TEST_SUITE_P(Places, ModuleThatIsNoLibrary, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "WhereInstalled" : "BesideTheProgram";
                         });

#endif

}  // namespace
}  // namespace qtx
