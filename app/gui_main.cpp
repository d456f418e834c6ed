// qtx2matrix: the desktop program, one window that converts a QTX scan into its matrices.
//   qtx2matrix [FILE]    FILE, when given, stands in the source box when the window opens,
//                        and its matrices beside it in the matrix boxes.

#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "form1.h"
#include "start_arguments.h"

namespace {

int Answer(const qtx::ui::StartArguments& start) {
  std::fputs(qPrintable(start.Text), start.ExitStatus == 0 ? stdout : stderr);
  return start.ExitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("qtx2matrix"));
  QApplication::setApplicationVersion(QStringLiteral(QTX2MATRIX_VERSION));

  // --help and --version answer without a display. Everything else is read once Qt has
  // taken its own options (-platform, -display and the like) out of the arguments.
  QStringList early;
  for (int index = 1; index < argc; ++index) early << QString::fromLocal8Bit(argv[index]);
  if (const auto start = qtx::ui::ReadStartArguments(early);
      start.ExitStatus == 0 && !start.OpenWindow) {
    return Answer(start);
  }

  QApplication application(argc, argv);
  // Ties the running window to its desktop entry, and so to the entry's icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("qtx2matrix"));
  const auto start = qtx::ui::ReadStartArguments(QApplication::arguments().mid(1));
  if (!start.OpenWindow) return Answer(start);

  qtx::ui::Form1 window;
  if (start.SourcePath) window.PutScanIntoBoxes(*start.SourcePath);
  QApplication::setWindowIcon(window.windowIcon());
  window.ShowCentred();
  return QApplication::exec();
}
