#pragma once

#include <QString>

namespace qtx::ui {

// The default paths, fixed in the program: the load step puts them into the path
// variables, and a browse that comes back with its pattern restores them.
inline constexpr char DefaultSourcePath[] = R"(C:\QUAV\MAGNET\Field1.QTX)";
inline constexpr char DefaultFieldMatrixPath[] = R"(C:\QUAV\MAGNET\Field1.QTF)";
inline constexpr char DefaultTemperatureMatrixPath[] = R"(C:\QUAV\MAGNET\Field1.QTT)";
inline constexpr char DefaultBackgroundPath[] = R"(C:\QUAV\MAGNET\B_Field1.QTX)";

// The shared path variables. Set by the load step, overwritten by Transform with the texts
// of the path boxes, and read and set by the browse buttons. The window holds the one
// instance rather than the process, so that every window starts from its own load step.
struct Module1 {
  QString SourcePath;
  QString FieldMatrixPath;
  QString TemperatureMatrixPath;
  QString BackgroundPath;
};

}  // namespace qtx::ui
