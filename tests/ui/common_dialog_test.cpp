// The file dialog layer: how a filter list is read, and Qt's real Open dialog behind the
// browse buttons, driven as a user drives it.

#include "common_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "form1.h"
#include "window_harness.h"

namespace qtx::ui {
// Failures show an entry as its two texts.
void PrintTo(const FilterEntry& entry, std::ostream* out) {
  *out << '{' << '"' << entry.Description.toStdString() << "\", \"" << entry.Pattern.toStdString()
       << "\"}";
}
}  // namespace qtx::ui

namespace qtx::ui::testing {
namespace {

TEST(ParseFilterList, ReadsDescriptionPatternPairsKeepingTheirBlanks) {
  struct Case {
    QString list;
    std::optional<std::vector<FilterEntry>> entries;  // nullopt: the list is refused
  };
  // Bars separate the pieces, and one closing bar is allowed. The first list has four pieces and
  // so two entries, with the blank after *.QTX kept in the pattern. An empty list is valid and has
  // no entries, while a missing pattern, a blank one or an odd third piece refuses the whole list.
  const Case cases[] = {
      {" Magnetic Field Scanner's Files (*.QTX) |*.QTX | All Files (*.*) |*.* |",
       std::vector<FilterEntry>{{" Magnetic Field Scanner's Files (*.QTX) ", "*.QTX "},
                                {" All Files (*.*) ", "*.* "}}},
      {"Scans|*.QTX", std::vector<FilterEntry>{{"Scans", "*.QTX"}}},
      {"Pictures|*.png;*.jpg|", std::vector<FilterEntry>{{"Pictures", "*.png;*.jpg"}}},
      {"", std::vector<FilterEntry>{}},
      {"Scans|", std::nullopt},
      {"Scans| |", std::nullopt},
      {"Scans|*.QTX|All Files", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.toStdString());
    if (c.entries) {
      EXPECT_EQ(ParseFilterList(c.list), *c.entries);
    } else {
      EXPECT_THROW(ParseFilterList(c.list), CommonDialogFailure);
    }
  }
}

// Looks the combo up by the object name that Qt's own dialog gives it; a dialog without that child
// yields an empty list.
QStringList ComboEntries(const QFileDialog& dialog) {
  QStringList entries;
  auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
  for (int index = 0; combo && index < combo->count(); ++index) entries << combo->itemText(index);
  return entries;
}

QStringList ListedNames(const QFileDialog& dialog) {
  QStringList names;
  auto* list = dialog.findChild<QListView*>("listView");
  if (!list) return names;
  // The rows wanted are the children of the folder on show, not the top level of the file model.
  const QModelIndex folder = list->rootIndex();
  for (int row = 0; row < list->model()->rowCount(folder); ++row) {
    names << list->model()->index(row, 0, folder).data().toString();
  }
  // Sorted by character code, capitals before small letters, so expected lists don't depend on the
  // order of the view.
  names.sort();
  return names;
}

void Touch(const QString& path) {
  QFile file(path);
  // A failed assertion leaves only this function; the calling test goes on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// A window with Qt's real Open dialog behind its browse buttons; only its message boxes
// are recorded instead of shown.
struct WindowWithRealDialog {
  WindowWithRealDialog() {
    Form1Services services;
    services.ShowModal = Log.Presenter();
    Form = std::make_unique<Form1>(std::move(services));
  }
  // Declared before Form, so the log exists when its presenter is taken and outlives the form that
  // was given it.
  MessageLog Log;
  std::unique_ptr<Form1> Form;
};

TEST(RealOpenDialog, OpensOnTheRowsEntryAndTakesTheNameOfAFileStillToBeMade) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  WindowWithRealDialog test;
  QStringList entries;
  QString initialName;
  bool stayedOpenOnThePattern = false;
  // Set up before the click, because the modal dialog runs inside it; the locals filled here are
  // checked once the click has returned.
  ModalAnswerer answerer(Expecting<QFileDialog>([&](QFileDialog& dialog) {
    entries = ComboEntries(dialog);
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    initialName = name->text();
    // Open on the pattern itself lists what it matches, as a filter, and chooses nothing.
    QTest::keyClick(name, Qt::Key_Return);
    stayedOpenOnThePattern = dialog.isVisible();
    dialog.setDirectory(folder.path());
    // Typing then replaces the pattern instead of adding to it.
    name->selectAll();
    QTest::keyClicks(name, "New.QTF");
    QTest::keyClick(name, Qt::Key_Return);
    // If the name was not accepted, closing the dialog lets the test end in failed expectations
    // instead of waiting in the modal loop.
    if (dialog.isVisible()) dialog.reject();
  }));
  Click(*test.Form, "Command4");

  EXPECT_EQ(entries, QStringList({"Magnetic Field Scanner's Files (*.QTF)", "All Files (*.*)"}));
  EXPECT_EQ(initialName, "*.QTF");
  EXPECT_TRUE(stayedOpenOnThePattern);
  // The window is expected to show the path with the platform's own separators, while QDir joins
  // with forward slashes.
  const QString chosen = QDir::toNativeSeparators(QDir(folder.path()).filePath("New.QTF"));
  EXPECT_EQ(Find<QLineEdit>(*test.Form, "Text2")->text(), chosen);
  EXPECT_EQ(test.Form->SharedPaths().FieldMatrixPath, chosen);
  EXPECT_FALSE(QFileInfo::exists(chosen)) << "only Transform creates it";
  EXPECT_TRUE(test.Log.Messages.empty());
}

TEST(RealOpenDialog, ListsScansWhateverTheCaseOfTheirNamesAndEveryFileUnderAllFiles) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Two names match *.QTX in different case, one has another extension and one has none, so the
  // filter should list 2 and All Files 4.
  for (const char* name : {"field1.qtx", "FIELD2.QTX", "Field1.QTF", "notes"}) {
    Touch(folder.filePath(name));
  }
  WindowWithRealDialog test;
  // A typed path that differs from the default, so that the check after cancelling can tell a
  // restored default from a text left alone.
  Retype(*test.Form, "Text1", "/home/lab/typed.QTX");
  QStringList scans;
  QStringList everything;
  QString selectedEntry;
  ModalAnswerer answerer(Expecting<QFileDialog>([&](QFileDialog& dialog) {
    selectedEntry = dialog.selectedNameFilter();
    dialog.setDirectory(folder.path());
    // Qt fills the folder's list in the background, so the names are read only once enough have
    // appeared. The exact comparison below still catches one too many.
    WaitFor([&] { return ListedNames(dialog).size() >= 2; });
    scans = ListedNames(dialog);
    // Down moves the combo from the scans' entry to the next one, All Files.
    QTest::keyClick(dialog.findChild<QComboBox*>("fileTypeCombo"), Qt::Key_Down);
    WaitFor([&] { return ListedNames(dialog).size() >= 4; });
    everything = ListedNames(dialog);
    QTest::keyClick(&dialog, Qt::Key_Escape);
  }));
  Click(*test.Form, "Command1");

  EXPECT_TRUE(selectedEntry.startsWith("Magnetic Field Scanner's Files (*.QTX)"));
  EXPECT_EQ(scans, QStringList({"FIELD2.QTX", "field1.qtx"}));
  EXPECT_EQ(everything, QStringList({"FIELD2.QTX", "Field1.QTF", "field1.qtx", "notes"}));
  EXPECT_EQ(Find<QLineEdit>(*test.Form, "Text1")->text(), R"(C:\QUAV\MAGNET\Field1.QTX)")
      << "cancelled: the default path is back";
  EXPECT_TRUE(test.Log.Messages.empty());
}

}  // namespace
}  // namespace qtx::ui::testing
