#include "window_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <algorithm>

namespace qtx::ui::testing {

void Click(QWidget& window, const char* name) {
  QTest::mouseClick(Find<QWidget>(window, name), Qt::LeftButton);
}

void ClickAll(QWidget& window, const std::vector<const char*>& names) {
  for (const char* name : names) Click(window, name);
}

void Retype(QWidget& window, const char* name, const QString& text) {
  auto* box = Find<QLineEdit>(window, name);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  // With text to type, the first letter replaces the selection; an empty text types nothing, so
  // the selection has to be deleted here.
  if (text.isEmpty()) QTest::keyClick(box, Qt::Key_Backspace);
  for (const QChar letter : text) {
    if (letter.unicode() < 0x80) {
      QTest::keyClick(box, static_cast<char>(letter.unicode()));
    } else {
      QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(letter), Qt::NoModifier);
    }
  }
}

ShownMessage Describe(const QMessageBox& box) {
  const QList<QAbstractButton*> buttons = box.buttons();
  const auto answering = std::count_if(buttons.begin(), buttons.end(), [&box](auto* button) {
    return box.buttonRole(button) != QMessageBox::ActionRole;
  });
  return {box.text(),
          box.icon(),
          box.windowTitle(),
          box.standardButtons(),
          static_cast<int>(answering),
          box.windowModality(),
          box.parentWidget(),
          box.detailedText()};
}

ModalPresenter MessageLog::Presenter() {
  return [this](QMessageBox& box) {
    // Recorded before the callback, so WhileShown already finds this box at the end of Messages.
    Messages.push_back(Describe(box));
    if (WhileShown) WhileShown();
  };
}

TransformRunner RecordedRuns::Runner() {
  return [this](const qtx::TransformSettings& settings, qtx::RunHost&) {
    Settings.push_back(settings);
    return qtx::RunOutcome::Completed;
  };
}

void FakeDialog::ShowOpen() {
  // Taken before the answer changes fileName_, so the entry holds the name the caller had set.
  // After Cancel that name also stays in FileName().
  Openings.push_back({filter_, filterIndex_, fileName_});
  switch (NextAnswer) {
    case Answer::ChooseFile:
      fileName_ = ChosenFile;
      break;
    case Answer::Cancel:
      break;
    case Answer::GiveEmptyName:
      fileName_.clear();
      break;
    case Answer::Fail:
      throw CommonDialogFailure("the dialog cannot be shown");
  }
}

WindowUnderTest::WindowUnderTest(RunBehindTransform run) {
  Form1Services services;
  if (run == RunBehindTransform::Recorded) services.RunTransform = Runs.Runner();
  services.ShowModal = Log.Presenter();
  auto dialog = std::make_unique<FakeDialog>();
  // The plain pointer is taken before ownership moves into the services, and is valid only as long
  // as they keep the dialog.
  Dialog = dialog.get();
  services.CommonDialog1 = std::move(dialog);
  Form = std::make_unique<Form1>(std::move(services));
}

ModalAnswerer::ModalAnswerer(std::function<void(QWidget& modal)> answer)
    : answer_(std::move(answer)) {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // A modal window that is being answered is left to its answer. The answer runs as an
    // event of its own, not in this timer's slot, so that the timer goes on firing while
    // it runs and answers a window that comes up over it (a dialog's own warning).
    const auto known = [modal](const std::vector<QPointer<QWidget>>& modals) {
      return std::find(modals.begin(), modals.end(), modal) != modals.end();
    };
    // The timer fires every 5 ms, so the same window is seen many times; without this check each
    // tick would queue another answer.
    if (known(answering_) || known(waiting_)) return;
    waiting_.push_back(modal);
    QMetaObject::invokeMethod(
        &timer_,
        [this, modal = QPointer<QWidget>(modal)] {
          // If the window was destroyed meanwhile, both this pointer and its entry have become
          // null and still compare equal, so the search finds an entry to erase.
          waiting_.erase(std::find(waiting_.begin(), waiting_.end(), modal));
          if (!modal || !modal->isVisible()) return;
          answering_.push_back(modal);
          answer_(*modal);
          // Answers nest: one started during another ends first, so the last entry is this call's
          // own.
          answering_.pop_back();
        },
        Qt::QueuedConnection);
  });
  timer_.start();
}

bool WaitFor(const std::function<bool()>& condition) {
  const QDeadlineTimer deadline(20000);
  while (!condition()) {
    // Tested only after the condition has failed, so a condition that already holds succeeds
    // without processing events.
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

bool ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

}  // namespace qtx::ui::testing
