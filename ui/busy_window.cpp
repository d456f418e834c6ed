#include "busy_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace qtx::ui {

namespace {

bool IsUserInput(const QEvent& event) {
  if (event.isInputEvent()) return true;  // mouse, keys, wheel, touch, tablet, hover, menus
  switch (event.type()) {
    case QEvent::Shortcut:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::ToolTip:
    case QEvent::WhatsThis:
      return true;
    default:
      return false;
  }
}

}  // namespace

BusyWindow::BusyWindow(QWidget& window) : window_(window) {
  // Children inherit the window's cursor unless they have one of their own.
  for (QWidget* control : window_.findChildren<QWidget*>()) {
    if (!control->isWindow() && control->testAttribute(Qt::WA_SetCursor)) {
      ownCursors_.emplace_back(control, control->cursor());
      control->setCursor(Qt::WaitCursor);
    }
  }
  window_.setCursor(Qt::WaitCursor);
  QCoreApplication::instance()->installEventFilter(this);
}

BusyWindow::~BusyWindow() {
  QCoreApplication::instance()->removeEventFilter(this);
  window_.unsetCursor();
  for (auto& [control, cursor] : ownCursors_) {
    if (control) control->setCursor(cursor);
  }
}

bool BusyWindow::eventFilter(QObject* receiver, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget || widget->window() != &window_) return false;
  if (event->type() == QEvent::Close) {
    // An ignored close leaves the window open; a swallowed one would count as accepted.
    event->ignore();
    return true;
  }
  return IsUserInput(*event);
}

}  // namespace qtx::ui
