// The command line's further outputs around a run: where they go, and that the picture and
// the axes are saved only for a completed run.

#include "cli_outputs.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>

#include "map_caption.h"
#include "map_picture.h"
#include "matrix_file.h"
#include "test_support.h"
#include "transform_run.h"

namespace qtx::preview {
namespace {

using qtx::testing::TempDir;

TEST(CliOutputs, GoBesideTheMatricesUnderNamesTheTwoMatricesNeverShare) {
  EXPECT_EQ(PreviewPathBeside("scans/Field1.QTF"), "scans/Field1.png");
  EXPECT_EQ(PreviewPathBeside("Field1"), "Field1.png");
  EXPECT_EQ(NpyPathOf("scans/Field1.QTF"), "scans/Field1.QTF.npy");
  EXPECT_EQ(NpyPathOf("scans/Field1.QTT"), "scans/Field1.QTT.npy");
  EXPECT_EQ(AxesPathOf("scans/Field1.QTF"), "scans/Field1.QTF.json");
}

class CliOutputsRun : public ::testing::Test {
 protected:
  CliOutputsRun() : settings(qtx::testing::SettingsIn(dir)) {
    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX", settings.SourcePath);
    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/B_Field1.QTX", settings.BackgroundPath);
    settings.BackgroundMode = BackgroundMode::BackgroundFile;
  }

  // Runs with the outputs and returns the causes that Finish reports.
  std::vector<std::string> Run(const WantedOutputs& wanted, RunOutcome expected) {
    CliOutputs outputs(settings, wanted);
    RunOptions options;
    outputs.AddSinksTo(options);
    qtx::testing::RecordingHost host;
    const RunOutcome outcome = TransformRun(options).Run(settings, host);
    EXPECT_EQ(outcome, expected) << ::testing::PrintToString(host.Causes);
    return outputs.Finish(outcome);
  }

  TempDir dir;
  TransformSettings settings;
};

TEST_F(CliOutputsRun, OfACompletedRunAreSavedWithThePictureOfTheFieldMatrixAsWritten) {
  const WantedOutputs wanted{dir.Path("Field1.png"), true, true, {}};
  EXPECT_EQ(Run(wanted, RunOutcome::Completed), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(dir.Path("Field1.QTF.npy")));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("Field1.QTT.npy")));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("Field1.QTF.json")));

  const QImage saved(QString::fromStdString(wanted.PreviewPath), "PNG");
  ASSERT_FALSE(saved.isNull());
  // The same picture as that of the matrix file, read back, with the run's axes.
  MapAxes axes{true, -5, -5, 0.5};
  const MapPicture picture = MakeMapPicture(ReadMatrixFileMap(settings.FieldMatrixPath), axes,
                                            CaptionOfRun(settings, "mT"));
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB888), DrawMapPicture(picture));
}

TEST_F(CliOutputsRun, OfAFailedRunLeaveNoPictureAndNoAxes) {
  settings.BackgroundPath = dir.Path("no such background.QTX");
  const WantedOutputs wanted{dir.Path("Field1.png"), false, true, {}};
  EXPECT_EQ(Run(wanted, RunOutcome::Corrupted), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(wanted.PreviewPath));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Field1.QTF.json")));
}

TEST_F(CliOutputsRun, APictureThatCannotBeSavedIsReportedWithItsCause) {
  const std::string source = qtx::testing::ReadFile(settings.SourcePath);
#ifndef _WIN32
  ASSERT_EQ(mkfifo(dir.Path("fifo.png").c_str(), 0600), 0);  // with no reader: never opened
#endif
  struct Case {
    std::string Path;
    std::string Cause;
  };
  for (const Case& entry : std::vector<Case>{
           {dir.Path("missing/Field1.png"), ": cannot write: No such file or directory"},
#ifndef _WIN32  // Windows has no device that is always full, nor FIFOs among its files
           {"/dev/full", ": cannot write: No space left on device"},
           {dir.Path("fifo.png"), ": a FIFO or socket cannot hold a file"},
#endif
       }) {
    EXPECT_EQ(Run({entry.Path, false, false, {}}, RunOutcome::Completed),
              std::vector<std::string>{entry.Path + entry.Cause});
  }
  EXPECT_EQ(qtx::testing::ReadFile(settings.SourcePath), source);
}

