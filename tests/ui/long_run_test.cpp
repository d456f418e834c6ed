// The window during a run that takes a while: busy (the wait cursor, no input, a close box
// that does nothing), painting itself, showing its progress past half a second (the scan,
// the share of the run done and what the pass is for, painted as it comes up) and taking
// a Cancel; and the message boxes that end a run: the cause of a failure as their details,
// and room for their whole title.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <optional>

#include "bench/scan_generator.h"
#include "form1.h"
#include "run_messages.h"
#include "window_harness.h"

namespace qtx::ui::testing {
namespace {

using namespace std::chrono_literals;

// Drives the window through runs whose time the tests set themselves, so that nothing here waits
// for half a second to pass. Tests of the progress dialog and the busy window put a ScriptedRun
// behind Transform: its runner moves a ManualClock to the moment of a report, hands the report to
// the window and then calls a hook in which the test looks at the window. Clicking Command5
// returns after the run has ended, so what is judged later has been copied out by the hook or
// collected in a MessageLog. Tests of cancelling and of failures use the engine or a runner of
// their own.
const QString Examples = QStringLiteral(QTX_EXAMPLES_DIR);

// The progress dialog while it is up; none otherwise.
QProgressDialog* ShownProgress(QWidget& window) {
  auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("ProgressDialog"));
  return dialog && dialog->isVisible() ? dialog : nullptr;
}

// Finds the button by its visible text, so a translated label fails here. The failure is recorded
// without ending the test, and the caller gets null.
QPushButton* CancelButton(QProgressDialog& dialog) {
  for (auto* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == "Cancel") return button;
  }
  ADD_FAILURE() << "the progress dialog has no Cancel button";
  return nullptr;
}

// The least width at which a title bar shows the dialog's whole title: the title in the
// bold face of title bars, and room beside it for the window menu's icon and a close box.
int WidthOfWholeTitle(const QWidget& dialog) {
  // Works on a copy of the font, so the dialog keeps its own face. The room beside the title grows
  // with the font: a title 200 pixels wide in a face 15 pixels high asks for 200 + 4 * 15 = 260.
  QFont bold = dialog.font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  return metrics.horizontalAdvance(dialog.windowTitle()) + 4 * metrics.height();
}

std::vector<QString> Texts(const std::vector<ShownMessage>& messages) {
  std::vector<QString> texts;
  for (const ShownMessage& message : messages) texts.push_back(message.Text);
  return texts;
}

// One report of a run's progress, made when the run has gone on for `At`.
struct Report {
  std::chrono::milliseconds At;
  int Pass;
  std::uint64_t BytesRead;
  std::uint64_t TotalBytes;
  // Stands last so that a report may leave it out: {200ms, 1, 10, 100} is in the first pass of
  // two, {600ms, 1, 42, 100, 1} in a run's single pass.
  int Passes = 2;
};

// A run that reports its progress at the moments given, as the engine does between its
// records, and then completes. `AtStart` runs once the run has disabled Transform and
// Exit, `AtEach` after each report, both while the run still lasts.
struct ScriptedRun {
  ManualClock Time;
  std::vector<Report> Reports;
  std::function<void()> AtStart;
  std::function<void(const Report&, bool answer)> AtEach;

  // The returned function holds a pointer to this object and reads the reports and hooks when the
  // run takes place. A test may therefore set AtEach after the window is made, but the object must
  // stay where it is and outlive the runner.
  TransformRunner Runner() {
    return [this](const qtx::TransformSettings&, qtx::RunHost& host) {
      const auto start = Time.Now;
      host.SetTransformEnabled(false);
      host.SetExitEnabled(false);
      if (AtStart) AtStart();
      for (const Report& report : Reports) {
        // The clock moves before the report is made, because the window judges during
        // ReportProgress how long the run has gone on. Moved afterwards, it would show the window
        // the time of the report before.
        Time.Now = start + report.At;
        // False would mean that the user has cancelled. The script passes the answer to the hook
        // and carries on regardless; CancelInPass, which tests stopping, runs the engine instead.
        const bool answer =
            host.ReportProgress({report.Pass, report.BytesRead, report.TotalBytes, report.Passes});
        if (AtEach) AtEach(report, answer);
      }
      host.ShowMessage(qtx::CompletedMessage, qtx::MessageKind::Information);
      host.SetTransformEnabled(true);
      host.SetExitEnabled(true);
      return qtx::RunOutcome::Completed;
    };
  }
};

