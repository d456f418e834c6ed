#pragma once

#include <QWidget>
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
class QRadioButton;

namespace qtx::ui {

class LineControl;
class PictureButton;
struct BrowseRow;

// The title of every message box of the program.
inline constexpr char ApplicationTitle[] = "QTX Format to 2D Matrix";
inline constexpr char WindowCaption[] = "QTX Format to 2D Matrix - by Dravelon ";

using TransformRunner =
    std::function<qtx::RunOutcome(const qtx::TransformSettings&, qtx::RunHost&)>;
using ModalPresenter = std::function<void(QMessageBox&)>;

// What the window uses from outside itself, each defaulting to the real one when left
// empty: the run behind Transform, the file dialog of the browse buttons, and the showing of
// a message box that the window has made ready (its text, icon, title and button).
struct Form1Services {
  TransformRunner RunTransform;
  std::unique_ptr<CommonDialog> CommonDialog1;
  ModalPresenter ShowModal;
};

// The program's only window. It holds every input of a conversion; Transform hands them
// to the run with the window as its host, and the browse buttons choose the paths.
class Form1 final : public QWidget, public qtx::RunHost {
  Q_OBJECT

 public:
  explicit Form1(Form1Services services = {});
  ~Form1() override;

  const Module1& SharedPaths() const { return module1_; }

  // Shows the window in the middle of the screen that holds the mouse pointer.
  void ShowCentred();

  // The window as the run's host. It keeps no diagnostics, so the cause that the run
  // notes before each unexpected failure is let go, as the user's message names none.
  void ShowMessage(const std::string& text, qtx::MessageKind kind) override;
  void SetTransformEnabled(bool enabled) override;
  void SetExitEnabled(bool enabled) override;
  void SwitchBackgroundRemovalOff() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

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
  std::vector<QWidget*> BackgroundGroup() const;
  std::vector<QLabel*> Labels() const;

  TransformRunner runTransform_;
  std::unique_ptr<CommonDialog> CommonDialog1;
  ModalPresenter showModal_;
  Module1 module1_;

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