// A further output that is, under any name, a file the run reads or writes: refused as a
// matrix on a scan is, before the first matrix opens, naming both files as typed.
struct ClashCase {
  std::string Name;
  std::function<void(TransformSettings&, WantedOutputs&, const TempDir&)> Arrange;
  std::string Output;  // in the scratch folder: the output refused
  std::string Other;   // the file it is
  std::string Role;    // "reads" or "writes"
};

void PrintTo(const ClashCase& entry, std::ostream* out) { *out << entry.Name; }

class CliOutputsClash : public CliOutputsRun, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(CliOutputsClash, IsRefusedBeforeAnyMatrixOpensAndLeavesEveryFileAsItWas) {
  const ClashCase& entry = GetParam();
  WantedOutputs wanted;
  entry.Arrange(settings, wanted, dir);
  const std::vector<std::string> files = {settings.SourcePath, settings.BackgroundPath,
                                          dir.Path(entry.Output), dir.Path(entry.Other)};
  std::vector<std::optional<std::string>> before;
  for (const std::string& file : files) {
    before.push_back(std::filesystem::exists(file)
                         ? std::optional<std::string>(qtx::testing::ReadFile(file))
                         : std::nullopt);
  }

  CliOutputs outputs(settings, wanted);
  RunOptions options;
  outputs.AddSinksTo(options);
  qtx::testing::RecordingHost host;
  EXPECT_EQ(TransformRun(options).Run(settings, host), RunOutcome::Corrupted);
  EXPECT_EQ(outputs.Finish(RunOutcome::Corrupted), std::vector<std::string>{});
  EXPECT_EQ(host.Causes,
            std::vector<std::string>{dir.Path(entry.Output) + ": is the same file as " +
                                     dir.Path(entry.Other) + ", which the run " + entry.Role});
  for (std::size_t file = 0; file < files.size(); ++file) {
    EXPECT_EQ(std::filesystem::exists(files[file])
                  ? std::optional<std::string>(qtx::testing::ReadFile(files[file]))
                  : std::nullopt,
              before[file])
        << files[file];
  }
  EXPECT_FALSE(std::filesystem::exists(settings.FieldMatrixPath));
}

void MoveSource(TransformSettings& settings, const TempDir& dir, const std::string& name) {
  std::filesystem::rename(settings.SourcePath, dir.Path(name));
  settings.SourcePath = dir.Path(name);
}