// The window's runner keeps a pointer to `run`, so the tests declare the run first and the window
// after it, and the window is destroyed first.
std::unique_ptr<Form1> WindowWith(ScriptedRun& run, MessageLog& log) {
  Form1Services services;
  services.RunTransform = run.Runner();
  services.ShowModal = log.Presenter();
  services.Clock = run.Time.Clock();
  return std::make_unique<Form1>(std::move(services));
}

struct DelayCase {
  const char* what;
  std::vector<Report> reports;
  std::vector<bool> dialogAfter;  // whether the dialog is up after each report
};

// GoogleTest finds this by the argument's type and prints the name in place of the struct's raw
// bytes.
void PrintTo(const DelayCase& c, std::ostream* out) { *out << c.what; }

class ProgressDialog : public ::testing::TestWithParam<DelayCase> {};

// The hook compares the dialog's state with the expected one straight after each report, while the
// run waits for the hook to return. What it checks of the dialog's looks applies once the dialog
// is up.
TEST_P(ProgressDialog, ComesUpOnlyOnceTheRunHasGoneOnForHalfASecond) {
  const DelayCase& c = GetParam();
  ScriptedRun run;
  run.Reports = c.reports;
  MessageLog log;
  std::unique_ptr<Form1> window = WindowWith(run, log);
  ASSERT_TRUE(ShowActive(*window));
  std::size_t index = 0;
  run.AtEach = [&](const Report& report, bool answer) {
    SCOPED_TRACE(::testing::Message() << "report at " << report.At.count() << " ms");
    EXPECT_TRUE(answer) << "nobody pressed Cancel";
    QProgressDialog* dialog = ShownProgress(*window);
    // An ASSERT in a lambda leaves the lambda alone; the run and the test go on. The index moves
    // on in the same step, so the next report still meets its own entry.
    ASSERT_EQ(dialog != nullptr, c.dialogAfter.at(index++));
    if (!dialog) return;
    EXPECT_EQ(dialog->windowTitle(), "QTX Format to 2D Matrix");
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->parentWidget(), window.get());
    EXPECT_TRUE(
        Find<QLabel>(*dialog, "ProgressText")->text().startsWith("Converting Field1.QTX: "));
    EXPECT_TRUE(CancelButton(*dialog));
    EXPECT_GE(dialog->width(), WidthOfWholeTitle(*dialog));
  };
  Click(*window, "Command5");
  // Without this, a click that started no run would leave the hook uncalled and its checks unmade.
  EXPECT_EQ(index, c.reports.size());
  EXPECT_EQ(ShownProgress(*window), nullptr) << "the dialog goes when the run ends";
  EXPECT_EQ(Texts(log.Messages), std::vector<QString>{qtx::CompletedMessage});
}

// The first two cases stand on either side of the limit: 499 ms brings no dialog, 500 ms does. The
// last makes its first report at 2500 ms, so the dialog has to come up with the second pass
// already under way.
INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressDialog,
    ::testing::Values(
        DelayCase{
            "ReportsWithinHalfASecond", {{200ms, 1, 10, 100}, {499ms, 1, 45, 100}}, {false, false}},
        DelayCase{
            "AReportAtHalfASecond", {{200ms, 1, 10, 100}, {500ms, 1, 40, 100}}, {false, true}},
        DelayCase{"ReportsPastItIntoTheSecondPass",
                  {{300ms, 1, 3, 10}, {600ms, 1, 7, 10}, {900ms, 2, 1, 4}, {1200ms, 2, 4, 4}},
                  {false, true, true, true}},
        DelayCase{"AFirstReportLateInTheSecondPass", {{2500ms, 2, 999, 1000}}, {true}}),
    [](const auto& info) { return std::string(info.param.what); });

