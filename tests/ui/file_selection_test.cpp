// The four browse buttons, each through a dialog that answers as the test says: the
// chosen file, a cancel, an empty name, a name in another case, and a failing dialog.

#include "file_selection.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>

#include "window_harness.h"

namespace qtx::ui::testing {
namespace {

// Ties a button to its text box, to the shared variable behind it and to what its dialog must
// show. pathVariable is a pointer to a member of Module1, so the same test bodies can read a
// different path for each row.
struct BrowseButton {
  const char* button;
  const char* box;
  QString Module1::*pathVariable;
  const char* filter;
  const char* pattern;
  const char* defaultPath;
  const char* failureMessage;
};

std::ostream& operator<<(std::ostream& out, const BrowseButton& row) { return out << row.button; }

class Browse : public ::testing::TestWithParam<BrowseButton> {
 protected:
  Browse() {
    // The background button can be pressed only while background removal is on.
    if (std::string(GetParam().button) == "Command2") Click(window(), "Check1");
  }

  QWidget& window() { return test.Window(); }
  QLineEdit* box() { return Find<QLineEdit>(window(), GetParam().box); }
  // Returns a copy taken at the time of the call, so a value kept from before a press does not
  // change with it.
  QString pathVariable() const { return test.Form->SharedPaths().*GetParam().pathVariable; }

  // The answer is set before the click because the dialog is asked during it. Without a second
  // argument ChosenFile is emptied, so a name from an earlier press cannot slip into this one.
  void Press(FakeDialog::Answer answer, const QString& chosen = QString()) {
    test.Dialog->NextAnswer = answer;
    test.Dialog->ChosenFile = chosen;
    Click(window(), GetParam().button);
  }

  WindowUnderTest test;
};

TEST_P(Browse, OpensTheDialogOnTheRowsFilterListAndPattern) {
  Press(FakeDialog::Answer::Cancel);
  ASSERT_EQ(test.Dialog->Openings.size(), 1u);
  const FakeDialog::Opening& opening = test.Dialog->Openings[0];
  EXPECT_EQ(opening.Filter, GetParam().filter);
  EXPECT_EQ(opening.FilterIndex, 1);
  EXPECT_EQ(opening.FileName, GetParam().pattern);
}

// All four rows choose a .QTX name, so a matrix box must take a name whose ending does not match
// its own filter.
TEST_P(Browse, PutsTheChosenFileIntoItsPathVariableAndBox) {
  const QString chosen = QStringLiteral("/home/lab/scans 2026/Run 7.QTX");
  Press(FakeDialog::Answer::ChooseFile, chosen);
  EXPECT_EQ(pathVariable(), chosen);
  EXPECT_EQ(box()->text(), chosen);
  EXPECT_TRUE(test.Log.Messages.empty());
}

// Choosing moves the variable and the box away from the default and typing then sets them apart,
// so only a real reset makes both equal to the default again.
TEST_P(Browse, CancelRestoresTheDefaultPathOverAnyChosenOrTypedOne) {
  Press(FakeDialog::Answer::ChooseFile, "/home/lab/chosen.QTX");
  Retype(window(), GetParam().box, "/home/lab/typed.QTX");
  Press(FakeDialog::Answer::Cancel);
  EXPECT_EQ(pathVariable(), GetParam().defaultPath);
  EXPECT_EQ(box()->text(), GetParam().defaultPath);
  EXPECT_TRUE(test.Log.Messages.empty()) << "a cancel is no failure";
}

// Typing changes the box only. The variable still holds the file chosen before, and the empty
// answer writes that back over the typed text.
TEST_P(Browse, AnEmptyNameKeepsThePathVariableAndShowsIt) {
  Press(FakeDialog::Answer::ChooseFile, "/home/lab/chosen.QTX");
  Retype(window(), GetParam().box, "/home/lab/typed.QTX");
  Press(FakeDialog::Answer::GiveEmptyName);
  EXPECT_EQ(pathVariable(), "/home/lab/chosen.QTX");
  EXPECT_EQ(box()->text(), "/home/lab/chosen.QTX");
}

// The pattern "*.QTX" becomes the answer "*.qtx", which must be taken like any chosen file name
// and not like the pattern the dialog opened with.
TEST_P(Browse, ComparesWithThePatternCaseAndAll) {
  const QString otherCase = QString::fromLatin1(GetParam().pattern).toLower();
  Press(FakeDialog::Answer::ChooseFile, otherCase);
  EXPECT_EQ(pathVariable(), otherCase);
  EXPECT_EQ(box()->text(), otherCase);
}

TEST_P(Browse, AFailingDialogShowsTheRowsMessageOnceAndChangesNothing) {
  Retype(window(), GetParam().box, "/home/lab/typed.QTX");
  // The box and the variable differ at this point, so copying either over the other during the
  // failure would be noticed.
  const QString before = pathVariable();
  Press(FakeDialog::Answer::Fail);
  ASSERT_EQ(test.Log.Messages.size(), 1u);
  EXPECT_EQ(test.Log.Messages[0].Text, GetParam().failureMessage);
  EXPECT_EQ(test.Log.Messages[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(test.Log.Messages[0].Title, "QTX Format to 2D Matrix");
  EXPECT_EQ(box()->text(), "/home/lab/typed.QTX");
  EXPECT_EQ(pathVariable(), before);
}

// Command4 belongs to Text2 and Command3 to Text3, against the order of their numbers. Filters and
// messages are compared character by character, including the blanks at both ends of a filter.
INSTANTIATE_TEST_SUITE_P(
    Buttons, Browse,
    ::testing::Values(
        BrowseButton{"Command1", "Text1", &Module1::SourcePath,
                     " Magnetic Field Scanner's Files (*.QTX) |*.QTX | All Files (*.*) |*.* |",
                     "*.QTX", R"(C:\QUAV\MAGNET\Field1.QTX)",
                     "ERROR occured while setting the source file!"},
        BrowseButton{"Command4", "Text2", &Module1::FieldMatrixPath,
                     " Magnetic Field Scanner's Files (*.QTF) |*.QTF | All Files (*.*) |*.* |",
                     "*.QTF", R"(C:\QUAV\MAGNET\Field1.QTF)",
                     "ERROR occured while setting the 2D Matrix Field Values File!"},
        BrowseButton{"Command3", "Text3", &Module1::TemperatureMatrixPath,
                     " Magnetic Field Scanner's Files (*.QTT) |*.QTT | All Files (*.*) |*.* |",
                     "*.QTT", R"(C:\QUAV\MAGNET\Field1.QTT)",
                     "ERROR occured while setting the 2D Matrix Temperature's Values File!"},
        BrowseButton{"Command2", "Text5", &Module1::BackgroundPath,
                     " Magnetic Field Scanner's Files (*.QTX) |*.QTX | All Files (*.*) |*.* |",
                     "*.QTX", R"(C:\QUAV\MAGNET\B_Field1.QTX)",
                     "ERROR occured while setting the background field File!"}),
    [](const auto& info) { return std::string(info.param.button); });

// Command2 is disabled in a new window; the Browse fixture clicks Check1 to leave this state.
TEST(BrowseBackground, CannotBePressedWhileBackgroundRemovalIsOff) {
  WindowUnderTest test;
  Click(test.Window(), "Command2");
  EXPECT_TRUE(test.Dialog->Openings.empty());
}

}  // namespace
}  // namespace qtx::ui::testing