const ClashCase ClashCases[] = {
    ClashCase{"NpyOfTheFieldMatrixIsTheScan",
              [](TransformSettings& settings, WantedOutputs& wanted, const TempDir& dir) {
                MoveSource(settings, dir, "m.npy");
                settings.FieldMatrixPath = dir.Path("m");
                wanted.Npy = true;
              },
              "m.npy", "m.npy", "reads"},
    ClashCase{"AxesFileIsTheBackground",
              [](TransformSettings& settings, WantedOutputs& wanted, const TempDir& dir) {
                std::filesystem::rename(settings.BackgroundPath, dir.Path("j.json"));
                settings.BackgroundPath = dir.Path("j.json");
                settings.FieldMatrixPath = dir.Path("j");
                wanted.Axes = true;
              },
              "j.json", "j.json", "reads"},
    ClashCase{"PreviewIsTheNpyOfTheSameRun",
              [](TransformSettings&, WantedOutputs& wanted, const TempDir& dir) {
                wanted.PreviewPath = dir.Path("Field1.QTF.npy");
                wanted.Npy = true;
              },
              "Field1.QTF.npy", "Field1.QTF.npy", "writes"},
    ClashCase{"PreviewIsTheAxesFileOfTheSameRun",
              [](TransformSettings&, WantedOutputs& wanted, const TempDir& dir) {
                wanted.PreviewPath = dir.Path("Field1.QTF.json");
                wanted.Axes = true;
              },
              "Field1.QTF.json", "Field1.QTF.json", "writes"},
    ClashCase{"PreviewIsTheScan",
              [](TransformSettings& settings, WantedOutputs& wanted, const TempDir&) {
                wanted.PreviewPath = settings.SourcePath;
              },
              "Field1.QTX", "Field1.QTX", "reads"}
#ifndef _WIN32  // Windows' C++ library makes no symbolic links
    ,
    ClashCase{"PreviewLinkedToTheScan",
              [](TransformSettings& settings, WantedOutputs& wanted, const TempDir& dir) {
                std::filesystem::create_symlink(settings.SourcePath, dir.Path("link.png"));
                wanted.PreviewPath = dir.Path("link.png");
              },
              "link.png", "Field1.QTX", "reads"},
    ClashCase{"NpyLinkedToTheBackground",
              [](TransformSettings& settings, WantedOutputs& wanted, const TempDir& dir) {
                std::filesystem::create_symlink("B_Field1.QTX", dir.Path("Field1.QTT.npy"));
                wanted.Npy = true;
                (void)settings;
              },
              "Field1.QTT.npy", "B_Field1.QTX", "reads"},
    ClashCase{"NpyLinkedToWhereTheTemperatureMatrixWillBe",
              [](TransformSettings&, WantedOutputs& wanted, const TempDir& dir) {
                std::filesystem::create_symlink("Field1.QTT", dir.Path("Field1.QTF.npy"));
                wanted.Npy = true;
              },
              "Field1.QTF.npy", "Field1.QTT", "writes"}
#endif
};

INSTANTIATE_TEST_SUITE_P(Outputs, CliOutputsClash, ::testing::ValuesIn(ClashCases),
                         [](const auto& info) { return info.param.Name; });

// The options of the command line that ask for them, for every scan of a batch.
TEST(CliOutputsOptions, GiveEachScanOfABatchItsOwnOutputs) {
  TempDir dir;
  for (const char* name : {"Field1.QTX", "B_Field1.QTX"}) {
    std::filesystem::copy_file(std::string(QTX_EXAMPLES_DIR "/") + name, dir.Path(name));
  }
  const qtx::testing::CliResult batch = qtx::testing::RunCli(
      {"-j", "2", "-p", "--npy", "--axes", dir.Path("Field1.QTX"), dir.Path("B_Field1.QTX")}, dir);
  EXPECT_EQ(batch.ExitStatus, 0) << batch.Errors;
  for (const char* name :
       {"Field1.png", "Field1.QTF.npy", "Field1.QTT.npy", "Field1.QTF.json", "B_Field1.png",
        "B_Field1.QTF.npy", "B_Field1.QTT.npy", "B_Field1.QTF.json"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.Path(name))) << name;
  }
  EXPECT_FALSE(QImage(QString::fromStdString(dir.Path("B_Field1.png")), "PNG").isNull());

  // A picture or an axes file that cannot be saved fails the scan, with its cause; the
  // matrices are written, and the last line says what was not saved.
  std::filesystem::remove(dir.Path("Field1.QTF.json"));
  std::filesystem::create_directory(dir.Path("Field1.QTF.json"));
  const struct {
    std::vector<std::string> Options;
    std::string Path;
    std::string LastLine;
  } unsavedCases[] = {
      {{"--preview=" + dir.Path("none/x.png")},
       dir.Path("none/x.png"),
       "warning: The preview has not been saved!"},
      {{"--axes"}, dir.Path("Field1.QTF.json"), "warning: The axes file has not been saved!"},
  };
  for (const auto& entry : unsavedCases) {
    std::vector<std::string> arguments = entry.Options;
    arguments.push_back(dir.Path("Field1.QTX"));
    const qtx::testing::CliResult unsaved = qtx::testing::RunCli(arguments, dir);
    EXPECT_EQ(unsaved.ExitStatus, 1);
    EXPECT_NE(unsaved.Errors.find("info: The transformation has been completed!\nqtx2matrix-cli: " +
                                  entry.Path + ": "),
              std::string::npos)
        << unsaved.Errors;
    EXPECT_EQ(unsaved.Errors.substr(unsaved.Errors.rfind('\n', unsaved.Errors.size() - 2) + 1),
              entry.LastLine + "\n");
  }

  const qtx::testing::CliResult named = qtx::testing::RunCli(
      {"--preview=" + dir.Path("x.png"), dir.Path("Field1.QTX"), dir.Path("B_Field1.QTX")}, dir);
  EXPECT_EQ(named.ExitStatus, 2);
  EXPECT_EQ(named.Errors,
            "qtx2matrix-cli: --preview=PATH names the preview of one SOURCE only\n"
            "Try 'qtx2matrix-cli --help'.\n");
}

