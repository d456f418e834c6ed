// How the window takes its place on the desktop: where it opens, the scan named on the
// command line or dropped on it, which brings its matrices along, and a minimise that it
// refuses.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <map>

#include "form1.h"
#include "start_arguments.h"
#include "window_harness.h"
#include "window_placement.h"

namespace qtx::ui::testing {
namespace {

// A row gives a frame size, the free area of a screen and the top left corner that FramePosition
// must return for them. The coordinates are those of the whole desktop, so an area may also start
// at negative values.
struct PlacementCase {
  const char* what;
  QSize frame;
  QRect available;
  QPoint expected;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.what; }

class FramePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(FramePlacement, CentresTheFrameOnTheFreeAreaAndKeepsItsTopLeftThere) {
  EXPECT_EQ(FramePosition(GetParam().frame, GetParam().available), GetParam().expected);
}

// Along each side the expected corner is the area's start plus half of the spare length, rounded
// down: 1024 - 410 leaves 614, so x is 307, and 768 - 623 leaves 145, so y is 72. A frame longer
// than the area starts where the area does: 623 on 384 gives y 0, while x is still centred at (683
// - 410) / 2 = 136.
INSTANTIATE_TEST_SUITE_P(
    Screens, FramePlacement,
    ::testing::Values(
        PlacementCase{"FitsAndIsCentred", {410, 623}, {0, 0, 1024, 768}, {307, 72}},
        PlacementCase{"FitsBelowAPanelOnTheTop", {410, 623}, {0, 30, 1024, 738}, {307, 87}},
        PlacementCase{
            "FitsOnASecondScreenToTheRight", {410, 623}, {1366, 0, 1920, 1160}, {1366 + 755, 268}},
        PlacementCase{"FitsOnAScreenLeftOfAndAboveTheFirst",
                      {410, 623},
                      {-1280, -1024, 1280, 1024},
                      {-1280 + 435, -1024 + 200}},
        PlacementCase{"ExactlyAsLargeAsTheArea", {410, 623}, {10, 20, 410, 623}, {10, 20}},
        // At scale factor 2 a 1366 x 768 screen is 683 x 384 in the window's own pixels.
        PlacementCase{"TallerThanAScaledSmallScreen", {410, 623}, {0, 0, 683, 384}, {136, 0}},
        PlacementCase{"TallerAndWiderThanTheArea", {410, 623}, {0, 24, 400, 300}, {0, 24}},
        PlacementCase{"WiderThanTheAreaOnly", {410, 300}, {100, 0, 320, 700}, {100, 200}}),
    [](const auto& info) { return std::string(info.param.what); });

// Wherever the test runs (the test list runs it on a plain screen, on a small one at scale
// factor 2, and on two screens with the pointer on the second), the window opens on the
// pointer's screen, centred, with its frame on that screen's free area; along a side for
// which it is too large, its frame starts where the area starts.
TEST(Desktop, OpensOnThePointersScreenCentredWithItsWholeFrameOnTheFreeArea) {
  // The last screen in the list is the second one where there are two, and the only one on a plain
  // setup, so the same test serves both.
  QScreen* target = QGuiApplication::screens().back();
  QCursor::setPos(target->geometry().center());
  // If the pointer did not move there, the later checks would say nothing about the choice of
  // screen, so the test ends here.
  ASSERT_EQ(QGuiApplication::screenAt(QCursor::pos()), target);

  WindowUnderTest test;
  test.Form->ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(test.Form.get()));
  const QRect frame = test.Form->frameGeometry();
  const QRect area = target->availableGeometry();
  SCOPED_TRACE(::testing::Message()
               << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
               << frame.height() << " on " << area.x() << "," << area.y() << " " << area.width()
               << "x" << area.height());
  EXPECT_EQ(test.Form->screen(), target);
  EXPECT_GT(frame.height(), test.Form->height()) << "the frame has a title bar";
  const auto side = [](int start, int length, int areaStart, int areaLength) {
    if (length > areaLength) {
      EXPECT_EQ(start, areaStart) << "too large: its start is on the area";
    } else {
      EXPECT_GE(start, areaStart);
      EXPECT_LE(start + length, areaStart + areaLength);
      // Twice the gap before the frame plus its length, less the area's length, is the difference
      // between the gaps on both sides. A start of 72 for 623 on 768 gives 144 + 623 - 768 = -1,
      // the odd pixel that whole numbers cannot share out.
      EXPECT_LE(std::abs(2 * (start - areaStart) + length - areaLength), 1) << "centred";
    }
  };
  side(frame.x(), frame.width(), area.x(), area.width());
  side(frame.y(), frame.height(), area.y(), area.height());
}

TEST(Desktop, IsAFixedWindowWithATitleBarItsMenuAndACloseBoxOnly) {
  WindowUnderTest test;
  EXPECT_EQ(test.Window().windowFlags(), Qt::Window | Qt::CustomizeWindowHint |
                                             Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                             Qt::WindowCloseButtonHint);
}

TEST(Desktop, TakesItsPlaceBackWhenTheWindowManagerMinimisesIt) {
  WindowUnderTest test;
  ASSERT_TRUE(ShowActive(test.Window()));
  test.Form->setWindowState(Qt::WindowMinimized);
  // The window may undo the change only after further events have been handled, so the test waits
  // for the state instead of reading it at once.
  EXPECT_TRUE(WaitFor([&] { return !test.Form->isMinimized(); }));
  EXPECT_TRUE(test.Form->isVisible());
}

// A row without a path to open has nullopt as its source. textStarts gives only the beginning of
// the text, and an empty one demands no text at all.
struct ArgumentsCase {
  const char* what;
  QStringList arguments;
  bool opensWindow;
  std::optional<QString> source;
  int status;
  const char* textStarts;
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.what; }

class StartArgumentsRead : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(StartArgumentsRead, AsTheCommandLineSays) {
  const ArgumentsCase& c = GetParam();
  const StartArguments start = ReadStartArguments(c.arguments, DesktopProgram);
  EXPECT_EQ(start.OpenWindow, c.opensWindow);
  EXPECT_EQ(start.FilePath, c.source);
  EXPECT_EQ(start.ExitStatus, c.status);
  // Any text starts with an empty string, so a row that expects no text needs its own check.
  if (*c.textStarts == '\0') {
    EXPECT_TRUE(start.Text.isEmpty()) << start.Text.toStdString();
  } else {
    EXPECT_TRUE(start.Text.startsWith(QLatin1String(c.textStarts))) << start.Text.toStdString();
  }
}

// The lists hold the arguments without the program's name. A row that opens no window yields no
// path either, even when a scan stands beside the option, as in ShortHelp. The status is 0 for
// help and version and 2 for a command line that is refused.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartArgumentsRead,
    ::testing::Values(
        ArgumentsCase{"Nothing", {}, true, std::nullopt, 0, ""},
        ArgumentsCase{"AScan", {"/data/Feld ä.QTX"}, true, QString("/data/Feld ä.QTX"), 0, ""},
        ArgumentsCase{"ARelativeScanAsGiven", {"Field1.QTX"}, true, QString("Field1.QTX"), 0, ""},
        ArgumentsCase{"AScanWithADashAfterTheEndOfOptions",
                      {"--", "-scan.QTX"},
                      true,
                      QString("-scan.QTX"),
                      0,
                      ""},
        ArgumentsCase{"Help", {"--help"}, false, std::nullopt, 0, "Usage: qtx2matrix [FILE]"},
        ArgumentsCase{"ShortHelp", {"-h", "Field1.QTX"}, false, std::nullopt, 0, "Usage:"},
        ArgumentsCase{"Version", {"--version"}, false, std::nullopt, 0, "qtx2matrix "},
        ArgumentsCase{"TwoScans",
                      {"a.QTX", "b.QTX"},
                      false,
                      std::nullopt,
                      2,
                      "qtx2matrix: one FILE at most\nTry 'qtx2matrix --help'.\n"},
        ArgumentsCase{"AnUnknownOption",
                      {"--fast", "a.QTX"},
                      false,
                      std::nullopt,
                      2,
                      "qtx2matrix: unknown option --fast\nTry 'qtx2matrix --help'.\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// Everything of the window that the user can see or that Transform reads: the texts,
// check marks and enabled states of its controls, and the shared path variables.
std::map<QString, QString> StartState(Form1& window) {
  std::map<QString, QString> state;
  for (QWidget* control : window.findChildren<QWidget*>()) {
    const QString name = control->objectName();
    // Nameless widgets, such as those that Qt makes for its own use, would all share the key
    // ".enabled" and overwrite one another.
    if (name.isEmpty()) continue;
    state[name + ".enabled"] = control->isEnabled() ? "yes" : "no";
    if (auto* box = qobject_cast<QLineEdit*>(control)) state[name + ".text"] = box->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      state[name + ".checked"] = button->isChecked() ? "yes" : "no";
    }
  }
  state["SourcePath"] = window.SharedPaths().SourcePath;
  state["FieldMatrixPath"] = window.SharedPaths().FieldMatrixPath;
  state["TemperatureMatrixPath"] = window.SharedPaths().TemperatureMatrixPath;
  state["BackgroundPath"] = window.SharedPaths().BackgroundPath;
  return state;
}

TEST(Desktop, AScanOnTheCommandLineFillsTheSourceBoxAndTheMatrixBoxesWithItsMatrices) {
  WindowUnderTest plain;
  WindowUnderTest withScan;
  const StartArguments start = ReadStartArguments({"/home/lab/scans/Feld ä 3.QTX"}, DesktopProgram);
  ASSERT_TRUE(start.FilePath);
  withScan.Form->PutScanIntoBoxes(*start.FilePath);

  // The expectation starts from an untouched window, so a change to any other control or to a path
  // variable shows up as a difference. The four variables keep their defaults although the boxes
  // already hold the scan.
  std::map<QString, QString> expected = StartState(*plain.Form);
  expected["Text1.text"] = "/home/lab/scans/Feld ä 3.QTX";
  expected["Text2.text"] = "/home/lab/scans/Feld ä 3.QTF";
  expected["Text3.text"] = "/home/lab/scans/Feld ä 3.QTT";
  EXPECT_EQ(StartState(*withScan.Form), expected) << "the path variables wait for Transform";

  Click(withScan.Window(), "Command5");
  ASSERT_EQ(withScan.Runs.Settings.size(), 1u);
  EXPECT_EQ(withScan.Runs.Settings[0].SourcePath, "/home/lab/scans/Feld ä 3.QTX");
  EXPECT_EQ(withScan.Runs.Settings[0].FieldMatrixPath, "/home/lab/scans/Feld ä 3.QTF");
  EXPECT_EQ(withScan.Runs.Settings[0].TemperatureMatrixPath, "/home/lab/scans/Feld ä 3.QTT");
}

// The matrix paths follow the source only through PutScanIntoBoxes. Typing in Text1 or using its
// dialog must leave them alone, or matrix paths that the user has set would be lost.
TEST(Desktop, ASourceTypedOrChosenWithItsButtonLeavesTheMatrixBoxesAsTheyAre) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  test.Form->PutScanIntoBoxes("/home/lab/scans/Feld 3.QTX");
  const auto matrixBoxes = [&window] {
    return QStringList{Find<QLineEdit>(window, "Text2")->text(),
                       Find<QLineEdit>(window, "Text3")->text()};
  };
  const QStringList fromTheDesktop = {"/home/lab/scans/Feld 3.QTF", "/home/lab/scans/Feld 3.QTT"};
  ASSERT_EQ(matrixBoxes(), fromTheDesktop);

  Retype(window, "Text1", "/home/lab/typed/Run 7.QTX");
  EXPECT_EQ(matrixBoxes(), fromTheDesktop) << "after typing a source";

  test.Dialog->NextAnswer = FakeDialog::Answer::ChooseFile;
  test.Dialog->ChosenFile = "/home/lab/chosen/Run 8.QTX";
  Click(window, "Command1");
  // This shows that the dialog's answer arrived; without it the unchanged matrix boxes below would
  // prove nothing.
  ASSERT_EQ(Find<QLineEdit>(window, "Text1")->text(), "/home/lab/chosen/Run 8.QTX");
  EXPECT_EQ(matrixBoxes(), fromTheDesktop) << "after choosing a source";
}

// Drags data from another program over a control of the window and lets go there: the
// drag goes, as the window system hands it on, to the first widget under the pointer, from
// the control outwards, that takes drops. False when the window refused the drag.
bool DropOn(QWidget& window, const char* name, const QMimeData& data) {
  QWidget* target = Find<QWidget>(window, name);
  while (target && !target->acceptDrops()) target = target->parentWidget();
  if (!target) return false;
  const QPointF at = QRectF(target->rect()).center();
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The events start out refused, so that an acceptance seen afterwards can come only from
  // handling them.
  enter.setAccepted(false);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  // The drop is sent only after an accepted drag enter, the order in which Qt delivers them.
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setAccepted(false);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// The strings are parsed as URLs, so a local file needs its file scheme in front. The caller owns
// the result and must keep it alive while DropOn runs, since the events only point to it.
std::unique_ptr<QMimeData> Files(const QStringList& urls) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> list;
  for (const QString& url : urls) list << QUrl(url);
  data->setUrls(list);
  return data;
}

TEST(Desktop, AFileDroppedAnywhereOnTheWindowFillsTheSourceBoxAndTheMatrixBoxes) {
  // Only the ending after the last dot is replaced: the dot in scans.2026 stays, and qtx in small
  // letters still gives QTF and QTT in capitals.
  const QString scan = "/home/lab/scans.2026/run 3.qtx";
  // Text5 is disabled at the start, and text boxes take dropped text themselves; neither may keep
  // a file from filling the three path boxes.
  for (const char* target : {"Label7", "Text1", "Text2", "Text5", "Command5", "Picture1"}) {
    SCOPED_TRACE(target);
    WindowUnderTest test;
    ASSERT_TRUE(ShowActive(test.Window()));
    std::map<QString, QString> expected = StartState(*test.Form);
    expected["Text1.text"] = scan;
    expected["Text2.text"] = "/home/lab/scans.2026/run 3.QTF";
    expected["Text3.text"] = "/home/lab/scans.2026/run 3.QTT";
    // The temporary from Files lives until the whole statement has ended, so the data outlasts
    // both events.
    EXPECT_TRUE(DropOn(test.Window(), target, *Files({QUrl::fromLocalFile(scan).toString()})));
    EXPECT_EQ(StartState(*test.Form), expected) << "only the three path boxes change";
  }
}

TEST(Desktop, RefusesADropOfSeveralFilesOrOfNoLocalFileAndBoxesStillTakeText) {
  struct Case {
    const char* what;
    std::unique_ptr<QMimeData> data;
  };
  // Case holds a unique_ptr and cannot be copied, which rules out a vector filled from a braced
  // list; the array builds its rows in place.
  Case cases[] = {
      {"two files", Files({"file:///data/a.QTX", "file:///data/b.QTX"})},
      {"a web address", Files({"https://example.org/Field1.QTX"})},
      {"no address at all", std::make_unique<QMimeData>()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowUnderTest test;
    ASSERT_TRUE(ShowActive(test.Window()));
    const auto before = StartState(*test.Form);
    EXPECT_FALSE(DropOn(test.Window(), "Label7", *c.data));
    EXPECT_EQ(StartState(*test.Form), before);
  }

  WindowUnderTest test;
  ASSERT_TRUE(ShowActive(test.Window()));
  QMimeData text;
  text.setText("_copy");
  EXPECT_TRUE(DropOn(test.Window(), "Text2", text));
  // The place where the text goes in depends on where it is let go, so the test looks for it
  // inside the box's content and not for an exact result.
  EXPECT_TRUE(Find<QLineEdit>(test.Window(), "Text2")->text().contains("_copy"));
  EXPECT_EQ(Find<QLineEdit>(test.Window(), "Text1")->text(), R"(C:\QUAV\MAGNET\Field1.QTX)");
}

}  // namespace
}  // namespace qtx::ui::testing
