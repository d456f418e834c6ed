#pragma once

#include <QString>
#include <stdexcept>
#include <vector>

class QWidget;

namespace qtx::ui {

// A failure of the file dialog: a filter list that it cannot take, or an Open dialog that
// cannot be shown or gives no name back. Cancelling the dialog is no failure.
class CommonDialogFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry of a filter list: the description the user chooses, and its pattern.
struct FilterEntry {
  QString Description;
  QString Pattern;
  bool operator==(const FilterEntry&) const = default;
};

// Splits a filter list such as " Scans (*.QTX) |*.QTX | All Files (*.*) |*.* |" into its
// entries: a bar separates a description from its pattern and ends each pair (the bar after
// the last pattern may be left out). The blanks beside the bars are kept. Throws
// CommonDialogFailure for a description without a pattern.
std::vector<FilterEntry> ParseFilterList(const QString& filterList);

// The name filter that QFileDialog shows for an entry: its description, blanks trimmed, and
// the entry's patterns (separated by semicolons in a filter list), with "*.*" standing for
// every file as users of these files expect, also for a name without a dot.
QString NameFilterFor(const FilterEntry& entry);

// The file dialog of the browse buttons: in the order of use, the filter list, the filter
// index (counted from 1), the initial file name, the Open dialog, the file name read back.
class CommonDialog {
 public:
  virtual ~CommonDialog() = default;
  virtual void SetFilter(const QString& filterList) = 0;
  virtual void SetFilterIndex(int index) = 0;
  virtual void SetFileName(const QString& fileName) = 0;
  virtual QString FileName() const = 0;
  // Shows the Open dialog and returns once the user has closed it. The chosen name comes
  // back with its full folder path; after a cancel the file name is still the one that was
  // set. Throws CommonDialogFailure.
  virtual void ShowOpen() = 0;
};

// The Open dialog, through Qt's own file dialog. It accepts the name of a file that does
// not exist yet, since two of the four buttons name matrices that Transform creates, and
// matches the patterns whatever the case of a file's name.
class FileOpenDialog final : public CommonDialog {
 public:
  explicit FileOpenDialog(QWidget* owner);

  void SetFilter(const QString& filterList) override;
  void SetFilterIndex(int index) override;
  void SetFileName(const QString& fileName) override;
  QString FileName() const override;
  void ShowOpen() override;

 private:
  QWidget* owner_;
  std::vector<FilterEntry> filters_;
  int filterIndex_ = 1;
  QString fileName_;
};

}  // namespace qtx::ui
