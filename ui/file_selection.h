#pragma once

#include <QString>
#include <functional>

#include "module1.h"

class QLineEdit;

namespace qtx::ui {

class CommonDialog;

// What one browse button lets the user choose. Its pattern is the dialog's initial file
// name and also what a result is compared with: a dialog that comes back with the pattern
// (a cancel does) restores the default path.
struct BrowseRow {
  const char* TypeEntry;  // the first entry of the filter list
  const char* Pattern;
  const char* DefaultPath;
  const char* FailureMessage;
};

// Every filter list ends in this entry.
inline constexpr char AllFilesEntry[] = " All Files (*.*) |*.* |";

inline constexpr BrowseRow SourceFileRow{" Magnetic Field Scanner's Files (*.QTX) |*.QTX |",
                                         "*.QTX", DefaultSourcePath,
                                         "ERROR occured while setting the source file!"};
inline constexpr BrowseRow BackgroundFileRow{
    " Magnetic Field Scanner's Files (*.QTX) |*.QTX |", "*.QTX", DefaultBackgroundPath,
    "ERROR occured while setting the background field File!"};
inline constexpr BrowseRow TemperatureMatrixRow{
    " Magnetic Field Scanner's Files (*.QTT) |*.QTT |", "*.QTT", DefaultTemperatureMatrixPath,
    "ERROR occured while setting the 2D Matrix Temperature's Values File!"};
inline constexpr BrowseRow FieldMatrixRow{
    " Magnetic Field Scanner's Files (*.QTF) |*.QTF |", "*.QTF", DefaultFieldMatrixPath,
    "ERROR occured while setting the 2D Matrix Field Values File!"};

// One browse operation: shows the Open dialog for the row, sets the path variable from what
// it gives back and shows the variable in the path box. A failure of the dialog shows the
// row's message through showWarning and leaves the variable and the box as they are.
void ChoosePath(const BrowseRow& row, CommonDialog& dialog, QString& pathVariable,
                QLineEdit& pathBox, const std::function<void(const QString&)>& showWarning);

}  // namespace qtx::ui
