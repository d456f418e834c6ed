// The map viewer, driven as a user drives it: files opened, the pointer moved over the
// map, the zoom changed, the image saved.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "map_picture.h"
#include "map_profile.h"
#include "map_view.h"
#include "profile_pane.h"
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

  // What the status bar says of a load under way, and whether it says anything.
  QString LoadStatus() const {
    return window.findChild<QLabel*>(QStringLiteral("loadStatus"))->text();
  }
  bool LoadShown() const {
    return window.findChild<QLabel*>(QStringLiteral("loadStatus"))->isVisible();
  }

  // A scan that takes its conversion a while: its records read one by one.
  std::string LargeScan() {
    const std::string path = dir.Path("Large.QTX");
    qtx::testing::WriteGridScan(path, 2000, 1500, qtx::testing::GridRecords::ReadInTurn);
    return path;
  }

  // Waits until the load says how far it has come in per cent; false if it never does.
  bool WaitForPercent() {
    return QTest::qWaitFor([this] { return LoadShown() && LoadStatus().endsWith(" %"); }, 60000);
  }

  // Waits until `count` of the viewer's temporary folders are left: a scan's load removes
  // its own when it ends in any way but with the scan shown.
  bool WaitForTemporaryFolders(std::ptrdiff_t count) {
    return QTest::qWaitFor(
        [this, count] {
          const std::filesystem::directory_iterator folders(dir.Path("tmp"));
          return std::distance(begin(folders), end(folders)) == count;
        },
        60000);
  }

  // The texts of one role in the map shown.
  std::vector<std::string> Texts(preview::TextRole role) const {
    std::vector<std::string> texts;
    for (const preview::PlacedText* text : window.View()->Layout().TextsOf(role)) {
      texts.push_back(text->Text.toStdString());
    }
    return texts;
  }

  // Where the middle of the point `row`, `column` of the map is shown.
  QPoint PlaceOf(double row, double column) const {
    MapView* view = window.View();
    const preview::MapLayout& layout = view->Layout();
    const preview::MapRegion& region = view->Shown().Region;
    const double across = layout.Map.width() / region.Rows();
    const double up = layout.Map.height() / region.Columns();
    return QPoint(static_cast<int>(layout.Map.left() + (row + 0.5 - region.RowBegin) * across),
                  static_cast<int>(layout.Map.top() + layout.Map.height() -
                                   (column + 0.5 - region.ColumnBegin) * up));
  }

  // Moves the pointer over the middle of the point `row`, `column` of the map shown, from
  // outside the map, so that a place where the last test left the pointer is moved to too.
  void PointAt(std::uint64_t row, std::uint64_t column) {
    MapView* view = window.View();
    QTest::mouseMove(view, QPoint(0, 0));
    QTest::mouseMove(view, PlaceOf(static_cast<double>(row), static_cast<double>(column)));
    QApplication::processEvents();
  }

  // Turns the wheel over `place` of the map, by `notches` (up zooms in).
  void Wheel(QPoint place, int notches) {
    MapView* view = window.View();
    QWheelEvent wheel(place, view->mapToGlobal(place), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QApplication::processEvents();
  }

  // Saves the image shown and reads it back.
  QImage Saved(const std::string& name) {
    const QString path = QString::fromStdString(dir.Path(name));
    EXPECT_TRUE(window.SaveImage(path));
    return QImage(path, "PNG").convertToFormat(QImage::Format_RGB888);
  }

  // The characters of the point `row`, `column` of a matrix in the scratch folder.
  std::string MatrixCharacters(const std::string& name, std::size_t row, std::size_t column) {
    std::istringstream lines(qtx::testing::ReadFile(dir.Path(name)));
    std::string line;
    for (std::size_t i = 0; i <= row; ++i) std::getline(lines, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream values(line);
    std::string value;
    for (std::size_t i = 0; i <= column; ++i) std::getline(values, value, ',');
    return value;
  }

  TempDir dir;
  TransformSettings settings;
  ViewerWindow window;
  QStringList failures;
};

TEST_F(Viewer, OpensAScanThroughTheEngineAndLeavesNoFileBehind) {
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  EXPECT_EQ(Status(), "Scan Field1.QTX: 21 × 21 points; X and Y in scan positions");
  EXPECT_FALSE(std::filesystem::exists(settings.FieldMatrixPath));
  // In the scan: X -4.5, Y 2 holds the field -2.0462; a scan's field is never corrected.
  PointAt(1, 14);
  EXPECT_EQ(Status(), "X = -4.5, Y = 2 (row 1, column 14): -2.0462 mT");
  EXPECT_EQ(Texts(preview::TextRole::BarCaption), std::vector<std::string>{"mT"});
  EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
  // The scan's matrices, from which its points are read, go once another file is open.
  EXPECT_FALSE(std::filesystem::is_empty(dir.Path("tmp")));
  ConvertSample({});
  ASSERT_TRUE(Open("Field1.QTF"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("tmp")));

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
  // The value as the matrix file writes it, whatever the corrections made of it.
  QString atPoint = QString::fromStdString(expected.AtPoint);
  atPoint.replace("%V", QString::fromStdString(MatrixCharacters(
                            expected.Opened == "Field1.QTT" ? "Field1.QTT" : "Field1.QTF", 1, 14)));
  EXPECT_EQ(Status(), atPoint);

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
    ::testing::Values(MatrixCase{"Normalised",
                                 {"-n", "--axes", "-p"},
                                 "",
                                 "Field1.QTF",
                                 "Field1.QTX",
                                 "normalised to the highest field value",
                                 "field / highest field",
                                 "Matrix Field1.QTF: 21 × 21 points" + ScanPositions,
                                 "X = -4.5, Y = 2 (row 1, column 14): %V field / highest field"},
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
                                 "X = -4.5, Y = 2 (row 1, column 14): %V mT"},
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
                                 "row 1, column 14: %V field (units unknown)"},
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

  // Never over the scan it shows, under its own name or another.
  const std::string scan = qtx::testing::ReadFile(settings.SourcePath);
  std::filesystem::create_hard_link(settings.SourcePath, dir.Path("linked.png"));
  for (const std::string& target : {settings.SourcePath, dir.Path("linked.png")}) {
    failures.clear();
    EXPECT_FALSE(window.SaveImage(QString::fromStdString(target)));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.front().toStdString(),
              target + ": is the same file as " + settings.SourcePath + ", which the viewer shows");
  }
  EXPECT_EQ(qtx::testing::ReadFile(settings.SourcePath), scan);
}

