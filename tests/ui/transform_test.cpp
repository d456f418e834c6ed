// Transform and the window as the run's host: what the run is handed from the controls,
// the messages it shows through the window, the buttons during a run, and the background
// controls after a failure.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

#include "form1.h"
#include "window_harness.h"

namespace qtx::ui::testing {
namespace {

// Sets the window's controls, presses Command5 and judges the outcome from outside: the settings
// handed to the run, the messages, the files written and the state of the controls. A
// WindowUnderTest records settings in Runs and messages in Log; made with
// RunBehindTransform::Engine, it converts real files. One test answers real message boxes and
// another puts in a runner that throws. The order of steps matters: the background boxes take
// typing while Check1 is on, so tests that fill them switch it on first and, where the case needs
// it, off again.
const QString Examples = QStringLiteral(QTX_EXAMPLES_DIR);
const QString Completed = QStringLiteral("The transformation has been completed!");
const QString Corrupted = QStringLiteral("The transformation has been corrupted!");
const QString UnexpectedFailure = QStringLiteral("Sorry, ERROR occured!");

// Drops icons and details, so that one comparison with a vector checks the wording, order and
// number of the messages.
std::vector<QString> Texts(const std::vector<ShownMessage>& messages) {
  std::vector<QString> texts;
  for (const ShownMessage& message : messages) texts.push_back(message.Text);
  return texts;
}

// The records of a scan, each its five values, between the start and the end flag.
std::vector<QStringList> ScanRecords(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
  std::vector<QStringList> records;
  // The order of the three tests in the loop keeps both flag lines out of the result: the end is
  // looked for before a record is taken, and the start after it.
  bool inRecords = false;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QString text = QString::fromUtf8(line).trimmed();
    if (text == "\"END\"") break;
    if (inRecords) records.push_back(text.split(','));
    if (text.endsWith("\"START\"")) inRecords = true;
  }
  return records;
}

// A matrix file: one row a line, its values between commas.
std::vector<QStringList> MatrixRows(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<QStringList> rows;
  for (const QByteArray& line : file.readAll().split('\n')) {
    // Blank lines are passed over, so the line end after the last row does not count as a row;
    // trimming also takes off a carriage return.
    if (!line.trimmed().isEmpty()) rows.push_back(QString::fromUtf8(line.trimmed()).split(','));
  }
  return rows;
}

// Sets the two matrix boxes to files in a folder of the test's own, so that no run writes
// where the default paths point.
void TypeMatrixPaths(QWidget& window, const QTemporaryDir& folder) {
  Retype(window, "Text2", folder.filePath("Field1.QTF"));
  Retype(window, "Text3", folder.filePath("Field1.QTT"));
}

// Sets the window up to convert the sample scan into the folder.
void TypeSampleRun(QWidget& window, const QTemporaryDir& folder) {
  Retype(window, "Text1", Examples + "/Field1.QTX");
  TypeMatrixPaths(window, folder);
}

struct ModeCase {
  const char* what;
  // Names of controls, clicked in this order; a check box named twice is toggled back.
  std::vector<const char*> clicks;
  qtx::BackgroundMode mode;
  bool normalise;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.what; }

class TransformMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TransformMode, FollowsCheck1TheOptionsAndCheck2) {
  WindowUnderTest test;
  ClickAll(test.Window(), GetParam().clicks);
  Click(test.Window(), "Command5");
  ASSERT_EQ(test.Runs.Settings.size(), 1u);
  EXPECT_EQ(test.Runs.Settings[0].BackgroundMode, GetParam().mode);
  EXPECT_EQ(test.Runs.Settings[0].NormaliseField, GetParam().normalise);
}