// --range: the picture's colours span the range asked for, and it is the picture the
// written matrix gives in that range.
TEST(CliOutputsOptions, TheRangeOptionSetsTheRangeOfThePicturesColours) {
  TempDir dir;
  std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX", dir.Path("Field1.QTX"));
  struct Case {
    std::string Option;  // none: the automatic range
    ColourRange Range;
    std::optional<QRgb> MiddleOfTheMap;  // when the range leaves every cell one colour
  };
  const std::vector<Case> cases = {
      {"", {}, std::nullopt},
      {"--range=symmetric", {RangeKind::Symmetric}, std::nullopt},
      {"--range=data", {RangeKind::Data}, std::nullopt},
      {"--range=1000,2000", {RangeKind::Typed, 1000, 2000}, 0x440154},    // viridis low
      {"--range=-2e3,-1e3", {RangeKind::Typed, -2000, -1000}, 0xfde725},  // viridis high
  };
  std::vector<QImage> pictures;
  for (const Case& entry : cases) {
    std::vector<std::string> arguments = {"-p"};
    if (!entry.Option.empty()) arguments.push_back(entry.Option);
    arguments.push_back(dir.Path("Field1.QTX"));
    const qtx::testing::CliResult result = qtx::testing::RunCli(arguments, dir);
    ASSERT_EQ(result.ExitStatus, 0) << entry.Option << ": " << result.Errors;
    const QImage saved = QImage(QString::fromStdString(dir.Path("Field1.png")), "PNG")
                             .convertToFormat(QImage::Format_RGB888);
    TransformSettings settings;
    settings.SourcePath = dir.Path("Field1.QTX");
    const MapPicture picture =
        MakeMapPicture(ReadMatrixFileMap(dir.Path("Field1.QTF")), {true, -5, -5, 0.5},
                       CaptionOfRun(settings, "mT"), entry.Range);
    EXPECT_EQ(saved, DrawMapPicture(picture)) << entry.Option;
    if (entry.MiddleOfTheMap) {
      const MapLayout layout = LayOutMapPicture(picture, NaturalMapSize(picture));
      EXPECT_EQ(saved.pixel(layout.Map.center()) & 0xffffff, *entry.MiddleOfTheMap) << entry.Option;
    }
    pictures.push_back(saved);
  }
  // The scan's field takes both signs: symmetric unless asked otherwise.
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_NE(pictures[1], pictures[2]);
}

// Scans side by side, each with its preview: drawing on several threads at once once
// crashed the Windows build about one run in four, so one run proves little; forty runs
// leave such a crash no way to pass unseen.
TEST(CliOutputsOptions, PreviewsOfScansSideBySideAreDrawnEveryTime) {
  TempDir dir;
  std::vector<std::string> arguments = {"-j", "4", "-p"};
  for (const char* name : {"a.QTX", "b.QTX", "c.QTX", "d.QTX"}) {
    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX", dir.Path(name));
    arguments.push_back(dir.Path(name));
  }
  for (int round = 0; round < 40; ++round) {
    const qtx::testing::CliResult batch = qtx::testing::RunCli(arguments, dir);
    ASSERT_EQ(batch.ExitStatus, 0) << "round " << round << ":\n" << batch.Errors;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
      ASSERT_TRUE(std::filesystem::exists(dir.Path(name))) << name;
      std::filesystem::remove(dir.Path(name));
    }
  }
}

}  // namespace
}  // namespace qtx::preview