TEST_F(Viewer, ZoomsWithTheKeysAndTheWheelAndMovesWithTheArrowsAndTheMouse) {
  ConvertSample({"--axes"});
  ASSERT_TRUE(Open("Field1.QTF"));
  MapView* view = window.View();
  const auto xEnds = [&] {
    const std::vector<std::string> x = Texts(preview::TextRole::XTick);
    return std::make_pair(x.front(), x.back());
  };
  const auto yEnds = [&] {
    const std::vector<std::string> y = Texts(preview::TextRole::YTick);
    return std::make_pair(y.front(), y.back());
  };
  using Ends = std::pair<std::string, std::string>;
  EXPECT_EQ(xEnds(), Ends("-5", "5"));

  // Ctrl++ twice: 21 / 1.5625^2 points shown, about 8.6, about the middle.
  QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_EQ(xEnds(), Ends("-2", "2"));
  EXPECT_EQ(yEnds(), Ends("-2", "2"));
  PointAt(9, 12);
  EXPECT_EQ(Status(), QString::fromStdString("X = -0.5, Y = 1 (row 9, column 12): " +
                                             MatrixCharacters("Field1.QTF", 9, 12) + " mT"));
  // The arrows move by an eighth of what is shown: right along X, up along Y.
  QTest::keyClick(view, Qt::Key_Right);
  QTest::keyClick(view, Qt::Key_Right);
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(xEnds(), Ends("-1", "3"));
  EXPECT_EQ(yEnds(), Ends("-1.5", "2.5"));
  // Dragging takes the map along: back where it was.
  const preview::MapRegion moved = view->Shown().Region;
  const QPoint from = PlaceOf(moved.RowBegin, moved.ColumnBegin);
  const QPoint to = PlaceOf(moved.RowBegin + 2.15, moved.ColumnBegin + 1.075);
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(view, to);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(xEnds(), Ends("-2", "2"));
  // Ctrl+- out again, and never beyond the whole map; Ctrl+0 fits it.
  for (int i = 0; i < 4; ++i) QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(xEnds(), Ends("-5", "5"));
  QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(xEnds(), Ends("-5", "5"));

  // The wheel zooms about the pointer: the point under it stays under it.
  PointAt(3, 17);
  const QString under = Status();
  const QPoint place = PlaceOf(3, 17);
  Wheel(place, 3);
  EXPECT_NE(xEnds(), Ends("-5", "5"));
  QTest::mouseMove(view, place);
  EXPECT_EQ(Status(), under);
  Wheel(place, -10);
  EXPECT_EQ(xEnds(), Ends("-5", "5"));

  // A box dragged with Shift held is zoomed into: rows 2 to 6, columns 10 to 14.
  QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, PlaceOf(1.6, 9.6));
  QTest::mouseMove(view, PlaceOf(6.4, 14.4));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, PlaceOf(6.4, 14.4));
  EXPECT_EQ(xEnds(), Ends("-4", "-2"));
  EXPECT_EQ(yEnds(), Ends("0", "2"));

  // The image saved is what is shown, the region zoomed into.
  const QImage zoomed = Saved("zoomed.png");
  EXPECT_EQ(zoomed, preview::DrawMapPicture(view->Shown()));
  window.ZoomToFit();
  EXPECT_NE(Saved("fitted.png"), zoomed);
}

