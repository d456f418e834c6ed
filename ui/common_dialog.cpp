#include "common_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStringList>

namespace qtx::ui {

std::vector<FilterEntry> ParseFilterList(const QString& filterList) {
  QStringList parts = filterList.split(u'|');
  // The bar that ends the last pair leaves one empty piece behind it.
  if (parts.size() > 1 && parts.back().isEmpty()) parts.removeLast();
  if (parts.size() == 1 && parts.front().isEmpty()) return {};
  if (parts.size() % 2 != 0) {
    throw CommonDialogFailure("the filter list ends in a description without a pattern: " +
                              filterList.toStdString());
  }
  std::vector<FilterEntry> entries;
  for (qsizetype index = 0; index < parts.size(); index += 2) {
    if (parts[index + 1].trimmed().isEmpty()) {
      throw CommonDialogFailure("the filter list has an empty pattern: " +
                                filterList.toStdString());
    }
    entries.push_back({parts[index], parts[index + 1]});
  }
  return entries;
}

QString NameFilterFor(const FilterEntry& entry) {
  QStringList patterns;
  for (const QString& pattern : entry.Pattern.split(u';', Qt::SkipEmptyParts)) {
    const QString trimmed = pattern.trimmed();
    patterns.append(trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
  }
  // QFileDialog takes the patterns from the last parentheses and, with its details hidden,
  // shows the rest: the description as the filter list gives it.
  return entry.Description.trimmed() + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

namespace {

bool HasWildcards(const QString& name) { return name.contains(u'*') || name.contains(u'?'); }

// Qt's dialog takes a typed pattern such as "*.QTX" as the name of a file to open. As in the
// system dialogs that the lab's users know, a pattern lists what it matches instead, in the
// folder it names, and the dialog stays open.
class OpenDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList names = selectedFiles();
    if (names.isEmpty() || !HasWildcards(QFileInfo(names.front()).fileName())) {
      QFileDialog::accept();
      return;
    }
    const QFileInfo typed(names.front());
    setDirectory(typed.absolutePath());
    if (auto* model = findChild<QFileSystemModel*>()) model->setNameFilters({typed.fileName()});
  }
};

}  // namespace

FileOpenDialog::FileOpenDialog(QWidget* owner) : owner_(owner) {}

void FileOpenDialog::SetFilter(const QString& filterList) {
  filters_ = ParseFilterList(filterList);
}

void FileOpenDialog::SetFilterIndex(int index) { filterIndex_ = index; }

void FileOpenDialog::SetFileName(const QString& fileName) { fileName_ = fileName; }

QString FileOpenDialog::FileName() const { return fileName_; }

void FileOpenDialog::ShowOpen() {
  OpenDialog dialog(owner_);
  // Qt's own dialog rather than the desktop's: only it can be held to accepting a name that
  // does not exist yet in an Open dialog and to matching patterns whatever the case.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);

  QStringList nameFilters;
  for (const FilterEntry& entry : filters_) nameFilters.append(NameFilterFor(entry));
  if (!nameFilters.isEmpty()) {
    dialog.setNameFilters(nameFilters);
    // An index outside the list selects the first entry, as a filter index of 0 does.
    const bool inList = filterIndex_ >= 1 && filterIndex_ <= nameFilters.size();
    dialog.selectNameFilter(nameFilters[inList ? filterIndex_ - 1 : 0]);
  }
  dialog.selectFile(fileName_);

  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) throw CommonDialogFailure("the Open dialog gave no file name back");
  fileName_ = QDir::toNativeSeparators(chosen.front());
}

}  // namespace qtx::ui
