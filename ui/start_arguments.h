#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qtx::ui {

// A program with a window of its own, as its command line names it: `Name [FILE]`, and the
// text that its --help prints.
struct WindowProgram {
  const char* Name;
  const char* Usage;
};

// The desktop program, whose FILE is a scan to convert.
extern const WindowProgram DesktopProgram;

// What the command line of such a program asks for: the window, with a file to take or
// none; or, instead of the window, a text to print (the usage, the version, what was wrong
// with the arguments) and the status to end with.
struct StartArguments {
  bool OpenWindow = true;
  std::optional<QString> FilePath;
  QString Text;  // for standard output when ExitStatus is 0, for standard error otherwise
  int ExitStatus = 0;
};

// Reads `[FILE]`, `--help` and `--version` from the arguments that follow the program's own
// name. A FILE that begins with a dash follows `--`.
StartArguments ReadStartArguments(const QStringList& arguments, const WindowProgram& program);

// Prints the text of an answer where it belongs and gives the status to end with.
int PrintAnswer(const StartArguments& start);

// For main, before any QApplication exists, which needs a display: the status to end with
// when the command line asks for the usage or the version, printed already; nothing when
// the window is to be made. An argument that cannot be read here may still be one of Qt's
// own (-platform, -display and the like), so it is left for the reading that follows once
// Qt has taken those out of the arguments.
std::optional<int> AnswerBeforeTheWindow(int argc, char** argv, const WindowProgram& program);

}  // namespace qtx::ui