// A grid larger than the map's cells: block means at first, and single points, read from
// the file as it writes them, once few enough are shown.
TEST_F(Viewer, ShowsTheSinglePointsOfALargeMatrixOnlyWhenZoomedIn) {
  constexpr int Side = 1200;
  std::string text;
  text.reserve(std::size_t{Side} * Side * 14);
  char digits[32];
  for (int row = 0; row < Side; ++row) {
    for (int column = 0; column < Side; ++column) {
      // Distinct values that a float cannot hold: row + column / 4096.
      const double value = row + column / 4096.0;
      text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
      text += column + 1 < Side ? "," : "\r\n";
    }
  }
  qtx::testing::WriteFile(dir.Path("large.QTF"), text);
  ASSERT_TRUE(Open("large.QTF")) << failures.join("\n").toStdString();
  EXPECT_EQ(Status(),
            "Matrix large.QTF: 1200 × 1200 points, drawn in means of 2 × 2; axes in "
            "grid indices (no axes file large.QTF.json)");
  PointAt(700, 1001);
  EXPECT_TRUE(Status().contains(": mean of the 2 × 2 block: ")) << Status().toStdString();
  EXPECT_TRUE(window.View()->Shown().Points.Image.isNull());

  // Zoomed in about the point until it stands alone.
  const QPoint place = PlaceOf(700, 1001);
  int turns = 0;
  while (window.View()->Shown().Points.Image.isNull() && turns++ < 40) Wheel(place, 1);
  PointAt(700, 1001);
  const preview::MapRegion& region = window.View()->Shown().Region;
  EXPECT_LE(region.Rows() * region.Columns(), MapView::MostPointsShown);
  EXPECT_GT(region.Rows() * region.Columns(), MapView::MostPointsShown / 2);
  EXPECT_EQ(Status(), "row 700, column 1001: 700.244384765625 field (units unknown)");
  PointAt(701, 1000);
  EXPECT_EQ(Status(), "row 701, column 1000: 701.244140625 field (units unknown)");
  // Zoomed out again: block means.
  Wheel(place, -1);
  PointAt(700, 1001);
  EXPECT_TRUE(Status().contains("mean of the 2 × 2 block")) << Status().toStdString();
}

