#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common_dialog.h"
#include "module1.h"
#include "transform_run.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QMimeData;
class QProgressDialog;
class QRadioButton;
class QScreen;

namespace qtx::ui {

class BusyWindow;
class LineControl;
class PictureButton;
struct BrowseRow;

// The title of every message box of the program.
inline constexpr char ApplicationTitle[] = "QTX Format to 2D Matrix";
inline constexpr char WindowCaption[] = "QTX Format to 2D Matrix - by Dravelon ";

using TransformRunner =
    std::function<qtx::RunOutcome(const qtx::TransformSettings&, qtx::RunHost&)>;
using ModalPresenter = std::function<void(QMessageBox&)>;
using RunClock = std::function<std::chrono::steady_clock::time_point()>;

// A run that has gone on this long shows its progress in a dialog over the window; a
// shorter one shows none, so that a quick run does not flash a dialog.
inline constexpr std::chrono::milliseconds ProgressDialogDelay(500);

// What the window uses from outside itself, each defaulting to the real one when left
// empty: the run behind Transform, the file dialog of the browse buttons, the showing of
// a message box that the window has made ready (its text, icon, title and button), and the
// clock by which a run's progress is timed (the default run is handed the same clock).
struct Form1Services {
  TransformRunner RunTransform;
  std::unique_ptr<CommonDialog> CommonDialog1;
  ModalPresenter ShowModal;
  RunClock Clock;
};

// The program's only window. It holds every input of a conversion; Transform hands them
// to the run with the window as its host, and the browse buttons choose the paths.
class Form1 final : public QWidget, public qtx::RunHost {
  Q_OBJECT

 public:
  explicit Form1(Form1Services services = {});
  ~Form1() override;

  const Module1& SharedPaths() const { return module1_; }

  // Shows the window in the middle of the screen that holds the mouse pointer, its frame
  // wholly on that screen (see FramePosition).
  void ShowCentred();

  // Takes a scan that comes from the desktop: named on the command line (as a file manager
  // does for Open With) or dropped on the window. It goes into the source box, and the
  // matrices that it converts into by default, beside it, into the matrix boxes, as if the
  // user had typed all three; the path variables wait for Transform as for typed paths.
  // Typing a source or choosing one with its browse button leaves the matrix boxes alone.
  void PutScanIntoBoxes(const QString& path);

  // The window as the run's host. The cause that the run notes before an unexpected
  // failure goes with the next message, as the details that its box shows on request.
  // While a run lasts the window is busy (BusyWindow); a run that goes on past
  // ProgressDialogDelay shows its progress in a modal dialog whose Cancel stops it.
  void ShowMessage(const std::string& text, qtx::MessageKind kind) override;
  void SetTransformEnabled(bool enabled) override;
  void SetExitEnabled(bool enabled) override;
  void SwitchBackgroundRemovalOff() override;
  void NoteFailureCause(const std::string& cause) override;
  bool ReportProgress(const qtx::RunProgress& progress) override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* receiver, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void ApplyFonts();
  void SetTabOrder();
  void ConnectHandlers();

  void Form_Load();
  void Check1_Click();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();
  void Command5_Click();
  void Command6_Click();

  void Browse(const BrowseRow& row, QString& pathVariable, QLineEdit& pathBox);
  void Warn(const QString& text);
  void CreateProgressDialog();
  void ShowProgressDialog();
  void PlaceFrame();
  bool TakeDrop(QDropEvent& event);
  std::vector<QWidget*> BackgroundGroup() const;
  std::vector<QLabel*> Labels() const;

  TransformRunner runTransform_;
  std::unique_ptr<CommonDialog> CommonDialog1;
  ModalPresenter showModal_;
  RunClock clock_;
  Module1 module1_;

  // The state of a run, from the press of Transform until the run has returned.
  std::unique_ptr<BusyWindow> busy_;
  std::chrono::steady_clock::time_point runStart_;
  std::unique_ptr<QProgressDialog> progressDialog_;
  bool cancelRequested_ = false;
  std::string failureCause_;

  // The screen that ShowCentred chose, while the window's frame is not yet known.
  QPointer<QScreen> placementScreen_;

  QLabel* Picture1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* Label10 = nullptr;
  QLineEdit* Text1 = nullptr;
  QLineEdit* Text2 = nullptr;
  QLineEdit* Text3 = nullptr;
  QLineEdit* Text4 = nullptr;
  QLineEdit* Text5 = nullptr;
  QLineEdit* Text6 = nullptr;
  QCheckBox* Check1 = nullptr;
  QCheckBox* Check2 = nullptr;
  QCheckBox* Check3 = nullptr;
  QRadioButton* Option1 = nullptr;
  QRadioButton* Option2 = nullptr;
  QButtonGroup* options_ = nullptr;
  PictureButton* Command1 = nullptr;
  PictureButton* Command2 = nullptr;
  PictureButton* Command3 = nullptr;
  PictureButton* Command4 = nullptr;
  PictureButton* Command5 = nullptr;
  PictureButton* Command6 = nullptr;
  LineControl* Line1 = nullptr;
  LineControl* Line2 = nullptr;
  LineControl* Line3 = nullptr;
  LineControl* Line4 = nullptr;
  LineControl* Line5 = nullptr;
};

}  // namespace qtx::ui
