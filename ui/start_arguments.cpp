#include "start_arguments.h"

#include <QCoreApplication>

namespace qtx::ui {

namespace {

const char Usage[] =
    "Usage: qtx2matrix [FILE]\n"
    "Opens the window that converts a QTX scan into its field-value (QTF) and temperature\n"
    "(QTT) matrices. FILE, when given, stands in the source box, and the matrices beside it,\n"
    "under its name with .QTF and .QTT, in the matrix boxes.\n"
    "  -h, --help     this text\n"
    "  -v, --version  the program's version\n";

}  // namespace

StartArguments ReadStartArguments(const QStringList& arguments) {
  StartArguments start;
  const auto answer = [&start](const QString& text, int status) {
    start.OpenWindow = false;
    start.Text = text;
    start.ExitStatus = status;
    return start;
  };
  const auto refuse = [&answer](const QString& why) {
    return answer(QStringLiteral("qtx2matrix: %1\n%2").arg(why, QLatin1String(Usage)), 2);
  };

  QStringList files;
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    if (optionsEnded || argument == u'-' || !argument.startsWith(u'-')) {
      files << argument;
    } else if (argument == QLatin1String("--")) {
      optionsEnded = true;
    } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
      return answer(QLatin1String(Usage), 0);
    } else if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
      return answer(QStringLiteral("qtx2matrix %1\n").arg(QCoreApplication::applicationVersion()),
                    0);
    } else {
      return refuse(QStringLiteral("unknown option %1").arg(argument));
    }
  }
  if (files.size() > 1) return refuse(QStringLiteral("one scan at most"));
  if (!files.isEmpty()) start.SourcePath = files.front();
  return start;
}

}  // namespace qtx::ui
