#include "offscreen_gui.h"

#include <QGuiApplication>
#include <cstdio>

namespace qtx::preview {

namespace {

// QGuiApplication keeps argc and argv for its whole life and may rewrite them.
char ProgramName[] = "qtx2matrix";
char PlatformOption[] = "-platform";
char Offscreen[] = "offscreen";

// A program without a window speaks to its user on standard error in its own words:
// Qt's notes about the session it runs in (no runtime folder, no display) are not for
// them. What Qt counts as critical or fatal still goes out.
void KeepQtNotesQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "qt: %s\n", message.toLocal8Bit().constData());
  }
}

}  // namespace

OffscreenGui::OffscreenGui() {
  if (QGuiApplication::instance() != nullptr) return;
  previousHandler_ = qInstallMessageHandler(KeepQtNotesQuiet);
  argv_[0] = ProgramName;
  argv_[1] = PlatformOption;  // stronger than QT_QPA_PLATFORM, whatever the caller's is
  argv_[2] = Offscreen;
  argv_[3] = nullptr;
  argc_ = 3;
#ifdef _WIN32
  // The headless platform on Windows reads its fonts from one folder: Windows' own.
  if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
    qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR") + "\\Fonts");
  }
#endif
  application_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

OffscreenGui::~OffscreenGui() {
  if (!application_) return;
  application_.reset();
  qInstallMessageHandler(previousHandler_);
}

}  // namespace qtx::preview