struct TextCase {
  const char* what;
  const char* source;  // as typed into Text1
  Report report;       // made past half a second, so that the dialog is up
  const char* firstLine;
  const char* secondLine;  // empty: the dialog has one line
  int barValue;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.what; }

class ProgressDialogText : public ::testing::TestWithParam<TextCase> {};

// The hook copies the text and the bar's value out while the dialog is up, for it is gone once
// Click returns. The optionals stay empty if the hook finds no dialog, and the assertion after the
// click then ends the test.
TEST_P(ProgressDialogText, NamesTheScanAndTheShareOfTheWholeRunAndWhatTheRunIsDoing) {
  const TextCase& c = GetParam();
  ScriptedRun run;
  run.Reports = {c.report};
  MessageLog log;
  std::unique_ptr<Form1> window = WindowWith(run, log);
  ASSERT_TRUE(ShowActive(*window));
  Retype(*window, "Text1", QString::fromUtf8(c.source));
  std::optional<QString> shownText;
  std::optional<int> shownValue;
  run.AtEach = [&](const Report&, bool) {
    QProgressDialog* dialog = ShownProgress(*window);
    ASSERT_NE(dialog, nullptr);
    shownText = Find<QLabel>(*dialog, "ProgressText")->text();
    shownValue = dialog->findChild<QProgressBar*>()->value();
  };
  Click(*window, "Command5");
  ASSERT_TRUE(shownText.has_value());
  QString expected = QString::fromUtf8(c.firstLine);
  if (*c.secondLine != '\0') expected += '\n' + QString::fromUtf8(c.secondLine);
  EXPECT_EQ(*shownText, expected);
  EXPECT_EQ(shownValue, c.barValue) << "the bar shows the same share as the text";
}

// CancelInPass spells out this wording and the next again to recognise a pass, so a change here
// has to be made there too.
constexpr char Reading[] = "Reading the scan for its highest field value";
constexpr char Writing[] = "Writing the normalised matrices";

// The expected share counts finished passes along with the current one and is rounded down: 50 of
// 100 bytes in pass 2 of 2 gives (1 + 0.5) / 2 = 75 %, and 999 of 1000 in a single pass gives 99
// %. A scan of 0 bytes must show 0 %, although its share would be 0 / 0. The paths cover both
// kinds of separator and a name with no folder.
INSTANTIATE_TEST_SUITE_P(Runs, ProgressDialogText,
                         ::testing::Values(TextCase{"OnePass",
                                                    "/home/lab/scans/Field1.QTX",
                                                    {600ms, 1, 42, 100, 1},
                                                    "Converting Field1.QTX: 42 %",
                                                    "",
                                                    42},
                                           TextCase{"AWindowsPathShowsItsFileName",
                                                    "C:\\QUAV\\MAGNET\\B_Field2.QTX",
                                                    {600ms, 1, 7, 10, 1},
                                                    "Converting B_Field2.QTX: 70 %",
                                                    "",
                                                    70},
                                           TextCase{"AFileNameWithoutFolder",
                                                    "Scan \xC3\xA4.QTX",
                                                    {600ms, 1, 1, 4, 1},
                                                    "Converting Scan \xC3\xA4.QTX: 25 %",
                                                    "",
                                                    25},
                                           TextCase{"NearlyDoneIsNotYetAHundred",
                                                    "/scans/Field1.QTX",
                                                    {600ms, 1, 999, 1000, 1},
                                                    "Converting Field1.QTX: 99 %",
                                                    "",
                                                    99},
                                           TextCase{"HalfThroughTheFirstOfTwo",
                                                    "/scans/Field1.QTX",
                                                    {600ms, 1, 50, 100, 2},
                                                    "Converting Field1.QTX: 25 %",
                                                    Reading,
                                                    25},
                                           TextCase{"TheFirstOfTwoDone",
                                                    "/scans/Field1.QTX",
                                                    {600ms, 1, 80, 80, 2},
                                                    "Converting Field1.QTX: 50 %",
                                                    Reading,
                                                    50},
                                           TextCase{"StartOfTheSecondOfTwo",
                                                    "/scans/Field1.QTX",
                                                    {600ms, 2, 0, 80, 2},
                                                    "Converting Field1.QTX: 50 %",
                                                    Writing,
                                                    50},
                                           TextCase{"HalfThroughTheSecondOfTwo",
                                                    "/scans/Field1.QTX",
                                                    {600ms, 2, 50, 100, 2},
                                                    "Converting Field1.QTX: 75 %",
                                                    Writing,
                                                    75},
                                           TextCase{"TheWholeRunDone",
                                                    "/scans/Field1.QTX",
                                                    {600ms, 2, 100, 100, 2},
                                                    "Converting Field1.QTX: 100 %",
                                                    Writing,
                                                    100},
                                           TextCase{"AnEmptyScan",
                                                    "/scans/Field1.QTX",
                                                    {600ms, 1, 0, 0, 1},
                                                    "Converting Field1.QTX: 0 %",
                                                    "",
                                                    0}),
                         [](const auto& info) { return std::string(info.param.what); });

