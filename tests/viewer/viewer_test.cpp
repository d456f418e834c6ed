// The map viewer, driven as a user drives it: files opened, the pointer moved over the
// map, the zoom changed, the image saved.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "map_picture.h"
#include "map_view.h"
#include "test_support.h"
#include "transform_run.h"
#include "viewer_window.h"

// Test failures show Qt's texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace qtx::viewer {
namespace {

using qtx::testing::TempDir;

// Where the system's temporary folder is named: Windows takes TMP, as its GetTempPath does.
#ifdef _WIN32
constexpr const char* TempFolderVariable = "TMP";
#else
constexpr const char* TempFolderVariable = "TMPDIR";
#endif

class Viewer : public ::testing::Test {
 protected:
  Viewer() : settings(qtx::testing::SettingsIn(dir)) {
    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX", settings.SourcePath);
    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/B_Field1.QTX", settings.BackgroundPath);
    // Temporary folders of the viewer go where the test can look for them.
    std::filesystem::create_directory(dir.Path("tmp"));
    qputenv(TempFolderVariable, QByteArray::fromStdString(dir.Path("tmp")));
    window.ShowFailure = [this](const QString&, const QString& text) { failures << text; };
    window.resize(900, 720);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  ~Viewer() override { qunsetenv(TempFolderVariable); }

  // Converts the sample scan into Field1.QTF and Field1.QTT with qtx2matrix-cli and
  // `options` (--axes, -p and the corrections), run in the scan's folder.
  void ConvertSample(std::vector<std::string> options) {
    options.push_back(settings.SourcePath);
    const qtx::testing::CliResult result = qtx::testing::RunCli(options, dir, dir.Path("."));
    ASSERT_EQ(result.ExitStatus, 0) << result.Errors;
  }

  bool Open(const std::string& name) {
    return window.OpenFile(QString::fromStdString(dir.Path(name)));
  }

  QString Status() const {
    return window.findChild<QLabel*>(QStringLiteral("pointerStatus"))->text();
  }

  // The texts of one role in the map shown.
  std::vector<std::string> Texts(preview::TextRole role) const {
    std::vector<std::string> texts;
    for (const preview::PlacedText* text : window.View()->Layout().TextsOf(role)) {
      texts.push_back(text->Text.toStdString());
    }
    return texts;
  }

  // Moves the pointer over the middle of the point `row`, `column` of the map shown, from
  // outside the map, so that a place where the last test left the pointer is moved to too.
  void PointAt(std::uint64_t row, std::uint64_t column) {
    MapView* view = window.View();
    QTest::mouseMove(view, QPoint(0, 0));
    const preview::MapLayout& layout = view->Layout();
    const preview::FieldMapSummary& summary = view->Document()->Map.Summary;
    const double across = layout.Map.width() / static_cast<double>(summary.Rows);
    const double up = layout.Map.height() / static_cast<double>(summary.Columns);
    const QPoint place(
        static_cast<int>(layout.Map.left() + (row + 0.5) * across),
        static_cast<int>(layout.Map.top() + layout.Map.height() - (column + 0.5) * up));
    QTest::mouseMove(view, place);
    QApplication::processEvents();
  }

  // Saves the image shown and reads it back.
  QImage Saved(const std::string& name) {
    const QString path = QString::fromStdString(dir.Path(name));
    EXPECT_TRUE(window.SaveImage(path));
    return QImage(path, "PNG").convertToFormat(QImage::Format_RGB888);
  }

  TempDir dir;
  TransformSettings settings;
  ViewerWindow window;
  QStringList failures;
};

TEST_F(Viewer, OpensAScanThroughTheEngineAndLeavesNoFileBehind) {
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  EXPECT_EQ(Status(), "Scan Field1.QTX: 21 × 21 points; X and Y in scan positions");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("tmp")));
  EXPECT_FALSE(std::filesystem::exists(settings.FieldMatrixPath));
  // In the scan: X -4.5, Y 2 holds the field -2.0462; a scan's field is never corrected.
  PointAt(1, 14);
  EXPECT_EQ(Status(), "X = -4.5, Y = 2 (row 1, column 14): -2.0462 mT");
  EXPECT_EQ(Texts(preview::TextRole::BarCaption), std::vector<std::string>{"mT"});
  EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();

