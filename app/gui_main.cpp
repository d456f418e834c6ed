// qtx2matrix: the desktop program, one window that converts a QTX scan into its matrices.
//   qtx2matrix [FILE]    FILE, when given, stands in the source box when the window opens,
//                        and its matrices beside it in the matrix boxes.

#include <QApplication>

#include "form1.h"
#include "start_arguments.h"

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("qtx2matrix"));
  QApplication::setApplicationVersion(QStringLiteral(QTX2MATRIX_VERSION));
  const qtx::ui::WindowProgram& program = qtx::ui::DesktopProgram;
  if (const auto status = qtx::ui::AnswerBeforeTheWindow(argc, argv, program)) return *status;

  QApplication application(argc, argv);
  // Ties the running window to its desktop entry, and so to the entry's icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("qtx2matrix"));
  const auto start = qtx::ui::ReadStartArguments(QApplication::arguments().mid(1), program);
  if (!start.OpenWindow) return qtx::ui::PrintAnswer(start);

  qtx::ui::Form1 window;
  if (start.FilePath) window.PutScanIntoBoxes(*start.FilePath);
  QApplication::setWindowIcon(window.windowIcon());
  window.ShowCentred();
  return QApplication::exec();
}