// Watches the progress dialog come up: the text of its label when the dialog is shown and
// when the label is first painted.
class DialogWatcher final : public QObject {
 public:
  std::optional<QString> TextWhenShown;
  std::optional<QString> TextWhenFirstPainted;

 protected:
  // Installed on the application, this sees events before their receivers do, so the text read at
  // a show or paint event is the one about to appear. Receivers are told apart by object name;
  // renaming one in the window would leave its text unset here.
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Show && receiver->objectName() == "ProgressDialog") {
      auto* label = receiver->findChild<QLabel*>(QStringLiteral("ProgressText"));
      TextWhenShown = label ? label->text() : QString();
    }
    // Later paints are passed over, so a text filled in after an empty first frame cannot hide
    // that frame.
    if (event->type() == QEvent::Paint && receiver->objectName() == "ProgressText" &&
        !TextWhenFirstPainted) {
      TextWhenFirstPainted = static_cast<QLabel*>(receiver)->text();
    }
    return false;
  }
};

TEST(LongRun, ShowsTheProgressDialogWithItsTextAndPaintsItBeforeTheRunGoesOn) {
  ScriptedRun run;
  // 3 of 10 bytes in a run of one pass, hence the 30 % below; 700 ms is past the half second, so
  // this first report brings the dialog up.
  run.Reports = {{700ms, 1, 3, 10, 1}};
  MessageLog log;
  std::unique_ptr<Form1> window = WindowWith(run, log);
  ASSERT_TRUE(ShowActive(*window));
  // Paint events go to exposed windows, so the test waits until the window system has shown this
  // one.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  Retype(*window, "Text1", "/scans/Field1.QTX");
  DialogWatcher watcher;
  qApp->installEventFilter(&watcher);
  std::optional<QString> paintedBeforeTheRunWentOn;
  run.AtEach = [&](const Report&, bool) {
    // Taken as soon as ReportProgress has returned: a paint left waiting for the event loop would
    // come too late and read as "(not painted)".
    paintedBeforeTheRunWentOn = watcher.TextWhenFirstPainted.value_or("(not painted)");
  };
  Click(*window, "Command5");
  qApp->removeEventFilter(&watcher);
  EXPECT_EQ(watcher.TextWhenShown, "Converting Field1.QTX: 30 %") << "no empty first frame";
  EXPECT_EQ(paintedBeforeTheRunWentOn, "Converting Field1.QTX: 30 %");
}