  // The temporary folder is where TMPDIR (TMP on Windows) says: where none can be made, no
  // scan is opened.
  qtx::testing::WriteFile(dir.Path("not a folder"), "");
  qputenv(TempFolderVariable, QByteArray::fromStdString(dir.Path("not a folder")));
  EXPECT_FALSE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures.front().startsWith("cannot make a temporary folder"))
      << failures.front().toStdString();
}

// A matrix opened beside what the command line wrote with it. At X -4.5, Y 2 the sample
// scan holds the field -2.0462 mT (the background scan 0.0458 mT there; the highest field
// is 170.3261 mT) and the temperature 296.28 K.
struct MatrixCase {
  std::string Name;
  std::vector<std::string> Options;  // of qtx2matrix-cli
  std::string AxesFile;              // written over Field1.QTF.json when not empty
  std::string Opened;
  std::string Title, Subtitle, BarCaption, Description, AtPoint;
};

void PrintTo(const MatrixCase& entry, std::ostream* out) { *out << entry.Name; }

class MatrixLabels : public Viewer, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(MatrixLabels, SayWhatTheValuesAreAndSaveThePictureTheCommandLineDraws) {
  const MatrixCase& expected = GetParam();
  ConvertSample(expected.Options);
  if (!expected.AxesFile.empty()) {
    qtx::testing::WriteFile(dir.Path("Field1.QTF.json"), expected.AxesFile);
  }
  ASSERT_TRUE(Open(expected.Opened)) << failures.join("\n").toStdString();
  EXPECT_EQ(Status(), QString::fromStdString(expected.Description));
  EXPECT_EQ(Texts(preview::TextRole::Title), std::vector<std::string>{expected.Title});
  EXPECT_EQ(Texts(preview::TextRole::Subtitle), expected.Subtitle.empty()
                                                    ? std::vector<std::string>{}
                                                    : std::vector<std::string>{expected.Subtitle});
  EXPECT_EQ(Texts(preview::TextRole::BarCaption), std::vector<std::string>{expected.BarCaption});
  PointAt(1, 14);
  EXPECT_EQ(Status(), QString::fromStdString(expected.AtPoint));

  // What the command line drew for the same run, the viewer saves: caption, axes and all.
  if (std::find(expected.Options.begin(), expected.Options.end(), "-p") != expected.Options.end()) {
    const QImage preview(QString::fromStdString(dir.Path("Field1.png")), "PNG");
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(Saved("saved.png"), preview.convertToFormat(QImage::Format_RGB888));
  }
}

const std::string ScanPositions = "; X and Y in scan positions, from Field1.QTF.json";
const std::string GridIndices =
    "; axes in grid indices (no scan: Field1.QTF.json does not describe it)";
const std::string NoAxesFile = "; axes in grid indices (no axes file Field1.QTF.json)";