using Mode = qtx::BackgroundMode;
// With Check1 off the mode is None whatever option was chosen, and with it on but no option chosen
// it is None too. Switching Check1 off and on again brings back the earlier choice, so Check1,
// Option1, Check1, Check1 ends in ConstantValue.
INSTANTIATE_TEST_SUITE_P(
    Controls, TransformMode,
    ::testing::Values(
        ModeCase{"nothing checked", {}, Mode::None, false},
        ModeCase{"normalise only", {"Check2"}, Mode::None, true},
        ModeCase{"normalise checked and unchecked", {"Check2", "Check2"}, Mode::None, false},
        ModeCase{"background removal without an option", {"Check1"}, Mode::None, false},
        ModeCase{"constant value", {"Check1", "Option1"}, Mode::ConstantValue, false},
        ModeCase{"background file", {"Check1", "Option2"}, Mode::BackgroundFile, false},
        ModeCase{"background file after the constant",
                 {"Check1", "Option1", "Option2"},
                 Mode::BackgroundFile,
                 false},
        ModeCase{"constant, then background removal off",
                 {"Check1", "Option1", "Check1"},
                 Mode::None,
                 false},
        ModeCase{"constant, background removal off and on again",
                 {"Check1", "Option1", "Check1", "Check1"},
                 Mode::ConstantValue,
                 false},
        ModeCase{"background file and normalise",
                 {"Check1", "Option2", "Check2"},
                 Mode::BackgroundFile,
                 true}),
    [](const auto& info) {
      // GoogleTest takes letters, digits and underscores in test names, so blanks and commas are
      // dropped: "nothing checked" becomes nothingchecked. Two cases must not come out alike.
      std::string name;
      for (char c : std::string(info.param.what)) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold.
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      }
      return name;
    });

// The texts include an empty one and one that is no number, and the blanks around 12 must survive
// too: trimming or converting in the window would change what the run is handed.
TEST(Transform, HandsTheConstantOverExactlyAsTyped) {
  for (const QString typed : {"1.5e-3", " 12 ", "", "no number", "-0,25"}) {
    SCOPED_TRACE(typed.toStdString());
    WindowUnderTest test;
    ClickAll(test.Window(), {"Check1", "Option1"});
    Retype(test.Window(), "Text4", typed);
    Click(test.Window(), "Command5");
    ASSERT_EQ(test.Runs.Settings.size(), 1u);
    EXPECT_EQ(test.Runs.Settings[0].ConstantFieldText, typed.toStdString());
    EXPECT_TRUE(test.Log.Messages.empty()) << "the window judges no text itself";
  }
}

// The paths are taken from the boxes when Transform is pressed, not as they are typed. Two presses
// show it: after the first, typing a new source leaves SharedPaths alone, and the second press
// takes it over.
TEST(Transform, TakesThePathsFromTheBoxesWhateverTheModeAndKeepsThemAsTheSharedPaths) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  const QString source = QStringLiteral("/data/Messungen/Feld ä 1.QTX");
  Retype(window, "Text1", source);
  Retype(window, "Text2", "/data/out/Feld.QTF");
  Retype(window, "Text3", "/data/out/Feld.QTT");
  // Switched on for the typing alone, as Text5 is disabled while Check1 is off.
  Click(window, "Check1");
  Retype(window, "Text5", "/data/B_Feld.QTX");
  Click(window, "Check1");  // the background box is disabled again, and still read
  Click(window, "Command5");

  ASSERT_EQ(test.Runs.Settings.size(), 1u);
  const qtx::TransformSettings& settings = test.Runs.Settings[0];
  EXPECT_EQ(settings.SourcePath, source.toStdString());
  EXPECT_EQ(settings.FieldMatrixPath, "/data/out/Feld.QTF");
  EXPECT_EQ(settings.TemperatureMatrixPath, "/data/out/Feld.QTT");
  EXPECT_EQ(settings.BackgroundPath, "/data/B_Feld.QTX");
  EXPECT_EQ(settings.BackgroundMode, qtx::BackgroundMode::None);
  EXPECT_EQ(test.Form->SharedPaths().SourcePath, source);
  EXPECT_EQ(test.Form->SharedPaths().BackgroundPath, "/data/B_Feld.QTX");

  Retype(window, "Text1", "/typed/after/the/run.QTX");
  EXPECT_EQ(test.Form->SharedPaths().SourcePath, source) << "not yet taken by a Transform";
  Click(window, "Command5");
  EXPECT_EQ(test.Form->SharedPaths().SourcePath, "/typed/after/the/run.QTX");
}

