#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qtx::ui {

// What the command line of the desktop program asks for: the window, with a scan to put
// into its source box or none; or, instead of the window, a text to print (the usage, the
// version, what was wrong with the arguments) and the status to end with.
struct StartArguments {
  bool OpenWindow = true;
  std::optional<QString> SourcePath;
  QString Text;  // for standard output when ExitStatus is 0, for standard error otherwise
  int ExitStatus = 0;
};

// Reads `qtx2matrix [FILE]`, `--help` and `--version` from the arguments that follow the
// program's own name. A FILE that begins with a dash follows `--`.
StartArguments ReadStartArguments(const QStringList& arguments);

}  // namespace qtx::ui