INSTANTIATE_TEST_SUITE_P(
    Runs, MatrixLabels,
    ::testing::Values(
        MatrixCase{"Normalised",
                   {"-n", "--axes", "-p"},
                   "",
                   "Field1.QTF",
                   "Field1.QTX",
                   "normalised to the highest field value",
                   "field / highest field",
                   "Matrix Field1.QTF: 21 × 21 points" + ScanPositions,
                   "X = -4.5, Y = 2 (row 1, column 14): -0.01201343 field / highest field"},
        MatrixCase{"Plain",
                   {"--axes", "-p"},
                   "",
                   "Field1.QTF",
                   "Field1.QTX",
                   "",
                   "mT",
                   "Matrix Field1.QTF: 21 × 21 points" + ScanPositions,
                   "X = -4.5, Y = 2 (row 1, column 14): -2.0462 mT"},
        MatrixCase{"BackgroundRemoved",
                   {"-b", "B_Field1.QTX", "--axes", "-p"},
                   "",
                   "Field1.QTF",
                   "Field1.QTX",
                   "background scan B_Field1.QTX removed",
                   "mT",
                   "Matrix Field1.QTF: 21 × 21 points" + ScanPositions,
                   "X = -4.5, Y = 2 (row 1, column 14): -2.092 mT"},
        MatrixCase{"ConstantRemoved",
                   {"-c", "0.5", "--axes", "-p"},
                   "",
                   "Field1.QTF",
                   "Field1.QTX",
                   "constant background 0.5 mT removed",
                   "mT",
                   "Matrix Field1.QTF: 21 × 21 points" + ScanPositions,
                   "X = -4.5, Y = 2 (row 1, column 14): -2.5462 mT"},
        MatrixCase{"NoAxesFile",
                   {"-n"},
                   "",
                   "Field1.QTF",
                   "Field1.QTF",
                   "",
                   "field (units unknown)",
                   "Matrix Field1.QTF: 21 × 21 points" + NoAxesFile,
                   "row 1, column 14: -0.01201343 field (units unknown)"},
        MatrixCase{"MalformedAxesFile",
                   {"--axes"},
                   "{\"rows\": 21, \"columns\": 21, \"field_units\"",
                   "Field1.QTF",
                   "Field1.QTF",
                   "",
                   "field (units unknown)",
                   "Matrix Field1.QTF: 21 × 21 points" + GridIndices,
                   "row 1, column 14: -2.0462 field (units unknown)"},
        MatrixCase{"Temperatures",
                   {"-n", "--axes"},
                   "",
                   "Field1.QTT",
                   "Field1.QTX",
                   "temperature",
                   "K",
                   "Temperature matrix Field1.QTT: 21 × 21 points" + ScanPositions,
                   "X = -4.5, Y = 2 (row 1, column 14): 296.28 K"},
        MatrixCase{"TemperaturesWithoutAxesFile",
                   {},
                   "",
                   "Field1.QTT",
                   "Field1.QTT",
                   "temperature",
                   "K",
                   "Temperature matrix Field1.QTT: 21 × 21 points" + NoAxesFile,
                   "row 1, column 14: 296.28 K"}),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return info.param.Name; });

// An axes file as the command line writes it for the sample scan, less its lists of
// positions, which the viewer counts from the start and the step as the scan does.
const std::string AxesAsWritten =
    R"({"source_scan": "/scans/Field1.QTX", "background_scan": null, )"
    R"("corrections": {"background": "none", "normalise_to_highest_field": false}, )"
    R"("field_units": "mT", "scan_step": 0.5, "x_start": -5, "y_start": -5, )"
    R"("rows": 21, "columns": 21})";

std::string AxesWith(const std::string& part, const std::string& replacement) {
  std::string text = AxesAsWritten;
  const std::size_t at = text.find(part);
  if (at == std::string::npos) throw std::logic_error("no " + part + " in the axes file");
  return text.replace(at, part.size(), replacement);
}

struct HostileCase {
  std::string Name;
  std::string AxesFile;
  bool Positions;  // whether the map is drawn in the file's positions
  std::string BarCaption;
};

void PrintTo(const HostileCase& entry, std::ostream* out) { *out << entry.Name; }

class HostileAxesFile : public Viewer, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileAxesFile, GivesOnlyWhatItGivesWholeAndNeverClaimsUnits) {
  const HostileCase& expected = GetParam();
  ConvertSample({});
  qtx::testing::WriteFile(dir.Path("Field1.QTF.json"), expected.AxesFile);
  ASSERT_TRUE(Open("Field1.QTF")) << failures.join("\n").toStdString();
  EXPECT_EQ(Status(), QString::fromStdString("Matrix Field1.QTF: 21 × 21 points" +
                                             (expected.Positions ? ScanPositions : GridIndices)));
  EXPECT_EQ(Texts(preview::TextRole::XTick).front(), expected.Positions ? "-5" : "0");
  EXPECT_EQ(Texts(preview::TextRole::BarCaption), std::vector<std::string>{expected.BarCaption});
}

