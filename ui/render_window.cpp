// render_window: draws the main window, offscreen, into two pictures: as it opens, and
// with background removal switched on and the background file chosen as its source.
//   QT_QPA_PLATFORM=offscreen render_window AT_START.png BACKGROUND_ON.png

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPixmap>
#include <cstdio>

#include "form1.h"

namespace {

bool Save(qtx::ui::Form1& window, const char* path) {
  QCoreApplication::processEvents();
  if (window.grab().save(QString::fromLocal8Bit(path))) return true;
  std::fprintf(stderr, "render_window: cannot write %s\n", path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_window AT_START.png BACKGROUND_ON.png\n");
    return 2;
  }
  QApplication application(argc, argv);
  qtx::ui::Form1 window;
  window.ShowCentred();
  window.activateWindow();
  if (!Save(window, argv[1])) return 1;
  // Which faces the window settled on here, since they depend on the fonts installed.
  for (const char* name : {"Label1", "Label7"}) {
    const QFontInfo font(window.findChild<QLabel*>(QLatin1String(name))->font());
    std::printf("%s: %s %.2f pt%s\n", name, qPrintable(font.family()), font.pointSizeF(),
                font.bold() ? " bold" : "");
  }

  window.findChild<QAbstractButton*>(QStringLiteral("Check1"))->click();
  window.findChild<QAbstractButton*>(QStringLiteral("Option2"))->click();
  if (!Save(window, argv[2])) return 1;
  return 0;
}
