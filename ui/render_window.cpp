// render_window: draws the main window, offscreen, into three pictures: as it opens; with
// background removal switched on and the background file chosen as its source; and during
// a long run, with the progress dialog over it.
//   QT_QPA_PLATFORM=offscreen render_window AT_START.png BACKGROUND_ON.png DURING_A_RUN.png

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <chrono>
#include <cstdio>

#include "form1.h"

namespace {

bool Save(const QImage& picture, const char* path) {
  if (picture.save(QString::fromLocal8Bit(path))) return true;
  std::fprintf(stderr, "render_window: cannot write %s\n", path);
  return false;
}

bool Save(qtx::ui::Form1& window, const char* path) {
  QCoreApplication::processEvents();
  return Save(window.grab().toImage(), path);
}

// The window with a dialog over it where the dialog stands. Offscreen windows have no
// frame, so the dialog gets a plain one: a shadow, a border and a title bar with its title.
QImage WithDialogOver(QWidget& window, QWidget& dialog) {
  constexpr int TitleBar = 22;
  QImage picture = window.grab().toImage();
  const QRect place(dialog.geometry().topLeft() - window.geometry().topLeft(), dialog.size());
  const QRect frame = place.adjusted(-1, -TitleBar - 1, 1, 1);
  QPainter painter(&picture);
  painter.fillRect(frame.translated(4, 4), QColor(0, 0, 0, 60));
  painter.fillRect(frame, QColor(70, 90, 140));
  QFont title = dialog.font();
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(frame.left(), frame.top(), frame.width(), TitleBar), Qt::AlignCenter,
                   dialog.windowTitle());
  painter.drawImage(place.topLeft(), dialog.grab().toImage());
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_window AT_START.png BACKGROUND_ON.png DURING_A_RUN.png\n");
    return 2;
  }
  QApplication application(argc, argv);
  {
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
  }

  // A run that has gone on for a second and is a little over a third through its first
  // pass, drawn as it reports that.
  auto now = std::chrono::steady_clock::time_point();
  qtx::ui::Form1Services services;
  services.Clock = [&now] { return now; };
  services.ShowModal = [](QMessageBox&) {};
  std::unique_ptr<qtx::ui::Form1> window;
  bool saved = false;
  services.RunTransform = [&](const qtx::TransformSettings&, qtx::RunHost& host) {
    host.SetTransformEnabled(false);
    host.SetExitEnabled(false);
    now += std::chrono::seconds(1);
    host.ReportProgress({1, 37, 100});
    QCoreApplication::processEvents();
    if (auto* dialog = window->findChild<QProgressDialog*>(QStringLiteral("ProgressDialog"))) {
      saved = Save(WithDialogOver(*window, *dialog), argv[3]);
    } else {
      std::fprintf(stderr, "render_window: the run showed no progress dialog\n");
    }
    host.SetTransformEnabled(true);
    host.SetExitEnabled(true);
    return qtx::RunOutcome::Completed;
  };
  window = std::make_unique<qtx::ui::Form1>(std::move(services));
  window->PutScanIntoBoxes(QStringLiteral("/home/lab/scans/Field1.QTX"));
  window->ShowCentred();
  window->activateWindow();
  QCoreApplication::processEvents();
  window->findChild<QAbstractButton*>(QStringLiteral("Command5"))->click();
  return saved ? 0 : 1;
}