TEST(LongRun, KeepsTheWindowBusyWithTheWaitCursorAndNoInputUntilItEnds) {
  QTemporaryDir folder;
  ScriptedRun run;
  // The first report finds the window busy with no dialog, the second with the dialog up, so the
  // checks in the hook cover both states.
  run.Reports = {{100ms, 1, 1, 10}, {700ms, 1, 5, 10}};
  MessageLog log;
  std::unique_ptr<Form1> window = WindowWith(run, log);
  QWidget& form = *window;
  ASSERT_TRUE(ShowActive(form));
  const QString source = Find<QLineEdit>(form, "Text1")->text();
  run.AtEach = [&](const Report& report, bool) {
    SCOPED_TRACE(::testing::Message() << "report at " << report.At.count() << " ms");
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(Find<QWidget>(form, "Text1")->cursor().shape(), Qt::WaitCursor)
        << "also over a box with a cursor of its own";
    EXPECT_EQ(Find<QWidget>(form, "Check1")->cursor().shape(), Qt::WaitCursor);
    if (QProgressDialog* dialog = ShownProgress(form)) {
      EXPECT_EQ(dialog->cursor().shape(), Qt::ArrowCursor) << "Cancel is there to be pressed";
    }

    // Everything the user might try while the run goes on.
    ClickAll(form, {"Check1", "Check2"});
    QTest::keyClicks(Find<QLineEdit>(form, "Text1"), "typed");
    QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
    form.close();

    EXPECT_TRUE(form.isVisible()) << "the close box does nothing during a run";
    EXPECT_FALSE(Find<QCheckBox>(form, "Check1")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(form, "Check2")->isChecked());
    EXPECT_FALSE(Find<QWidget>(form, "Text4")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(form, "Text1")->text(), source);
  };
  Click(form, "Command5");
  ASSERT_EQ(Texts(log.Messages), std::vector<QString>{qtx::CompletedMessage});

  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(Find<QWidget>(form, "Text1")->cursor().shape(), Qt::IBeamCursor);
  ClickAll(form, {"Check1", "Check2"});
  EXPECT_TRUE(Find<QCheckBox>(form, "Check1")->isChecked()) << "the window takes input again";
  EXPECT_TRUE(Find<QCheckBox>(form, "Check2")->isChecked());
}

// Counts the paints of a control.
class PaintCounter final : public QObject {
 public:
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// The one report comes at 100 ms, too early for the dialog, so a paint counted here is owed to the
// window's own change and not to a dialog appearing over it.
TEST(LongRun, PaintsWhatChangesInTheWindowWhileItGoesOn) {
  ScriptedRun run;
  run.Reports = {{100ms, 1, 1, 10}};
  MessageLog log;
  std::unique_ptr<Form1> window = WindowWith(run, log);
  ASSERT_TRUE(ShowActive(*window));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  PaintCounter transformPaints;
  Find<QWidget>(*window, "Command5")->installEventFilter(&transformPaints);

  // The press of the button paints at once; its disabling, by the run, asks for a paint.
  run.AtStart = [&] { transformPaints.Paints = 0; };
  std::optional<int> paintsDuringRun;
  run.AtEach = [&](const Report&, bool) { paintsDuringRun = transformPaints.Paints; };
  Click(*window, "Command5");
  ASSERT_TRUE(paintsDuringRun.has_value());
  EXPECT_GT(*paintsDuringRun, 0) << "the disabled Transform is painted during the run";
}

// A scan large enough for the run to report its progress several times in each pass.
QString WriteLargeScan(const QTemporaryDir& folder) {
  const QString path = folder.filePath("Large.QTX");
  QFile file(path);
  // An ASSERT needs a function that returns nothing, so a failed open is recorded and the path is
  // returned all the same.
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  qtx::bench::GenerateScan({400, 400, false, 7}, [&file](std::string_view piece) {
    file.write(piece.data(), static_cast<qint64>(piece.size()));
  });
  return path;
}

// The parameter is the number of the pass, 1 or 2, in which Cancel is pressed.
class CancelInPass : public ::testing::TestWithParam<int> {};

// The press happens inside the clock: the window or the engine asks for the time, and the function
// that answers first looks whether the dialog shows the wanted pass. Both the press and the end of
// the run therefore fall within the one Click on Command5.
TEST_P(CancelInPass, EndsTheRunAsCancelledWithTheOptionsKeptAndTheButtonsBack) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString scan = WriteLargeScan(folder);