// The colour range: symmetric about zero or over the data, as chosen, or as typed.
TEST_F(Viewer, SpansTheColourRangeChosenOrTypedAndRefusesOneThatIsNone) {
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  auto* symmetric = window.findChild<QAction*>(QStringLiteral("symmetricRangeAction"));
  auto* data = window.findChild<QAction*>(QStringLiteral("dataRangeAction"));
  auto* typed = window.findChild<QAction*>(QStringLiteral("typedRangeAction"));
  ASSERT_TRUE(symmetric && data && typed);
  const auto barEnds = [&] {
    const std::vector<std::string> ticks = Texts(preview::TextRole::BarTick);
    return std::make_pair(ticks.front(), ticks.back());
  };
  using Ends = std::pair<std::string, std::string>;
  const std::vector<std::string> dataRange = Texts(preview::TextRole::DataRange);
  ASSERT_EQ(dataRange.size(), 2u);
  EXPECT_EQ(dataRange[1], "data max 170.3");
  // The field takes both signs: symmetric at first.
  EXPECT_TRUE(symmetric->isChecked());
  EXPECT_EQ(barEnds(), Ends("-170.3", "170.3"));
  const QImage symmetricImage = Saved("symmetric.png");

  data->trigger();
  EXPECT_TRUE(data->isChecked());
  EXPECT_EQ(barEnds().second, "170.3");
  EXPECT_EQ("data min " + barEnds().first, dataRange[0]);
  EXPECT_EQ(Texts(preview::TextRole::DataRange), dataRange);
  EXPECT_NE(Saved("data.png"), symmetricImage);

  typed->trigger();
  auto* dialog = window.findChild<QDialog*>(QStringLiteral("rangeDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* low = dialog->findChild<QLineEdit*>(QStringLiteral("rangeLow"));
  auto* high = dialog->findChild<QLineEdit*>(QStringLiteral("rangeHigh"));
  auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("rangeOk"));
  auto* problem = dialog->findChild<QLabel*>(QStringLiteral("rangeProblem"));
  ASSERT_TRUE(low && high && ok && problem);
  struct Typed {
    const char *Low, *High, *Problem;
  };
  for (const Typed& entry : {Typed{"5", "1", "The lowest value must be below the highest."},
                             Typed{"1", "1", "The lowest value must be below the highest."},
                             Typed{"one", "5", "The lowest value is not a number."},
                             Typed{"-5", "", "The highest value is not a number."},
                             Typed{"-5", "1,5", "The highest value is not a number."}}) {
    low->clear();
    QTest::keyClicks(low, entry.Low);
    high->clear();
    QTest::keyClicks(high, entry.High);
    EXPECT_FALSE(ok->isEnabled()) << entry.Low << " to " << entry.High;
    EXPECT_EQ(problem->text(), entry.Problem);
  }
  // Refused until it is a range: the range shown stays.
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_TRUE(data->isChecked());
  EXPECT_EQ(barEnds().second, "170.3");

  typed->trigger();
  dialog = window.findChild<QDialog*>(QStringLiteral("rangeDialog"));
  ASSERT_NE(dialog, nullptr);
  low = dialog->findChild<QLineEdit*>(QStringLiteral("rangeLow"));
  high = dialog->findChild<QLineEdit*>(QStringLiteral("rangeHigh"));
  low->clear();
  QTest::keyClicks(low, "-50");
  high->clear();
  QTest::keyClicks(high, "1e2");
  ok = dialog->findChild<QPushButton*>(QStringLiteral("rangeOk"));
  ASSERT_TRUE(ok->isEnabled());
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(typed->isChecked());
  EXPECT_EQ(Texts(preview::TextRole::BarTick),
            (std::vector<std::string>{"-50", "-40", "-20", "0", "20", "40", "60", "80", "100"}));
  EXPECT_EQ(Texts(preview::TextRole::DataRange), dataRange);

  symmetric->trigger();
  EXPECT_EQ(Saved("symmetric again.png"), symmetricImage);
}

// A small matrix of 7 rows and 5 columns whose point r, c holds r + c / 8, but for the
// point 1, 2, written 1.50, and the point 3, 4, empty.
std::string SmallMatrix() {
  std::string text;
  for (int row = 0; row < 7; ++row) {
    for (int column = 0; column < 5; ++column) {
      if (row == 1 && column == 2) {
        text += "1.50";
      } else if (row != 3 || column != 4) {
        text += qtx::testing::WrittenForm(row + column / 8.0);
      }
      text += column < 4 ? "," : "\r\n";
    }
  }
  return text;
}

// The profile shown, a point a line: row, column, position and value in written form.
std::vector<std::string> ProfileShown(const ViewerWindow& window) {
  auto* plot = window.findChild<ProfilePlot*>(QStringLiteral("profilePlot"));
  std::vector<std::string> lines;
  if (plot == nullptr || !plot->Shown()) return lines;
  for (const ProfilePoint& point : plot->Shown()->Points) {
    lines.push_back(std::to_string(point.Row) + " " + std::to_string(point.Column) + " " +
                    qtx::testing::WrittenForm(point.Position) + " " +
                    (std::isnan(point.Number) ? "-" : qtx::testing::WrittenForm(point.Number)));
  }
  return lines;
}

struct CutCase {
  std::string Name;
  Qt::Key Key;
  std::vector<std::string> Points;
  std::string Title, PositionAxis;
};

void PrintTo(const CutCase& entry, std::ostream* out) { *out << entry.Name; }

class CutThroughThePointer : public Viewer, public ::testing::WithParamInterface<CutCase> {};

// H and V cut through the point under the pointer: the matrix's own row or column, read
// from the file at full resolution, its text 1.50 as the number it is.
TEST_P(CutThroughThePointer, ShowsTheMatrixsOwnRowOrColumn) {
  const CutCase& expected = GetParam();
  qtx::testing::WriteFile(dir.Path("small.QTF"), SmallMatrix());
  ASSERT_TRUE(Open("small.QTF")) << failures.join("\n").toStdString();
  auto* dock = window.findChild<QDockWidget*>(QStringLiteral("profileDock"));
  ASSERT_NE(dock, nullptr);
  EXPECT_FALSE(dock->isVisible());
  auto* save = window.findChild<QAction*>(QStringLiteral("saveProfileAction"));
  EXPECT_FALSE(save->isEnabled());
  PointAt(3, 2);
  QTest::keyClick(window.View(), expected.Key);
  EXPECT_TRUE(dock->isVisible());
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(ProfileShown(window), expected.Points);
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("profileTitle"))->text().toStdString(),
            expected.Title);
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("profilePositionAxis"))->text().toStdString(),
            expected.PositionAxis);
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("profileValueAxis"))->text(),
            "field (units unknown)");
  EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    SmallMatrix, CutThroughThePointer,
    ::testing::Values(CutCase{"AlongX",
                              Qt::Key_H,
                              {"0 2 0 0.25", "1 2 1 1.5", "2 2 2 2.25", "3 2 3 3.25", "4 2 4 4.25",
                               "5 2 5 5.25", "6 2 6 6.25"},
                              "Along the rows at column 2",
                              "row (grid index)"},
                      CutCase{"AlongY",
                              Qt::Key_V,
                              {"3 0 0 3", "3 1 1 3.125", "3 2 2 3.25", "3 3 3 3.375", "3 4 4 -"},
                              "Along the columns at row 3",
                              "column (grid index)"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.Name; });