const std::string Unknown = "field (units unknown)";

INSTANTIATE_TEST_SUITE_P(
    Files, HostileAxesFile,
    ::testing::Values(
        HostileCase{"AsWritten", AxesAsWritten, true, "mT"},
        HostileCase{"Empty", "", false, Unknown},
        HostileCase{"Truncated", AxesAsWritten.substr(0, AxesAsWritten.size() / 2), false, Unknown},
        HostileCase{"NoObject", "[21, 21]", false, Unknown},
        HostileCase{"NestedTooDeeply", std::string(100000, '[') + std::string(100000, ']'), false,
                    Unknown},
        HostileCase{"NotUtf8", AxesWith(R"("mT")", "\"m\xff\""), false, Unknown},
        HostileCase{"CountAsText", AxesWith(R"("rows": 21)", R"("rows": "21")"), false, Unknown},
        HostileCase{"HugeCount", AxesWith(R"("rows": 21)", R"("rows": 1e308)"), false, Unknown},
        HostileCase{"CountOfAnotherMatrix", AxesWith(R"("columns": 21)", R"("columns": 20)"), false,
                    Unknown},
        HostileCase{"StepToInfinity", AxesWith(R"("scan_step": 0.5)", R"("scan_step": 1e308)"),
                    false, "mT"},
        HostileCase{"StepZero", AxesWith(R"("scan_step": 0.5)", R"("scan_step": 0)"), false, "mT"},
        HostileCase{"StartAsText", AxesWith(R"("x_start": -5)", R"("x_start": "-5")"), false, "mT"},
        HostileCase{"NormalisationAsText", AxesWith("false", R"("no")"), true, Unknown},
        HostileCase{"UnknownBackground", AxesWith(R"("none")", R"("all")"), true, Unknown},
        HostileCase{"BackgroundScanUnnamed", AxesWith(R"("none")", R"("scan")"), true, Unknown},
        HostileCase{"UnitsAsNumber", AxesWith(R"("mT")", "1"), true, Unknown},
        HostileCase{"CorrectionsAsList",
                    AxesWith(R"({"background": "none", )", R"([{"background": "none"}], "x": {)"),
                    true, Unknown}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.Name; });

TEST_F(Viewer, ShowsTheTemperaturesOfAScanOnRequestAndSavesWhatItShows) {
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  auto* toggle = window.findChild<QAction*>(QStringLiteral("temperatureAction"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isEnabled());
  EXPECT_FALSE(toggle->isChecked());
  const QImage field = Saved("field.png");

  QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_EQ(Status(), "Scan Field1.QTX, temperature: 21 × 21 points; X and Y in scan positions");
  EXPECT_EQ(Texts(preview::TextRole::BarCaption), std::vector<std::string>{"K"});
  EXPECT_EQ(Texts(preview::TextRole::Subtitle), std::vector<std::string>{"temperature"});
  EXPECT_EQ(window.View()->Document()->Picture.Scale.Map, preview::ColourMap::Thermal);
  PointAt(1, 14);
  EXPECT_EQ(Status(), "X = -4.5, Y = 2 (row 1, column 14): 296.28 K");
  // Saved as the scan's temperature matrix is drawn beside the axes file of its run.
  const QImage temperature = Saved("temperature.png");
  ConvertSample({"--axes"});
  ASSERT_TRUE(Open("Field1.QTT"));
  EXPECT_EQ(Saved("matrix.png"), temperature);
  EXPECT_FALSE(toggle->isEnabled());  // a matrix has one map
  EXPECT_TRUE(toggle->isChecked());

  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  EXPECT_FALSE(toggle->isChecked());  // a scan opens at its field
  QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_EQ(Texts(preview::TextRole::BarCaption), std::vector<std::string>{"mT"});
  EXPECT_EQ(Saved("field again.png"), field);
}

TEST_F(Viewer, SavesTheImageAsTheCommandLineDrawsIt) {
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  const QString path = QString::fromStdString(dir.Path("saved.png"));
  ASSERT_TRUE(window.SaveImage(path));
  const QImage saved(path, "PNG");
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB888),
            preview::DrawMapPicture(window.View()->Document()->Picture));
  EXPECT_FALSE(window.SaveImage(QString::fromStdString(dir.Path("none/saved.png"))));
  ASSERT_EQ(failures.size(), 1);
  EXPECT_EQ(failures.front().toStdString(),
            dir.Path("none/saved.png") + ": cannot write: No such file or directory");
}