  // Time moves on a quarter of a second whenever the window or the run looks at it, so
  // that the run reports at every look and the dialog comes up at once. The user presses
  // Cancel as soon as the dialog shows the pass.
  ManualClock time;
  // Declared ahead of the clock function that captures it by reference, and null until the window
  // is made; a look at the clock from the constructor therefore searches for no dialog.
  std::unique_ptr<Form1> window;
  int cancels = 0;
  const QString passLine = GetParam() == 1 ? "Reading the scan for its highest field value"
                                           : "Writing the normalised matrices";
  Form1Services services;
  MessageLog log;
  services.ShowModal = log.Presenter();
  services.Clock = [&] {
    QProgressDialog* dialog = window ? ShownProgress(*window) : nullptr;
    if (dialog && dialog->findChild<QLabel*>()->text().endsWith(passLine) && cancels == 0) {
      // Counted before the click, because handling the click may ask for the time again and come
      // back here; the count then keeps it from pressing twice.
      ++cancels;
      QTest::mouseClick(CancelButton(*dialog), Qt::LeftButton);
    }
    // Two looks add up to the half second after which the dialog comes up.
    time.Now += 250ms;
    return time.Now;
  };
  // A run of two passes, which a run that writes its files in one pass would not show.
  services.RunTransform = [clock = services.Clock](const qtx::TransformSettings& settings,
                                                   qtx::RunHost& host) {
    qtx::RunOptions options;
    options.Progress.Clock = clock;
    options.Strategy.AlwaysTwoPasses = true;
    return qtx::TransformRun(options).Run(settings, host);
  };
  window = std::make_unique<Form1>(std::move(services));
  QWidget& form = *window;
  ASSERT_TRUE(ShowActive(form));
  Retype(form, "Text1", scan);
  Retype(form, "Text2", folder.filePath("Large.QTF"));
  Retype(form, "Text3", folder.filePath("Large.QTT"));
  // Check1 comes first because Option1 and Text4 are disabled without it. The choices are made so
  // that the end of the test can find them unchanged.
  ClickAll(form, {"Check1", "Option1"});
  Retype(form, "Text4", "0.5");

  Click(form, "Command5");

  EXPECT_EQ(cancels, 1);
  ASSERT_EQ(Texts(log.Messages), std::vector<QString>{"The transformation has been cancelled!"});
  EXPECT_EQ(log.Messages[0].Icon, QMessageBox::Warning);
  EXPECT_TRUE(log.Messages[0].Details.isEmpty());
  EXPECT_EQ(ShownProgress(form), nullptr);
  EXPECT_TRUE(Find<QWidget>(form, "Command5")->isEnabled());
  EXPECT_TRUE(Find<QWidget>(form, "Command6")->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>(form, "Check1")->isChecked()) << "background removal kept";
  EXPECT_TRUE(Find<QRadioButton>(form, "Option1")->isChecked());
  EXPECT_TRUE(Find<QWidget>(form, "Text4")->isEnabled());
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
}

INSTANTIATE_TEST_SUITE_P(Runs, CancelInPass, ::testing::Values(1, 2),
                         [](const auto& info) { return "Pass" + std::to_string(info.param); });