TEST(Transform, ConvertsTheSampleScanIntoBothMatrices) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  WindowUnderTest test(RunBehindTransform::Engine);
  QWidget& window = test.Window();
  TypeSampleRun(window, folder);
  Click(window, "Command5");

  ASSERT_EQ(Texts(test.Log.Messages), std::vector<QString>{Completed});
  EXPECT_EQ(test.Log.Messages[0].Icon, QMessageBox::Information);

  // Each value of a matrix is the field (QTF) or the temperature (QTT) of one record, row by
  // row, so the two files went where their boxes said.
  const std::vector<QStringList> records = ScanRecords(Examples + "/Field1.QTX");
  const std::vector<QStringList> fields = MatrixRows(folder.filePath("Field1.QTF"));
  const std::vector<QStringList> temperatures = MatrixRows(folder.filePath("Field1.QTT"));
  // Two empty matrices would match each other and pass the loop unchecked.
  ASSERT_FALSE(fields.empty());
  ASSERT_EQ(fields.size(), temperatures.size());
  // Runs on across the rows instead of starting again with each: with 3 values a row, row 1,
  // column 2 is record 1 * 3 + 2 = 5.
  std::size_t record = 0;
  for (std::size_t row = 0; row < fields.size(); ++row) {
    ASSERT_EQ(fields[row].size(), temperatures[row].size());
    for (qsizetype column = 0; column < fields[row].size(); ++column, ++record) {
      ASSERT_LT(record, records.size());
      // Compared as numbers, so the scan and the matrix may write the same value in different
      // forms.
      EXPECT_DOUBLE_EQ(fields[row][column].toDouble(), records[record][3].toDouble());
      EXPECT_DOUBLE_EQ(temperatures[row][column].toDouble(), records[record][4].toDouble());
    }
  }
  // Fewer values than records would pass the loop; a lost record shows here.
  EXPECT_EQ(record, records.size());
}

// The boxes hand their paths to the engine whole, whatever the script of the names; on
// Windows no one ANSI code page holds all of these.
TEST(Transform, ConvertsScansWhoseNamesAreInAnyScript) {
  // The sample scans are copied under the new names, so their content is known to convert and a
  // failure points to the names.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString source = folder.filePath(QStringLiteral("Поле.QTX"));
  const QString background = folder.filePath(QStringLiteral("磁場.QTX"));
  ASSERT_TRUE(QFile::copy(Examples + "/Field1.QTX", source));
  ASSERT_TRUE(QFile::copy(Examples + "/B_Field1.QTX", background));
  WindowUnderTest test(RunBehindTransform::Engine);
  QWidget& window = test.Window();
  Retype(window, "Text1", source);
  Retype(window, "Text2", folder.filePath(QStringLiteral("Feld-ä.QTF")));
  Retype(window, "Text3", folder.filePath(QStringLiteral("Поле.QTT")));
  ClickAll(window, {"Check1", "Option2"});
  Retype(window, "Text5", background);
  Click(window, "Command5");

  EXPECT_EQ(Texts(test.Log.Messages), std::vector<QString>{Completed});
  // The sample gives 21 rows, and each matrix must be found under the very name typed into its
  // box.
  EXPECT_EQ(MatrixRows(folder.filePath(QStringLiteral("Feld-ä.QTF"))).size(), 21u);
  EXPECT_EQ(MatrixRows(folder.filePath(QStringLiteral("Поле.QTT"))).size(), 21u);
}

#ifdef _WIN32
// On Windows the default paths name the folder where the lab's scanner leaves its scans:
// with a scan there, Transform converts it beside itself without a path typed.
TEST(Transform, ConvertsTheScanAtTheDefaultPathsOnWindows) {
  const QString top = QStringLiteral(R"(C:\QUAV)");
  // The folder is removed as a whole at the end, so the test goes on only if it is the one to
  // create it.
  if (QDir(top).exists())
    GTEST_SKIP() << "C:\\QUAV is there already; a lab's own files are left alone";
  const QString folder = top + QStringLiteral(R"(\MAGNET)");
  ASSERT_TRUE(QDir().mkpath(folder));
  // Set up right after the folder is made, so that a failed assertion further down, which returns
  // from the test, still removes it.
  const auto removeFolder = qScopeGuard([&top] { QDir(top).removeRecursively(); });
  ASSERT_TRUE(QFile::copy(Examples + "/Field1.QTX", folder + QStringLiteral(R"(\Field1.QTX)")));
  WindowUnderTest test(RunBehindTransform::Engine);
  Click(test.Window(), "Command5");

  EXPECT_EQ(Texts(test.Log.Messages), std::vector<QString>{Completed});
  EXPECT_EQ(MatrixRows(folder + QStringLiteral(R"(\Field1.QTF)")).size(), 21u);
  EXPECT_EQ(MatrixRows(folder + QStringLiteral(R"(\Field1.QTT)")).size(), 21u);
}
#endif

