// The window under a real X server and window manager (openbox): what its flags tell the
// window manager, what the window manager then allows, a minimise that the window refuses,
// where it opens, and the window painting itself on the screen while a run goes on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <chrono>

#include "form1.h"
#include "run_messages.h"
#include "window_harness.h"
#include "x_desktop.h"

namespace qtx::ui::testing {
namespace {

using namespace std::chrono_literals;

// Motif window manager hints, as Qt sets them from the window's flags.
constexpr unsigned FunctionsFlag = 0x1, DecorationsFlag = 0x2;
constexpr unsigned FunctionAll = 0x1, FunctionMove = 0x4, FunctionMinimise = 0x8,
                   FunctionMaximise = 0x10, FunctionClose = 0x20;
constexpr unsigned DecorationAll = 0x1, DecorationTitle = 0x8, DecorationMenu = 0x10,
                   DecorationMinimise = 0x20, DecorationMaximise = 0x40;

QString Output(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(20000);
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString Property(const QWidget& window, const char* name) {
  return Output("xprop", {"-id", QString::number(window.winId()), QString::fromLatin1(name)});
}

// The values of a property that xprop shows as a list after " = ".
QStringList Values(const QString& shown) {
  const qsizetype equals = shown.indexOf(" = ");
  if (equals < 0) return {};
  return shown.mid(equals + 3).trimmed().split(", ", Qt::SkipEmptyParts);
}

// Shows the window as the program does and waits until the window manager has framed it.
void ShowManaged(Form1& window) {
  window.ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(WaitFor([&] { return Property(window, "_NET_FRAME_EXTENTS").contains(" = "); }));
  ASSERT_TRUE(WaitFor([&] { return window.frameGeometry().height() > window.height(); }));
}

TEST(UnderOpenbox,
     TheWindowHasATitleBarWithItsMenuAndCloseBoxAndCanBeNeitherMaximisedNorMinimised) {
  if (!DesktopMissing.empty()) GTEST_SKIP() << DesktopMissing;
  WindowUnderTest test;
  Form1& window = *test.Form;
  ASSERT_NO_FATAL_FAILURE(ShowManaged(window));

  // The flags, as the window manager reads them.
  const QStringList hints = Values(Property(window, "_MOTIF_WM_HINTS"));
  ASSERT_GE(hints.size(), 3) << Property(window, "_MOTIF_WM_HINTS").toStdString();
  const unsigned flags = hints[0].toUInt(nullptr, 0);
  const unsigned functions = hints[1].toUInt(nullptr, 0);
  const unsigned decorations = hints[2].toUInt(nullptr, 0);
  EXPECT_EQ(flags & (FunctionsFlag | DecorationsFlag), FunctionsFlag | DecorationsFlag);
  EXPECT_EQ(decorations & (DecorationAll | DecorationTitle | DecorationMenu | DecorationMinimise |
                           DecorationMaximise),
            DecorationTitle | DecorationMenu)
      << "a title bar with the window menu, no minimise or maximise box";
  EXPECT_EQ(functions &
                (FunctionAll | FunctionMove | FunctionMinimise | FunctionMaximise | FunctionClose),
            FunctionMove | FunctionClose);

  // What the window manager then allows. Openbox lets any window be minimised whatever it
  // asks, and draws the box for it; the window does not stay minimised (below).
  const QStringList actions = Values(Property(window, "_NET_WM_ALLOWED_ACTIONS"));
  EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << actions.join(' ').toStdString();
  EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MOVE"));
  for (const char* refused :
       {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
    EXPECT_FALSE(actions.contains(refused)) << refused;
  }

  // Minimised as a task bar or the title bar's box asks the window manager to: the window
  // is minimised for a moment and then back on the screen.
  bool wasMinimised = false;
  struct StateWatch : QObject {
    bool* minimised;
    bool eventFilter(QObject* receiver, QEvent* event) override {
      if (event->type() == QEvent::WindowStateChange &&
          static_cast<QWidget*>(receiver)->windowState().testFlag(Qt::WindowMinimized)) {
        *minimised = true;
      }
      return false;
    }
  } watch;
  watch.minimised = &wasMinimised;
  window.installEventFilter(&watch);
  Output("xdotool", {"windowminimize", QString::number(window.winId())});
  EXPECT_TRUE(WaitFor([&] { return wasMinimised; })) << "the window manager minimised it";
  EXPECT_TRUE(WaitFor([&] {
    return !window.isMinimized() && Property(window, "WM_STATE").contains("window state: Normal");
  })) << "and the window took its place back";
  window.removeEventFilter(&watch);
}

TEST(UnderOpenbox, TheWindowOpensWithItsWholeFrameOnTheScreen) {
  if (!DesktopMissing.empty()) GTEST_SKIP() << DesktopMissing;
  WindowUnderTest test;
  ASSERT_NO_FATAL_FAILURE(ShowManaged(*test.Form));
  const QRect frame = test.Form->frameGeometry();
  const QRect area = test.Form->screen()->availableGeometry();
  EXPECT_TRUE(area.contains(frame)) << frame.y() << " " << frame.height();
  EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
}

// The share of pixels in which what the screen shows of the window differs from what the
// window draws.
double Difference(const QImage& onScreen, const QImage& drawn) {
  if (onScreen.size() != drawn.size()) return 1.0;
  const QImage a = onScreen.convertToFormat(QImage::Format_RGB32);
  const QImage b = drawn.convertToFormat(QImage::Format_RGB32);
  qint64 differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
  }
  return double(differing) / (double(a.width()) * a.height());
}

QImage OnScreen(const QWidget& window) {
  const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
  return window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Waits, without handling any event, until the condition holds; false if it still does not
// after a long while. During a run only the run's own reports may let the window paint.
bool HoldsSoonWithoutEvents(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QThread::msleep(5);
  }
  return true;
}

// A text box's blinking cursor is all that may differ.
constexpr double Same = 0.001;

TEST(UnderOpenbox, TheWindowPaintsItselfOnTheScreenWhileARunGoesOn) {
  if (!DesktopMissing.empty()) GTEST_SKIP() << DesktopMissing;
  ManualClock time;
  MessageLog log;
  Form1Services services;
  services.Clock = time.Clock();
  services.ShowModal = log.Presenter();
  std::unique_ptr<Form1> form;
  bool shownDisabled = false;
  bool repaintedWhenUncovered = false;
  double before = 0.0;
  services.RunTransform = [&](const qtx::TransformSettings&, qtx::RunHost& host) {
    host.SetTransformEnabled(false);
    host.SetExitEnabled(false);
    // Reports before the progress dialog is due, so that nothing covers the window.
    const auto report = [&] { host.ReportProgress({1, 1, 10}); };
    const auto screenShowsWindow = [&] {
      report();
      return Difference(OnScreen(*form), form->grab().toImage()) < Same;
    };
    before = Difference(OnScreen(*form), form->grab().toImage());
    shownDisabled = HoldsSoonWithoutEvents(screenShowsWindow);

    // Another program's window comes over this one and goes again.
    QProcess cover;
    const QPoint at = form->mapToGlobal(QPoint(40, 120));
    cover.start("xmessage", {"-geometry", QString("300x300+%1+%2").arg(at.x()).arg(at.y()),
                             "A window over the converter"});
    if (!HoldsSoonWithoutEvents([] {
          return !Output("xdotool", {"search", "--onlyvisible", "--class", "Xmessage"}).isEmpty();
        })) {
      ADD_FAILURE() << "xmessage did not come up";
    }
    EXPECT_GT(Difference(OnScreen(*form), form->grab().toImage()), Same) << "it is covered";
    cover.kill();
    cover.waitForFinished();
    repaintedWhenUncovered = HoldsSoonWithoutEvents(screenShowsWindow);

    host.ShowMessage(qtx::CompletedMessage, qtx::MessageKind::Information);
    host.SetTransformEnabled(true);
    host.SetExitEnabled(true);
    return qtx::RunOutcome::Completed;
  };
  form = std::make_unique<Form1>(std::move(services));
  ASSERT_NO_FATAL_FAILURE(ShowManaged(*form));
  ASSERT_TRUE(WaitFor([&] { return Difference(OnScreen(*form), form->grab().toImage()) < Same; }));

  Click(*form, "Command5");
  EXPECT_GT(before, 0.0) << "the screen still showed Transform enabled when the run began";
  EXPECT_TRUE(shownDisabled) << "the screen shows the disabled buttons during the run";
  EXPECT_TRUE(repaintedWhenUncovered) << "the window paints what was covered during the run";
}

}  // namespace
}  // namespace qtx::ui::testing
