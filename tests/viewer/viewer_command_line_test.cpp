// The viewer's command line, the program run as a desktop or a terminal starts it: --help
// and --version with no display at all, an argument it cannot read, and its manual page.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

// Test failures show Qt's texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace qtx::viewer {
namespace {

struct Ended {
  int Status = -1;  // -1 when the program crashed, or did not start or end
  QString Output;
  QString Errors;
};

// Runs `program` with `arguments`. Without `display` it runs where there is none: no X or
// Wayland display, and no platform chosen for Qt; with it, the headless platform stands in.
// Either way it has a runtime folder of its own, as in a desktop session: Qt warns on
// standard error where there is none.
Ended RunProgram(const QString& program, const QStringList& arguments, bool display,
                 const QProcessEnvironment& extra = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QLatin1String(name));
  }
  if (display) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QTemporaryDir runtime;  // only its owner may enter it, as Qt asks of a runtime folder
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  for (const QString& name : extra.keys()) environment.insert(name, extra.value(name));

  QProcess process;
  process.setProcessEnvironment(environment);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, arguments);
  Ended ended;
  // A program that does not end, its window opened where it should have answered, is ended
  // after far longer than any answer takes, so that the test fails rather than hangs.
  if (!process.waitForFinished(60'000)) {
    process.kill();
    process.waitForFinished();
    return ended;
  }
  if (process.exitStatus() != QProcess::NormalExit) return ended;
  ended.Status = process.exitCode();
  // Windows' line ends are taken as the program's own.
  ended.Output = QString::fromLocal8Bit(process.readAllStandardOutput()).remove(u'\r');
  ended.Errors = QString::fromLocal8Bit(process.readAllStandardError()).remove(u'\r');
  return ended;
}

Ended RunViewer(const QStringList& arguments, bool display) {
  return RunProgram(QStringLiteral(QTX_VIEWER_PATH), arguments, display);
}

struct CommandLineCase {
  const char* what;
  QStringList arguments;
  bool display;
  int status;
  const char* outputStarts;
  const char* errors;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.what; }

class ViewerCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// An argument that the viewer cannot read may still be one of Qt's own, so that is decided
// only once Qt has taken those, which needs a display.
TEST_P(ViewerCommandLine, AnswersAsItsOwnProgram) {
  const CommandLineCase& c = GetParam();
#ifdef _WIN32
  if (c.display || c.arguments.contains(QStringLiteral("-platform"))) {
    GTEST_SKIP() << "the Windows viewer has Windows' own platform only, no headless one";
  }
#endif
  const Ended ended = RunViewer(c.arguments, c.display);
  EXPECT_EQ(ended.Status, c.status);
  if (*c.outputStarts == '\0') {
    EXPECT_EQ(ended.Output, "");
  } else {
    EXPECT_TRUE(ended.Output.startsWith(QLatin1String(c.outputStarts)))
        << ended.Output.toStdString();
  }
  EXPECT_EQ(ended.Errors, QString::fromUtf8(c.errors));
}

const CommandLineCase CommandLines[] = {
    {"HelpWithoutADisplay", {"--help"}, false, 0, "Usage: qtx2matrix-view [FILE]\n", ""},
    {"ShortHelpAfterAFile", {"Field1.QTX", "-h"}, false, 0, "Usage: qtx2matrix-view [FILE]\n", ""},
    {"VersionWithoutADisplay",
     {"--version"},
     false,
     0,
     "qtx2matrix-view " QTX2MATRIX_VERSION "\n",
     ""},
    {"VersionAfterQtsOwnOption",
     {"-platform", "offscreen", "-v"},
     false,
     0,
     "qtx2matrix-view " QTX2MATRIX_VERSION "\n",
     ""},
    {"AnUnknownOption",
     {"--fast"},
     true,
     2,
     "",
     "qtx2matrix-view: unknown option --fast\nTry 'qtx2matrix-view --help'.\n"},
    {"TwoFiles",
     {"a.QTX", "b.QTF"},
     true,
     2,
     "",
     "qtx2matrix-view: one FILE at most\nTry 'qtx2matrix-view --help'.\n"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, ViewerCommandLine, ::testing::ValuesIn(CommandLines),
                         [](const auto& info) { return std::string(info.param.what); });

// The manual page renders without a warning of the formatter, and describes every option
// that --help lists.
TEST(ViewerManualPage, RendersCleanlyAndDescribesEveryOption) {
#ifdef _WIN32
  GTEST_SKIP() << "the manual page is for man, which Windows does not have";
#endif
  const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
  if (man.isEmpty()) GTEST_SKIP() << "man-db is missing";
  QProcessEnvironment width;
  width.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
  const Ended page = RunProgram(
      man,
      {QStringLiteral("--warnings=w"), QStringLiteral("-l"), QStringLiteral(QTX_VIEWER_MAN_PAGE)},
      false, width);
  ASSERT_EQ(page.Status, 0) << page.Errors.toStdString();
  EXPECT_EQ(page.Errors, "");
  EXPECT_TRUE(page.Output.contains(QLatin1String("qtx2matrix-view - "))) << "its NAME line";

  const Ended help = RunViewer({"--help"}, false);
  // An option stands after a blank or a comma, never inside a word as in "false-colour".
  const QRegularExpression option(QStringLiteral(R"((?<![\w-])--?[a-z][a-z-]*)"));
  int options = 0;
  for (const auto& match : option.globalMatch(help.Output.section(u'\n', 1))) {
    EXPECT_TRUE(page.Output.contains(match.captured())) << match.captured().toStdString();
    ++options;
  }
  EXPECT_EQ(options, 4);
}

}  // namespace
}  // namespace qtx::viewer