// The runner plays the engine's part in a failure: it notes the cause, shows two warnings and
// switches the background removal off between them. The cause is noted ahead of its message, since
// the window needs it when the message is shown.
TEST(RunMessages, TheUnexpectedFailureCarriesTheCauseThatTheRunNotedAsItsDetails) {
  const std::string cause = "/data/Feld \xC3\xA4/Field1.QTF: cannot write: No space left on device";
  Form1Services services;
  MessageLog log;
  services.ShowModal = log.Presenter();
  services.RunTransform = [&cause](const qtx::TransformSettings&, qtx::RunHost& host) {
    host.SetTransformEnabled(false);
    host.SetExitEnabled(false);
    host.NoteFailureCause(cause);
    host.ShowMessage(qtx::UnexpectedFailureMessage, qtx::MessageKind::Warning);
    host.SwitchBackgroundRemovalOff();
    host.ShowMessage(qtx::CorruptedMessage, qtx::MessageKind::Warning);
    host.SetTransformEnabled(true);
    host.SetExitEnabled(true);
    return qtx::RunOutcome::Corrupted;
  };
  Form1 window(std::move(services));
  // The second run uses the same window, so a cause kept over from the first would show as details
  // that hold it twice or stand on the wrong message.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    log.Messages.clear();
    Click(window, "Command5");
    ASSERT_EQ(log.Messages.size(), 2u);
    const ShownMessage& sorry = log.Messages[0];
    EXPECT_EQ(sorry.Text, "Sorry, ERROR occured!");
    EXPECT_EQ(sorry.Icon, QMessageBox::Warning);
    EXPECT_EQ(sorry.Title, "QTX Format to 2D Matrix");
    EXPECT_EQ(sorry.Buttons, QMessageBox::Ok);
    EXPECT_EQ(sorry.ButtonCount, 1);
    EXPECT_EQ(sorry.Details, QString::fromUtf8(cause.c_str()));
    EXPECT_TRUE(log.Messages[1].Details.isEmpty()) << "the cause goes with its own message only";
  }
}

// Runs the engine on two sources that fail in different ways: a missing file, whose path must
// stand in the details, and a file that can be read but is refused for its content. Both end with
// a second message that has no details.
TEST(RunMessages, TheEnginesCauseOfAFailureNamesTheFileAndAFailedCheckHasNoDetails) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString notAScan = folder.filePath("NotAScan.QTX");
  {
    // The block closes the file, and so flushes it, before the engine reads it.
    QFile file(notAScan);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"QTY\",1\r\n");
  }
  const struct {
    const char* what;
    QString source;
    QString firstMessage;
    QString detailsContain;  // empty: no details
  } cases[] = {
      {"a source that is not there", "/no/such/folder/Field1.QTX", "Sorry, ERROR occured!",
       "/no/such/folder/Field1.QTX"},
      {"a source that is no scan", notAScan, "The source file is not a Magnetic Field file!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowUnderTest test(RunBehindTransform::Engine);
    Retype(test.Window(), "Text1", c.source);
    Retype(test.Window(), "Text2", folder.filePath("Field1.QTF"));
    Retype(test.Window(), "Text3", folder.filePath("Field1.QTT"));
    Click(test.Window(), "Command5");
    ASSERT_EQ(test.Log.Messages.size(), 2u);
    EXPECT_EQ(test.Log.Messages[0].Text, c.firstMessage);
    if (c.detailsContain.isEmpty()) {
      EXPECT_TRUE(test.Log.Messages[0].Details.isEmpty());
    } else {
      EXPECT_TRUE(test.Log.Messages[0].Details.contains(c.detailsContain))
          << test.Log.Messages[0].Details.toStdString();
    }
    EXPECT_TRUE(test.Log.Messages[1].Details.isEmpty());
  }
}

// The width is compared with what the title needs, both measured while the box is up. ShowMessage
// returns once the box is closed, so the answerer has to be in place before it, and it takes both
// figures before it clicks OK.
TEST(RunMessages, EachBoxIsWideEnoughForItsWholeTitle) {
  // The shortest texts make the narrowest boxes.
  const std::pair<const char*, qtx::MessageKind> messages[] = {
      {qtx::UnexpectedFailureMessage, qtx::MessageKind::Warning},
      {qtx::CompletedMessage, qtx::MessageKind::Information},
      {"OK", qtx::MessageKind::Information},
  };
  Form1 window;
  for (const auto& [text, kind] : messages) {
    SCOPED_TRACE(text);
    int width = 0;
    int needed = 0;
    ModalAnswerer answerer(Expecting<QMessageBox>([&](QMessageBox& box) {
      width = box.width();
      needed = WidthOfWholeTitle(box);
      box.button(QMessageBox::Ok)->click();
    }));
    window.ShowMessage(text, kind);
    // Both figures start at 0, and 0 >= 0 would pass the next check if no box had come up.
    EXPECT_GT(needed, 0);
    EXPECT_GE(width, needed);
  }
}

}  // namespace
}  // namespace qtx::ui::testing