// A line dragged with Ctrl held, from the point 0, 0 to the point 6, 3: at each step of one
// grid spacing the nearest point, 6.7 spacings in all, so that the line's last point is
// short of its end; saved as CSV with its header and every number in its written form.
TEST_F(Viewer, CutsAlongALineDraggedWithCtrlAndSavesItAsCsv) {
  qtx::testing::WriteFile(dir.Path("small.QTF"), SmallMatrix());
  ASSERT_TRUE(Open("small.QTF"));
  MapView* view = window.View();
  const preview::MapRegion whole = view->Shown().Region;
  QTest::mousePress(view, Qt::LeftButton, Qt::ControlModifier, PlaceOf(0, 0));
  QTest::mouseMove(view, PlaceOf(6, 3));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::ControlModifier, PlaceOf(6, 3));
  // The drag neither moved nor zoomed the map.
  EXPECT_EQ(view->Shown().Region, whole);
  EXPECT_EQ(ProfileShown(window),
            (std::vector<std::string>{"0 0 0 0", "1 0 1 1", "2 1 2 2.125", "3 1 3 3.125",
                                      "4 2 4 4.25", "4 2 5 4.25", "5 3 6 5.375"}));
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("profilePositionAxis"))->text(),
            "distance (grid spacings)");
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("profileTitle"))->text(),
            "Along the line from row 0, column 0 to row 6, column 3");

  ASSERT_TRUE(window.SaveProfile(QString::fromStdString(dir.Path("line.csv"))));
  EXPECT_EQ(qtx::testing::ReadFile(dir.Path("line.csv")),
            "distance (grid spacings),field (units unknown)\r\n0,0\r\n1,1\r\n2,2.125\r\n"
            "3,3.125\r\n4,4.25\r\n5,4.25\r\n6,5.375\r\n");
  // The empty point is an empty value; 1.50 is written 1.5.
  PointAt(1, 4);
  QTest::keyClick(view, Qt::Key_V);
  ASSERT_TRUE(window.SaveProfile(QString::fromStdString(dir.Path("column.csv"))));
  PointAt(1, 4);
  QTest::keyClick(view, Qt::Key_H);
  ASSERT_TRUE(window.SaveProfile(QString::fromStdString(dir.Path("row.csv"))));
  EXPECT_EQ(qtx::testing::ReadFile(dir.Path("column.csv")),
            "column (grid index),field (units unknown)\r\n0,1\r\n1,1.125\r\n2,1.5\r\n"
            "3,1.375\r\n4,1.5\r\n");
  EXPECT_EQ(qtx::testing::ReadFile(dir.Path("row.csv")),
            "row (grid index),field (units unknown)\r\n0,0.5\r\n1,1.5\r\n2,2.5\r\n3,\r\n"
            "4,4.5\r\n5,5.5\r\n6,6.5\r\n");

  // A file that cannot be written is reported with its cause.
  EXPECT_FALSE(window.SaveProfile(QString::fromStdString(dir.Path("none/line.csv"))));
  ASSERT_EQ(failures.size(), 1);
  EXPECT_EQ(failures.front().toStdString(),
            dir.Path("none/line.csv") + ": cannot write: No such file or directory");
}

