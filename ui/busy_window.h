#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <vector>

class QWidget;

namespace qtx::ui {

// While it lives, a window is busy: the pointer shows the wait cursor over it, and no user
// input reaches it or its controls: no click, key, wheel, drop or shortcut, and its close
// box does nothing. Other windows, such as a dialog that the busy window opens, take input
// as usual. Events other than input, painting among them, still reach the window.
class BusyWindow final : public QObject {
 public:
  explicit BusyWindow(QWidget& window);
  ~BusyWindow() override;
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  QWidget& window_;
  // The controls with a cursor of their own (a text box's I-beam), to have it back after.
  std::vector<std::pair<QPointer<QWidget>, QCursor>> ownCursors_;
};

}  // namespace qtx::ui
