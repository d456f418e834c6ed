// The map viewer, driven as a user drives it: files opened, the pointer moved over the
// map, the zoom changed, the image saved.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "axes_sidecar.h"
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
    // Temporary folders of the viewer go where the test can look for them.
    std::filesystem::create_directory(dir.Path("tmp"));
    qputenv(TempFolderVariable, QByteArray::fromStdString(dir.Path("tmp")));
    window.ShowFailure = [this](const QString&, const QString& text) { failures << text; };
    window.resize(900, 720);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  ~Viewer() override { qunsetenv(TempFolderVariable); }

  // Converts the sample scan into its matrices, and with `axes` writes their sidecar.
  void ConvertSample(bool axes) {
    AxesSidecar sidecar(settings.FieldMatrixPath + ".json", settings);
    RunOptions options;
    if (axes) options.FieldSinks.push_back(&sidecar);
    qtx::testing::RecordingHost host;
    ASSERT_EQ(TransformRun(options).Run(settings, host), RunOutcome::Completed);
    if (axes) sidecar.Write();
  }

  QString Status() const {
    return window.findChild<QLabel*>(QStringLiteral("pointerStatus"))->text();
  }

  // Moves the pointer over the middle of the point `row`, `column` of the map shown.
  void PointAt(std::uint64_t row, std::uint64_t column) {
    MapView* view = window.View();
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
  // In the scan: X -4.5, Y 2 holds the field -2.0462.
  PointAt(1, 14);
  EXPECT_EQ(Status(), "X = -4.5, Y = 2 (row 1, column 14): -2.0462 mT");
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

TEST_F(Viewer, OpensAMatrixWithoutItsScanInGridIndicesAndSaysSo) {
  ConvertSample(false);
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.FieldMatrixPath)));
  EXPECT_EQ(Status(),
            "Matrix Field1.QTF: 21 × 21 points; axes in grid indices (no scan: "
            "Field1.QTF.json does not describe it)");
  PointAt(20, 0);
  EXPECT_EQ(Status(), "row 20, column 0: -2.3691");  // X 5, Y -5 in the scan
}

TEST_F(Viewer, OpensAMatrixInScanPositionsFromItsAxesSidecar) {
  ConvertSample(true);
  ASSERT_TRUE(window.OpenFile(QString::fromStdString(settings.FieldMatrixPath)));
  EXPECT_EQ(Status(),
            "Matrix Field1.QTF: 21 × 21 points; X and Y in scan positions, from Field1.QTF.json");
  PointAt(1, 14);
  EXPECT_EQ(Status(), "X = -4.5, Y = 2 (row 1, column 14): -2.0462 mT");
  const preview::MapLayout& layout = window.View()->Layout();
  EXPECT_EQ(layout.TextsOf(preview::TextRole::XTick).front()->Text, "-5");
  EXPECT_EQ(layout.TextsOf(preview::TextRole::Title).front()->Text, "Field1.QTX");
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

}  // namespace
}  // namespace qtx::viewer