// A matrix beside its axes file: the profile's position is the scan's, its values in the
// units the colour bar names, and so is the CSV's header.
TEST_F(Viewer, NamesTheScanPositionsAndTheFieldsUnitsOnTheProfilesAxes) {
  ConvertSample({"--axes"});
  ASSERT_TRUE(Open("Field1.QTF"));
  PointAt(1, 14);
  QTest::keyClick(window.View(), Qt::Key_V);
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("profileValueAxis"))->text(), "mT");
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("profilePositionAxis"))->text(),
            "Y (scan positions)");
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("profileTitle"))->text(),
            "Along Y at X = -4.5 (row 1)");
  const std::vector<std::string> points = ProfileShown(window);
  ASSERT_EQ(points.size(), 21u);
  EXPECT_EQ(points[14], "1 14 2 " + MatrixCharacters("Field1.QTF", 1, 14));
  ASSERT_TRUE(window.SaveProfile(QString::fromStdString(dir.Path("profile.csv"))));
  const std::string saved = qtx::testing::ReadFile(dir.Path("profile.csv"));
  EXPECT_EQ(saved.substr(0, saved.find("\r\n")), "Y (scan positions),field (mT)");

  // A profile is of the map it was cut from: another map shows none.
  ASSERT_TRUE(Open("Field1.QTT"));
  EXPECT_TRUE(ProfileShown(window).empty());
  EXPECT_FALSE(window.findChild<QAction*>(QStringLiteral("saveProfileAction"))->isEnabled());
}

// The points nearest to a line, a step of one grid spacing at a time, whichever way it goes.
TEST(NearestPointsAlong, StepsOneGridSpacingAndRoundsToTheNearestPoint) {
  struct Case {
    std::uint64_t FromRow, FromColumn, ToRow, ToColumn;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Points;
  };
  for (const Case& entry : {
           Case{2, 2, 2, 2, {{2, 2}}},
           Case{5, 1, 2, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
           Case{0, 0, 2, 1, {{0, 0}, {1, 0}, {2, 1}}},
           Case{3, 3, 0, 0, {{3, 3}, {2, 2}, {2, 2}, {1, 1}, {0, 0}}},
       }) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> points;
    for (const GridStep& step :
         NearestPointsAlong(entry.FromRow, entry.FromColumn, entry.ToRow, entry.ToColumn)) {
      EXPECT_EQ(step.Distance, static_cast<double>(points.size()));
      points.emplace_back(step.Row, step.Column);
    }
    EXPECT_EQ(points, entry.Points) << entry.FromRow << "," << entry.FromColumn << " to "
                                    << entry.ToRow << "," << entry.ToColumn;
  }
}