TEST_F(Viewer, FitsTheMapToTheWindowOrShowsItAtActualSize) {
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  MapView* view = window.View();
  const QSize viewport = window.findChild<QScrollArea*>("mapScrollArea")->viewport()->size();
  EXPECT_EQ(view->size(), viewport);
  EXPECT_LE(view->Layout().Size.width(), viewport.width());

  window.ZoomActualSize();
  QApplication::processEvents();
  const preview::MapPicture& picture = view->Document()->Picture;
  EXPECT_EQ(view->size(), preview::DrawMapPicture(picture).size());
  EXPECT_EQ(view->Layout().Map.size(), preview::NaturalMapSize(picture));

  window.resize(1200, 1000);
  window.ZoomToFit();
  QApplication::processEvents();
  EXPECT_GT(view->Layout().Map.width(), preview::NaturalMapSize(picture).width());
}

TEST_F(Viewer, OpensAFileDroppedOnIt) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(settings.SourcePath))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  ASSERT_NE(window.View()->Document(), nullptr);
  EXPECT_EQ(Status(), "Scan Field1.QTX: 21 × 21 points; X and Y in scan positions");
}

TEST_F(Viewer, ReportsAFileItCannotOpenAndKeepsTheMapItShows) {
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  const std::string ragged = dir.Path("ragged.QTF");
  qtx::testing::WriteFile(ragged, "1,2,3\r\n4,5\r\n");
  EXPECT_FALSE(window.OpenFile(QString::fromStdString(ragged)));
  const std::string broken = dir.Path("broken.QTX");
  qtx::testing::WriteFile(broken, "\"QTY\",1\r\n");
  EXPECT_FALSE(window.OpenFile(QString::fromStdString(broken)));
  ASSERT_EQ(failures.size(), 2);
  EXPECT_EQ(failures[0].toStdString(),
            ragged + ": line 2: holds 2 values where the first line holds 3");
  EXPECT_EQ(failures[1].toStdString(), "The source file is not a Magnetic Field file!");
  EXPECT_EQ(Status(), "Scan Field1.QTX: 21 × 21 points; X and Y in scan positions");
}

#ifndef _WIN32
// A FIFO without a writer, a device that never ends: refused at once, never waited on.
TEST_F(Viewer, RefusesWhatIsNoFileWithoutWaitingOnIt) {
  ASSERT_EQ(mkfifo(dir.Path("fifo.QTF").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.Path("fifo.QTX").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.Path("zero.QTF"));
  for (const char* name : {"fifo.QTF", "zero.QTF", "fifo.QTX"}) {
    EXPECT_FALSE(window.OpenFile(QString::fromStdString(dir.Path(name)))) << name;
  }
  ASSERT_EQ(failures.size(), 3);
  EXPECT_EQ(failures[0].toStdString(), dir.Path("fifo.QTF") + ": not a regular file");
  EXPECT_EQ(failures[1].toStdString(), dir.Path("zero.QTF") + ": not a regular file");
}
#endif

}  // namespace
}  // namespace qtx::viewer
