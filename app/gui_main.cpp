// qtx2matrix: the desktop program, one window that converts a QTX scan into its matrices.

#include <QApplication>

#include "form1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qtx2matrix"));
  // Ties the running window to its desktop entry, and so to the entry's icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("qtx2matrix"));

  qtx::ui::Form1 window;
  QApplication::setWindowIcon(window.windowIcon());
  window.ShowCentred();
  return QApplication::exec();
}
