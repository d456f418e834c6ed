#include "start_arguments.h"

#include <QCoreApplication>
#include <cstdio>

namespace qtx::ui {

const WindowProgram DesktopProgram = {
    "qtx2matrix",
    "Usage: qtx2matrix [FILE]\n"
    "Opens the window that converts a QTX scan into its field-value (QTF) and temperature\n"
    "(QTT) matrices. FILE, when given, stands in the source box, and the matrices beside it,\n"
    "under its name with .QTF and .QTT, in the matrix boxes.\n"
    "  -h, --help     this text\n"
    "  -v, --version  the program's version\n",
};

StartArguments ReadStartArguments(const QStringList& arguments, const WindowProgram& program) {
  const QString name = QLatin1String(program.Name);
  StartArguments start;
  const auto answer = [&start](const QString& text, int status) {
    start.OpenWindow = false;
    start.Text = text;
    start.ExitStatus = status;
    return start;
  };
  const auto refuse = [&answer, &name](const QString& why) {
    return answer(QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(name, why), 2);
  };

  QStringList files;
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    if (optionsEnded || argument == u'-' || !argument.startsWith(u'-')) {
      files << argument;
    } else if (argument == QLatin1String("--")) {
      optionsEnded = true;
    } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
      return answer(QLatin1String(program.Usage), 0);
    } else if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
      return answer(QStringLiteral("%1 %2\n").arg(name, QCoreApplication::applicationVersion()), 0);
    } else {
      return refuse(QStringLiteral("unknown option %1").arg(argument));
    }
  }
  if (files.size() > 1) return refuse(QStringLiteral("one FILE at most"));
  if (!files.isEmpty()) start.FilePath = files.front();
  return start;
}

int PrintAnswer(const StartArguments& start) {
  std::fputs(qPrintable(start.Text), start.ExitStatus == 0 ? stdout : stderr);
  return start.ExitStatus;
}

std::optional<int> AnswerBeforeTheWindow(int argc, char** argv, const WindowProgram& program) {
  QStringList arguments;
  for (int index = 1; index < argc; ++index) arguments << QString::fromLocal8Bit(argv[index]);
  const StartArguments start = ReadStartArguments(arguments, program);
  if (start.OpenWindow || start.ExitStatus != 0) return std::nullopt;
  return PrintAnswer(start);
}

}  // namespace qtx::ui
