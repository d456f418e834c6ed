// qtx2matrix-view: shows the field or temperature map of a QTX scan, or the map of a QTF or
// QTT matrix.

#include <QApplication>
#include <QCommandLineParser>

#include "viewer_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qtx2matrix-view"));
  QApplication::setApplicationVersion(QStringLiteral(QTX2MATRIX_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Shows the false-colour field map of a QTX scan (or its temperatures), or the "
                     "map of a QTF or QTT matrix."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("a scan or a matrix to open"),
                               QStringLiteral("[FILE]"));
  parser.process(application);

  qtx::viewer::ViewerWindow window;
  window.show();
  const QStringList files = parser.positionalArguments();
  if (!files.isEmpty()) window.OpenFile(files.front());
  return application.exec();
}