TEST_F(Viewer, OpensAFileDroppedOnIt) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(settings.SourcePath))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  ASSERT_TRUE(QTest::qWaitFor([this] { return window.View()->Document() != nullptr; }, 60000));
  EXPECT_EQ(Status(), "Scan Field1.QTX: 21 × 21 points; X and Y in scan positions");
  EXPECT_FALSE(LoadShown());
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

TEST_F(Viewer, ShowsHowFarALargeScanHasComeWhileTheWindowGoesOnAndThenItsMap) {
  const QString large = QString::fromStdString(LargeScan());
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(10);
  window.StartOpening(large);
  EXPECT_EQ(window.View()->Document(), nullptr);
  EXPECT_TRUE(LoadShown());
  ASSERT_TRUE(WaitForPercent());
  EXPECT_TRUE(LoadStatus().startsWith("Loading Large.QTX: ")) << LoadStatus().toStdString();
  EXPECT_EQ(window.View()->Document(), nullptr);
  EXPECT_GT(ticks, 0);  // the event loop ran while the scan was read
  EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("cancelLoadButton"))->isVisible());

  ASSERT_TRUE(QTest::qWaitFor([this] { return window.View()->Document() != nullptr; }, 120000));
  EXPECT_EQ(
      Status(),
      "Scan Large.QTX: 2000 × 1500 points, drawn in means of 2 × 2; X and Y in scan positions");
  EXPECT_FALSE(LoadShown());
  EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

TEST_F(Viewer, CancelStopsTheLoadAndKeepsTheMapShownBefore) {
  const QString large = QString::fromStdString(LargeScan());
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.SourcePath)));
  const MapDocument* const before = window.View()->Document();
  const QString sample = "Scan Field1.QTX: 21 × 21 points; X and Y in scan positions";

  window.StartOpening(large);
  ASSERT_TRUE(WaitForPercent());
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cancelLoadButton")),
                    Qt::LeftButton);
  EXPECT_FALSE(LoadShown());
  EXPECT_EQ(Status(), sample);
  // Once the stopped conversion has ended, its temporary folder is gone and nothing of it
  // is shown.
  ASSERT_TRUE(WaitForTemporaryFolders(1));
  QApplication::processEvents();
  EXPECT_EQ(window.View()->Document(), before);

  window.StartOpening(large);
  ASSERT_TRUE(WaitForPercent());
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(LoadShown());
  ASSERT_TRUE(WaitForTemporaryFolders(1));
  QApplication::processEvents();
  EXPECT_EQ(window.View()->Document(), before);
  EXPECT_EQ(Status(), sample);
  EXPECT_EQ(window.windowTitle(), "Field1.QTX – QTX field map viewer");
  EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

TEST_F(Viewer, OpeningAnotherFileDuringALoadShowsTheOther) {
  const QString large = QString::fromStdString(LargeScan());
  window.StartOpening(large);
  ASSERT_TRUE(WaitForPercent());
  window.StartOpening(QString::fromStdString(settings.SourcePath));
  ASSERT_TRUE(QTest::qWaitFor([this] { return window.View()->Document() != nullptr; }, 60000));
  EXPECT_EQ(Status(), "Scan Field1.QTX: 21 × 21 points; X and Y in scan positions");
  EXPECT_FALSE(LoadShown());
  // The first load, stopped, shows nothing once it has ended: its temporary folder gone,
  // only the shown scan's is left.
  const MapDocument* const shown = window.View()->Document();
  ASSERT_TRUE(WaitForTemporaryFolders(1));
  QApplication::processEvents();
  EXPECT_EQ(window.View()->Document(), shown);
  EXPECT_EQ(Status(), "Scan Field1.QTX: 21 × 21 points; X and Y in scan positions");
  EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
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
