#include "file_selection.h"

#include <QLineEdit>
#include <exception>

#include "common_dialog.h"

namespace qtx::ui {

void ChoosePath(const BrowseRow& row, CommonDialog& dialog, QString& pathVariable,
                QLineEdit& pathBox, const std::function<void(const QString&)>& showWarning) {
  try {
    dialog.SetFilter(QString::fromLatin1(row.TypeEntry) + QString::fromLatin1(AllFilesEntry));
    dialog.SetFilterIndex(1);
    dialog.SetFileName(QString::fromLatin1(row.Pattern));
    dialog.ShowOpen();

    const QString chosen = dialog.FileName();
    if (!chosen.isEmpty()) pathVariable = chosen;
    // Exact, case included: only the pattern itself, which a cancel leaves, means "nothing
    // chosen"; "*.qtx" typed by the user is taken as typed.
    if (pathVariable == QLatin1String(row.Pattern))
      pathVariable = QString::fromLatin1(row.DefaultPath);
    pathBox.setText(pathVariable);
  } catch (const std::exception&) {
    // The row's message names the file being set; the dialog's own cause is not shown.
    showWarning(QString::fromLatin1(row.FailureMessage));
  }
}

}  // namespace qtx::ui
