#pragma once

// Helpers for tests that drive the window as a user does: find its controls by their
// names, click and type, and read what its message boxes and dialogs show.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "form1.h"

// Test failures show Qt's texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace qtx::ui::testing {

// Finds a control of the window by its designer name; a missing one fails the test.
template <typename Control>
Control* Find(QWidget& window, const char* name) {
  auto* control = window.findChild<Control*>(QLatin1String(name));
  if (!control) {
    ADD_FAILURE() << "the window has no " << name << " of the kind asked for";
    throw std::runtime_error(std::string("no control ") + name);
  }
  return control;
}

// Clicks the middle of a control with the left button, as the user does.
void Click(QWidget& window, const char* name);
void ClickAll(QWidget& window, const std::vector<const char*>& names);
// Replaces the text of a box as the user does: select everything, then type, also letters
// beyond ASCII.
void Retype(QWidget& window, const char* name, const QString& text);

// What the window showed in one message box. ButtonCount counts the buttons that answer
// the box; "Show Details...", which only shows the details, is not among them.
struct ShownMessage {
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QString Title;
  QMessageBox::StandardButtons Buttons;
  int ButtonCount = 0;
  Qt::WindowModality Modality = Qt::NonModal;
  const QWidget* Owner = nullptr;
  QString Details;
};
ShownMessage Describe(const QMessageBox& box);

// Takes the window's message boxes instead of showing them: each is recorded and answered
// at once. WhileShown, when set, runs while a box is up, as if the user looked at the
// window behind it.
class MessageLog {
 public:
  ModalPresenter Presenter();
  std::vector<ShownMessage> Messages;
  std::function<void()> WhileShown;
};

// A run that records the settings that Transform hands it and reports nothing.
class RecordedRuns {
 public:
  TransformRunner Runner();
  std::vector<qtx::TransformSettings> Settings;
};

// A file dialog that answers as the test has set it up, and records how it was set.
class FakeDialog final : public CommonDialog {
 public:
  enum class Answer { ChooseFile, Cancel, GiveEmptyName, Fail };

  struct Opening {
    QString Filter;
    int FilterIndex = 0;
    QString FileName;
  };

  void SetFilter(const QString& filterList) override { filter_ = filterList; }
  void SetFilterIndex(int index) override { filterIndex_ = index; }
  void SetFileName(const QString& fileName) override { fileName_ = fileName; }
  QString FileName() const override { return fileName_; }
  void ShowOpen() override;

  Answer NextAnswer = Answer::Cancel;
  QString ChosenFile;
  std::vector<Opening> Openings;

 private:
  QString filter_;
  int filterIndex_ = 0;
  QString fileName_;
};

// Which run stands behind Transform: the recorder, or the conversion engine itself.
enum class RunBehindTransform { Recorded, Engine };

// A window whose dialog and message boxes are the recorders above, and its run too unless
// the engine is asked for.
struct WindowUnderTest {
  explicit WindowUnderTest(RunBehindTransform run = RunBehindTransform::Recorded);
  QWidget& Window() { return *Form; }

  MessageLog Log;
  RecordedRuns Runs;
  FakeDialog* Dialog = nullptr;  // owned by the window
  std::unique_ptr<Form1> Form;
};

// Answers the modal windows that come up while it lives, the real ones that a window
// with its default services shows: each time one is the active modal window, Answer runs
// and must close it, also for one that comes up while the answer to another runs.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(QWidget& modal)> answer);

 private:
  std::function<void(QWidget&)> answer_;
  QTimer timer_;
  std::vector<QPointer<QWidget>> answering_;
  std::vector<QPointer<QWidget>> waiting_;
};

// An answer for a ModalAnswerer that expects one kind of modal window: any other kind
// fails the test and is closed, so that nothing is left waiting.
template <typename Modal>
std::function<void(QWidget&)> Expecting(std::function<void(Modal&)> answer) {
  return [answer](QWidget& modal) {
    if (auto* expected = qobject_cast<Modal*>(&modal)) {
      answer(*expected);
      return;
    }
    ADD_FAILURE() << "an unexpected " << modal.metaObject()->className() << " came up";
    modal.close();
  };
}

// A clock that stands still until the test moves it.
struct ManualClock {
  std::chrono::steady_clock::time_point Now{};
  RunClock Clock() {
    return [this] { return Now; };
  }
};

// Processes events until the condition holds; false if it still does not after a long
// while, which only a fault makes happen.
bool WaitFor(const std::function<bool()>& condition);

// Shows the window and makes it the active one, so that access keys reach it.
bool ShowActive(QWidget& window);

}  // namespace qtx::ui::testing