// Looks for completion and for matrices with equal numbers of rows; the values themselves are not
// compared here.
TEST(Transform, CompletesInEveryBackgroundModeOnTheSampleScans) {
  struct Case {
    const char* what;
    std::vector<const char*> clicks;
    const char* constant;
  };
  const Case cases[] = {
      {"constant value, normalised", {"Check1", "Option1", "Check2"}, "0.5"},
      {"background file", {"Check1", "Option2"}, "0"},
      {"background file, normalised", {"Check1", "Option2", "Check2"}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    WindowUnderTest test(RunBehindTransform::Engine);
    QWidget& window = test.Window();
    TypeSampleRun(window, folder);
    // Check1 is on just long enough to fill Text5 and Text4, then off again, because the clicks of
    // each case begin with Check1 and would otherwise turn it off.
    Click(window, "Check1");
    Retype(window, "Text5", Examples + "/B_Field1.QTX");
    Retype(window, "Text4", c.constant);
    Click(window, "Check1");
    ClickAll(window, c.clicks);
    Click(window, "Command5");
    EXPECT_EQ(Texts(test.Log.Messages), std::vector<QString>{Completed});
    EXPECT_EQ(MatrixRows(folder.filePath("Field1.QTF")).size(),
              MatrixRows(folder.filePath("Field1.QTT")).size());
    EXPECT_TRUE(Find<QCheckBox>(window, "Check1")->isChecked()) << "options kept after success";
  }
}

// The buttons are sampled by WhileShown, which is called while a message is up and so before the
// run has ended. The run that fails shows two messages and is sampled twice.
TEST(Transform, DisablesTransformAndExitWhileTheRunLastsAndEnablesThemAfter) {
  const std::pair<const char*, QString> sources[] = {
      {"a run that completes", Examples + "/Field1.QTX"},
      {"a run that fails", "/no/such/folder/Field1.QTX"},
  };
  for (const auto& [what, source] : sources) {
    SCOPED_TRACE(what);
    QTemporaryDir folder;
    WindowUnderTest test(RunBehindTransform::Engine);
    QWidget& window = test.Window();
    Retype(window, "Text1", source);
    TypeMatrixPaths(window, folder);
    std::vector<std::pair<bool, bool>> duringRun;
    test.Log.WhileShown = [&] {
      duringRun.emplace_back(Find<QWidget>(window, "Command5")->isEnabled(),
                             Find<QWidget>(window, "Command6")->isEnabled());
    };
    Click(window, "Command5");
    // Without a sample the loop below would check nothing and pass.
    ASSERT_FALSE(duringRun.empty());
    for (const auto& [transform, exit] : duringRun) {
      EXPECT_FALSE(transform);
      EXPECT_FALSE(exit);
    }
    EXPECT_TRUE(Find<QWidget>(window, "Command5")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(window, "Command6")->isEnabled());
  }
}

// Click returns after the last box is closed, so the answerer is in place before it. It notes how
// a box looks while it is still open and then clicks OK, which lets the run go on to its next
// message.
TEST(Transform, ShowsEachMessageInAModalBoxOfTheWindowWithOneOkAndTheProgramsTitle) {
  struct Expected {
    QString text;
    QMessageBox::Icon icon;
    QString detailsContain;  // empty: no details
  };
  struct Case {
    const char* what;
    QString source;
    std::vector<Expected> messages;
  };
  const Case cases[] = {
      {"completed", Examples + "/Field1.QTX", {{Completed, QMessageBox::Information, {}}}},
      {"unexpected failure",
       "/no/such/folder/Field1.QTX",
       {{UnexpectedFailure, QMessageBox::Warning, "/no/such/folder/Field1.QTX"},
        {Corrupted, QMessageBox::Warning, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    // The window's own message boxes, shown for real and answered by clicking their OK.
    Form1 window;
    Retype(window, "Text1", c.source);
    TypeMatrixPaths(window, folder);
    std::vector<ShownMessage> shown;
    ModalAnswerer answerer(Expecting<QMessageBox>([&](QMessageBox& box) {
      shown.push_back(Describe(box));
      box.button(QMessageBox::Ok)->click();
    }));
    Click(window, "Command5");

    ASSERT_EQ(shown.size(), c.messages.size());
    for (std::size_t index = 0; index < shown.size(); ++index) {
      EXPECT_EQ(shown[index].Text, c.messages[index].text);
      EXPECT_EQ(shown[index].Icon, c.messages[index].icon);
      EXPECT_EQ(shown[index].Details.isEmpty(), c.messages[index].detailsContain.isEmpty());
      // An empty text is contained in any string, so for messages without details it is the check
      // of emptiness above that counts.
      EXPECT_TRUE(shown[index].Details.contains(c.messages[index].detailsContain));
      EXPECT_EQ(shown[index].Title, "QTX Format to 2D Matrix");
      EXPECT_EQ(shown[index].Buttons, QMessageBox::Ok);
      EXPECT_EQ(shown[index].ButtonCount, 1);
      EXPECT_EQ(shown[index].Modality, Qt::ApplicationModal);
      EXPECT_EQ(shown[index].Owner, &window);
    }
  }
}

// Unexpected stands for a source that cannot be opened, FailedCheck for one that opens but is not
// a scan.
enum class Failure { Unexpected, FailedCheck };

struct SwitchOffCase {
  const char* what;
  std::vector<const char*> clicks;
  Failure failure;
};

void PrintTo(const SwitchOffCase& c, std::ostream* out) { *out << c.what; }

class BackgroundRemovalAfterFailure : public ::testing::TestWithParam<SwitchOffCase> {};

// Brings the controls into the state of the case, notes it, lets the run fail and compares. After
// an unexpected failure Check1 and both options must be off, whatever they were before; after a
// failed check they must stand as they were.
TEST_P(BackgroundRemovalAfterFailure, IsSwitchedOffOnlyByAnUnexpectedFailure) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString notAScan = folder.filePath("NotAScan.QTX");
  {
    QFile file(notAScan);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"QTY\",1,\"2026-12-14\"\r\n");
  }
  WindowUnderTest test(RunBehindTransform::Engine);
  QWidget& window = test.Window();
  TypeMatrixPaths(window, folder);
  Retype(window, "Text1",
         GetParam().failure == Failure::Unexpected ? "/no/such/folder/Field1.QTX" : notAScan);
  // Text4 and Text5 are filled while Check1 is on, and it is switched off again so that the case's
  // clicks start from an unchecked box.
  Click(window, "Check1");
  Retype(window, "Text4", "7.5");
  Retype(window, "Text5", "/no/such/folder/B_Field1.QTX");
  Click(window, "Check1");
  ClickAll(window, GetParam().clicks);

  auto* check1 = Find<QCheckBox>(window, "Check1");
  auto* option1 = Find<QRadioButton>(window, "Option1");
  auto* option2 = Find<QRadioButton>(window, "Option2");
  const bool wasChecked = check1->isChecked();
  const bool option1Before = option1->isChecked();
  const bool option2Before = option2->isChecked();
  // The signal comes when the state really changes, so clearing a box that is already clear counts
  // 0.
  QSignalSpy check1Clicks(check1, &QCheckBox::stateChanged);

  Click(window, "Command5");

  // At least two, so that front and back below are different messages: the reason and the closing
  // one.
  ASSERT_GE(test.Log.Messages.size(), 2u);
  EXPECT_EQ(test.Log.Messages.back().Text, Corrupted);
  const bool unexpected = GetParam().failure == Failure::Unexpected;
  EXPECT_EQ(test.Log.Messages.front().Text == UnexpectedFailure, unexpected);
  if (unexpected) {
    EXPECT_FALSE(check1->isChecked());
    EXPECT_EQ(check1Clicks.count(), wasChecked ? 1 : 0) << "a Click only if it was checked";
    EXPECT_FALSE(option1->isChecked());
    EXPECT_FALSE(option2->isChecked());
  } else {
    EXPECT_EQ(check1->isChecked(), wasChecked);
    EXPECT_EQ(check1Clicks.count(), 0);
    EXPECT_EQ(option1->isChecked(), option1Before);
    EXPECT_EQ(option2->isChecked(), option2Before);
  }
  // These controls must follow Check1 after either failure; had it been cleared without them, they
  // would still take input.
  for (const char* name :
       {"Option1", "Option2", "Label5", "Label6", "Text5", "Text4", "Command2"}) {
    EXPECT_EQ(Find<QWidget>(window, name)->isEnabled(), check1->isChecked()) << name;
  }
  // Switching the removal off clears the choice of option, not what was typed.
  EXPECT_EQ(Find<QLineEdit>(window, "Text4")->text(), "7.5");
  EXPECT_EQ(Find<QLineEdit>(window, "Text5")->text(), "/no/such/folder/B_Field1.QTX");
  EXPECT_TRUE(Find<QWidget>(window, "Command5")->isEnabled());
  EXPECT_TRUE(Find<QWidget>(window, "Command6")->isEnabled());

  if (unexpected) {
    // Switched back on, the group comes back with neither option, so the next run
    // removes nothing until the user picks one.
    Click(window, "Check1");
    EXPECT_FALSE(option1->isChecked());
    EXPECT_FALSE(option2->isChecked());
    // Text1 still names the missing source, so this run fails in the same way.
    Click(window, "Command5");
    EXPECT_FALSE(check1->isChecked()) << "the run failed again and switched it off again";
  }
}

// OffWithAnOptionChosenEarlier picks Option1 and then switches Check1 off, so the option is still
// chosen when the run fails and must be cleared although Check1 itself does not change. The last
// case does the same with Option2 and a failed check, after which the option must remain.
INSTANTIATE_TEST_SUITE_P(
    Runs, BackgroundRemovalAfterFailure,
    ::testing::Values(
        SwitchOffCase{"OnWithConstant", {"Check1", "Option1"}, Failure::Unexpected},
        SwitchOffCase{"OnWithBackgroundFile", {"Check1", "Option2"}, Failure::Unexpected},
        SwitchOffCase{"OnWithoutOption", {"Check1"}, Failure::Unexpected},
        SwitchOffCase{
            "OffWithAnOptionChosenEarlier", {"Check1", "Option1", "Check1"}, Failure::Unexpected},
        SwitchOffCase{"Off", {}, Failure::Unexpected},
        SwitchOffCase{
            "OnWithConstantAfterAFailedCheck", {"Check1", "Option1"}, Failure::FailedCheck},
        SwitchOffCase{"OffWithAnOptionAfterAFailedCheck",
                      {"Check1", "Option2", "Check1"},
                      Failure::FailedCheck}),
    [](const auto& info) { return std::string(info.param.what); });

// The exception leaves the runner after it has disabled both buttons and before anything enables
// them, so the window has to do that itself and show the message too.
TEST(Transform, AFailureOfTheWindowsOwnPartInTheRunLeavesTransformAndExitUsable) {
  Form1Services services;
  MessageLog log;
  services.ShowModal = log.Presenter();
  // The return type is written out because the body returns nothing; it would be deduced as void
  // and not fit a runner that gives a RunOutcome.
  services.RunTransform = [](const qtx::TransformSettings&, qtx::RunHost& host) -> qtx::RunOutcome {
    host.SetTransformEnabled(false);
    host.SetExitEnabled(false);
    throw std::runtime_error("the host failed");
  };
  Form1 window(std::move(services));
  Click(window, "Command5");
  // One message: the closing one about a corrupted run comes from the run, which the exception has
  // cut short.
  EXPECT_EQ(Texts(log.Messages), std::vector<QString>{UnexpectedFailure});
  EXPECT_TRUE(Find<QWidget>(window, "Command5")->isEnabled());
  EXPECT_TRUE(Find<QWidget>(window, "Command6")->isEnabled());
}

}  // namespace
}  // namespace qtx::ui::testing
