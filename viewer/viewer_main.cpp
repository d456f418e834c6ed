// qtx2matrix-view: shows the field or temperature map of a QTX scan, or the map of a QTF or
// QTT matrix.
//   qtx2matrix-view [FILE]    FILE, when given, is opened as the window opens.

#include <QApplication>

#include "start_arguments.h"
#include "viewer_window.h"

namespace {

const qtx::ui::WindowProgram ViewerProgram = {
    "qtx2matrix-view",
    "Usage: qtx2matrix-view [FILE]\n"
    "Shows the false-colour field map of a QTX scan (or its temperatures), or the map of a\n"
    "QTF or QTT matrix, in a window.\n"
    "FILE, when given, is opened as the window opens.\n"
    "  -h, --help     this text\n"
    "  -v, --version  the program's version\n",
};

}  // namespace

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("qtx2matrix-view"));
  QApplication::setApplicationVersion(QStringLiteral(QTX2MATRIX_VERSION));
  if (const auto status = qtx::ui::AnswerBeforeTheWindow(argc, argv, ViewerProgram)) {
    return *status;
  }

  QApplication application(argc, argv);
  const auto start = qtx::ui::ReadStartArguments(QApplication::arguments().mid(1), ViewerProgram);
  if (!start.OpenWindow) return qtx::ui::PrintAnswer(start);

  qtx::viewer::ViewerWindow window;
  window.show();
  if (start.FilePath) window.StartOpening(*start.FilePath);
  return application.exec();
}
