#include "form1.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QProgressDialog>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <utility>

#include "busy_window.h"
#include "file_selection.h"
#include "line_control.h"
#include "matrix_paths.h"
#include "picture_button.h"
#include "run_messages.h"
#include "twips.h"
#include "window_fonts.h"
#include "window_placement.h"

// The images are built into this static library; a reference from its own code keeps the
// linker from dropping them. Q_INIT_RESOURCE must be used outside any namespace.
static void LoadWindowImages() { Q_INIT_RESOURCE(images); }

namespace qtx::ui {

namespace {

const QColor LightBlue(192, 192, 255);
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);
// Disabled captions take the grey of disabled text on Windows: the toolkit's own disabled
// text colour is too light to read on the light blue.
const QColor DisabledGrey(128, 128, 128);

constexpr QSize WindowSize(Pixels(6120), Pixels(9030));
// A caption stands this far inside a button's face at least, clear of its bevel.
constexpr int ButtonFaceMargin = 3;

constexpr char BannerPicture[] = ":/images/banner.png";
constexpr char BrowsePicture[] = ":/images/browse.png";
constexpr char TransformPicture[] = ":/images/transform.png";
constexpr char ExitPicture[] = ":/images/exit.png";
constexpr char WindowIcon[] = ":/images/qtx2matrix.png";

constexpr char HelpText[] =
    "If the region - where the mapping proccess took place - has a constant field, then "
    "check the \"Constant field value\" radio button and give the value.  Generaly, we "
    "perfom two scans. One with the magnet being supplied with current and one without "
    "current. The file without current is the background file and the other the source "
    "file. The program will give an output file that wont include background. The two "
    "files have to have exactly the same settings in dimensions, scanning step, field "
    "units, e.t.c.";

template <typename Control, typename... Arguments>
Control* Place(QWidget* window, const char* name, QRect place, Arguments&&... arguments) {
  auto* control = new Control(std::forward<Arguments>(arguments)..., window);
  control->setObjectName(QLatin1String(name));
  control->setGeometry(place);
  return control;
}

// Sets the colour of a control's text; a disabled control shows it in disabled grey unless
// it is to stay hidden in every state.
void SetTextColour(QWidget* control, const QColor& colour, const QColor& disabledColour) {
  QPalette palette = control->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
    palette.setColor(QPalette::Disabled, role, disabledColour);
  }
  control->setPalette(palette);
}

LineControl* PlaceLine(QWidget* window, const char* name, QPoint from, QPoint to,
                       const QColor& colour) {
  auto* line = new LineControl(from, to, colour, window);
  line->setObjectName(QLatin1String(name));
  return line;
}

QLabel* PlaceLabel(QWidget* window, const char* name, const char* text, QRect place,
                   const QColor& colour) {
  auto* label = Place<QLabel>(window, name, place, QString::fromLatin1(text));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetTextColour(label, colour, DisabledGrey);
  return label;
}

void SetBackColour(QWidget* control, const QColor& colour) {
  QPalette palette = control->palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::Button, colour);
  control->setPalette(palette);
}

// Paths go to the engine in the file system's own encoding of names, and come back in
// its texts the same way. On Windows the engine takes UTF-8, which it turns into the
// system's UTF-16 names, as no ANSI code page holds every name.
#ifdef _WIN32
std::string EnginePath(const QString& path) { return path.toStdString(); }
QString EngineText(const std::string& text) { return QString::fromStdString(text); }
#else
std::string EnginePath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString EngineText(const std::string& text) {
  return QFile::decodeName(QByteArray::fromStdString(text));
}
#endif

// Window managers cut a title that is wider than the title bar, and a message box is
// sized by its text alone. This is how wide a dialog must be for its title to show whole,
// in the bold face that title bars use, beside the window menu's icon and the buttons.
int WidthForTitle(const QWidget& dialog) {
  QFont font = dialog.font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(dialog.windowTitle()) + 8 * metrics.height();
}

void MakeWideEnoughForTitle(QMessageBox& box) {
  // The box fixes its own size from its layout whenever it is shown, so the width goes
  // into the layout, as a row of its own that holds nothing.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(WidthForTitle(box), 0, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
  }
}

// The local file that a drag carries, when it carries exactly one; empty otherwise.
QString DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

// The share of the whole run that is done: each pass counts for an equal part.
int PercentOfRun(const qtx::RunProgress& progress) {
  if (progress.TotalBytes == 0 || progress.Passes < 1) return 0;
  const auto passes = static_cast<std::uint64_t>(progress.Passes);
  const auto passesDone =
      static_cast<std::uint64_t>(std::clamp(progress.Pass - 1, 0, progress.Passes - 1));
  const std::uint64_t read = std::min(progress.BytesRead, progress.TotalBytes);
  return static_cast<int>((passesDone * progress.TotalBytes + read) * 100 /
                          (passes * progress.TotalBytes));
}

// The file name alone, whichever separator the typed path uses: a path typed as on
// Windows is shown by its last part on every system.
QString FileNameOf(const QString& path) {
  const qsizetype lastSeparator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return path.mid(lastSeparator + 1);
}

// What the progress dialog says: the scan and how far the run is, and in a run of two
// passes what the pass is for.
QString ProgressText(const QString& sourcePath, const qtx::RunProgress& progress) {
  QString text =
      QStringLiteral("Converting %1: %2 %").arg(FileNameOf(sourcePath)).arg(PercentOfRun(progress));
  if (progress.Passes == 2) {
    text += progress.Pass == 1 ? QStringLiteral("\nReading the scan for its highest field value")
                               : QStringLiteral("\nWriting the normalised matrices");
  }
  return text;
}

// How long the progress dialog waits, as it comes up, for the window system to expose it.
constexpr std::chrono::milliseconds FirstPaintWait(250);

}  // namespace

Form1::Form1(Form1Services services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      runTransform_(std::move(services.RunTransform)),
      CommonDialog1(std::move(services.CommonDialog1)),
      showModal_(std::move(services.ShowModal)),
      clock_(std::move(services.Clock)) {
  LoadWindowImages();
  if (!clock_) clock_ = std::chrono::steady_clock::now;
  if (!runTransform_) {
    runTransform_ = [clock = clock_](const qtx::TransformSettings& settings, qtx::RunHost& host) {
      qtx::RunOptions options;
      options.Progress.Clock = clock;
      return qtx::TransformRun(std::move(options)).Run(settings, host);
    };
  }
  if (!CommonDialog1) CommonDialog1 = std::make_unique<FileOpenDialog>(this);
  if (!showModal_) showModal_ = [](QMessageBox& box) { box.exec(); };

  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(WindowCaption));
  setWindowIcon(QIcon(QString::fromLatin1(WindowIcon)));
  setFixedSize(WindowSize);
  SetBackColour(this, LightBlue);
  setAutoFillBackground(true);
  setAcceptDrops(true);

  CreateControls();
  ApplyFonts();
  SetTabOrder();
  ConnectHandlers();
  Form_Load();
}

Form1::~Form1() = default;

void Form1::CreateControls() {
  Picture1 = Place<QLabel>(this, "Picture1", TwipsRect(120, 120, 6015, 1335));
  Picture1->setPixmap(QPixmap(QString::fromLatin1(BannerPicture)));
  Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // unscaled, from the top left
  Picture1->setAccessibleName(QString::fromLatin1(ApplicationTitle));

  Label1 = PlaceLabel(this, "Label1",
                      "*.QTX Source File to transform:", TwipsRect(120, 1560, 4935, 255), Blue);
  Command1 = Place<PictureButton>(this, "Command1", TwipsRect(5160, 1680, 855, 495),
                                  QString::fromLatin1(BrowsePicture), QString());
  Text1 = Place<QLineEdit>(this, "Text1", TwipsRect(120, 1800, 4935, 285));
  Line1 = PlaceLine(this, "Line1", TwipsPoint(120, 2400), TwipsPoint(6000, 2400), Blue);

  Label2 =
      PlaceLabel(this, "Label2",
                 "2D Matrix with Field Values File's name:", TwipsRect(120, 2520, 5055, 255), Blue);
  Command4 = Place<PictureButton>(this, "Command4", TwipsRect(5160, 2640, 855, 495),
                                  QString::fromLatin1(BrowsePicture), QString());
  Text2 = Place<QLineEdit>(this, "Text2", TwipsRect(120, 2760, 4935, 285));
  Label3 = PlaceLabel(this, "Label3", "2D Matrix with Temperature Values File's name:",
                      TwipsRect(120, 3240, 4935, 255), Blue);
  Command3 = Place<PictureButton>(this, "Command3", TwipsRect(5160, 3360, 855, 495),
                                  QString::fromLatin1(BrowsePicture), QString());
  Text3 = Place<QLineEdit>(this, "Text3", TwipsRect(120, 3480, 4935, 285));
  Line2 = PlaceLine(this, "Line2", TwipsPoint(120, 4080), TwipsPoint(6000, 4080), Blue);

  // The box is only as wide as its square, so the caption "Check1" stays out of sight;
  // the label beside it is what the user reads.
  Check1 =
      Place<QCheckBox>(this, "Check1", TwipsRect(120, 4200, 255, 255), QStringLiteral("Check1"));
  Label4 = PlaceLabel(this, "Label4", "Remove background magnetic field",
                      TwipsRect(480, 4200, 3135, 255), Blue);
  Option1 = Place<QRadioButton>(this, "Option1", TwipsRect(480, 4560, 255, 255),
                                QStringLiteral("Option1"));
  SetTextColour(Option1, LightBlue, LightBlue);
  Label5 =
      PlaceLabel(this, "Label5", "Constant field value:", TwipsRect(840, 4560, 1815, 255), Blue);
  Text4 = Place<QLineEdit>(this, "Text4", TwipsRect(2760, 4560, 1335, 285));
  Option2 = Place<QRadioButton>(this, "Option2", TwipsRect(480, 4920, 255, 255),
                                QStringLiteral("Option2"));
  Label6 = PlaceLabel(this, "Label6", "Name of the file with the background field data:",
                      TwipsRect(840, 4920, 4095, 255), Blue);
  Command2 = Place<PictureButton>(this, "Command2", TwipsRect(5160, 5160, 855, 495),
                                  QString::fromLatin1(BrowsePicture), QString());
  Text5 = Place<QLineEdit>(this, "Text5", TwipsRect(480, 5280, 4575, 285));
  Line3 = PlaceLine(this, "Line3", TwipsPoint(6000, 5880), TwipsPoint(120, 5880), Blue);

  // One exclusive group: selecting one option clears the other, and the user cannot clear
  // the selected one; only SwitchBackgroundRemovalOff clears both.
  options_ = new QButtonGroup(this);
  options_->setExclusive(true);
  options_->addButton(Option1);
  options_->addButton(Option2);

  Check2 =
      Place<QCheckBox>(this, "Check2", TwipsRect(120, 6000, 255, 255), QStringLiteral("Check2"));
  Label8 = PlaceLabel(this, "Label8", "Normalise Output field to the higher field Value",
                      TwipsRect(480, 6000, 5415, 255), Blue);
  Line4 = PlaceLine(this, "Line4", TwipsPoint(120, 6360), TwipsPoint(6000, 6360), Blue);

  Check3 =
      Place<QCheckBox>(this, "Check3", TwipsRect(120, 6480, 255, 255), QStringLiteral("Check3"));
  Label9 = PlaceLabel(this, "Label9", "Normalise Output field to a specific temperature:",
                      TwipsRect(480, 6480, 4335, 255), Blue);
  Text6 = Place<QLineEdit>(this, "Text6", TwipsRect(4800, 6480, 375, 285), QStringLiteral("25"));
  Label10 = PlaceLabel(this, "Label10", "Kelvin", TwipsRect(5280, 6480, 735, 255), Blue);
  Line5 = PlaceLine(this, "Line5", TwipsPoint(120, 6840), TwipsPoint(6000, 6840), Blue);
  // The temperature group stands in the window as laid out; nothing ever enables it.
  for (QWidget* control : {static_cast<QWidget*>(Check3), static_cast<QWidget*>(Label9),
                           static_cast<QWidget*>(Text6), static_cast<QWidget*>(Label10)}) {
    control->setEnabled(false);
  }

  Command5 =
      Place<PictureButton>(this, "Command5", TwipsRect(4920, 6960, 1095, 855),
                           QString::fromLatin1(TransformPicture), QStringLiteral("&Transform"));
  Label7 = PlaceLabel(this, "Label7", HelpText, TwipsRect(120, 7080, 4575, 1695), Red);
  Label7->setWordWrap(true);
  Command6 = Place<PictureButton>(this, "Command6", TwipsRect(4920, 8040, 1095, 855),
                                  QString::fromLatin1(ExitPicture), QStringLiteral("&Exit"));

  for (PictureButton* button : {Command1, Command2, Command3, Command4, Command5, Command6}) {
    SetBackColour(button, LightBlue);
  }

  // The browse buttons have no caption, so they say what they choose to a pointer that
  // rests on them and to assistive tools; the boxes are named by the labels beside them.
  const std::pair<PictureButton*, const char*> browseButtons[] = {
      {Command1, "Choose the source file"},
      {Command4, "Choose the field values matrix file"},
      {Command3, "Choose the temperature values matrix file"},
      {Command2, "Choose the background field file"},
  };
  for (const auto& [button, purpose] : browseButtons) {
    button->setToolTip(QString::fromLatin1(purpose));
    button->setAccessibleName(QString::fromLatin1(purpose));
  }
  const std::pair<QWidget*, QLabel*> namedBy[] = {
      {Text1, Label1},   {Text2, Label2},  {Text3, Label3},   {Check1, Label4},
      {Option1, Label5}, {Text4, Label5},  {Option2, Label6}, {Text5, Label6},
      {Check2, Label8},  {Check3, Label9}, {Text6, Label9},
  };
  for (const auto& [control, label] : namedBy) control->setAccessibleName(label->text());

  // A text box takes dropped text as it always does, but a dropped file is the window's.
  for (QLineEdit* box : {Text1, Text2, Text3, Text4, Text5, Text6}) box->installEventFilter(this);
}

void Form1::ApplyFonts() {
  // The fonts are chosen so that every caption shows whole in its box (see window_fonts.h);
  // the standard font is the window's, which every control takes unless it is bold.
  std::vector<TextInBox> boldCaptions;
  for (QLabel* label : Labels()) {
    if (label != Label7) boldCaptions.push_back({label->text(), label->size(), false});
  }
  std::vector<TextInBox> standardTexts = {{Label7->text(), Label7->size(), true}};
  for (PictureButton* button : {Command5, Command6}) {
    QString caption = button->text();
    caption.remove(u'&');
    const QSize captionBox(
        button->width() - 2 * ButtonFaceMargin,
        button->height() - button->PictureSize().height() - 2 * ButtonFaceMargin);
    standardTexts.push_back({caption, captionBox, false});
  }

  setFont(StandardFont(standardTexts));
  const QFont bold = BoldFont(boldCaptions);
  for (QLabel* label : Labels()) {
    if (label != Label7) label->setFont(bold);
  }
}

void Form1::SetTabOrder() {
  // The order of the layout; the picture and the labels take no focus and drop out.
  QWidget* const order[] = {Text1,    Command1, Text2,  Command3, Text3, Command4,
                            Command5, Command6, Check1, Option1,  Text4, Option2,
                            Text5,    Command2, Check2, Check3,   Text6};
  for (std::size_t index = 1; index < std::size(order); ++index) {
    setTabOrder(order[index - 1], order[index]);
  }
}

void Form1::ConnectHandlers() {
  // stateChanged rather than clicked: the Click of a check box comes on every change of
  // its state, also when the program sets it, and never when the state stays as it was.
  connect(Check1, &QCheckBox::stateChanged, this, [this] { Check1_Click(); });
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
  connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
  connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
  connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
  connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
}

void Form1::ShowCentred() {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  placementScreen_ = screen;
  PlaceFrame();
  show();
}

void Form1::PlaceFrame() {
  // move() places the frame, whose size is the window's own until a frame is known.
  if (placementScreen_) {
    move(FramePosition(frameGeometry().size(), placementScreen_->availableGeometry()));
  }
}

bool Form1::event(QEvent* event) {
  // A window manager adds its frame once the window is shown, and only then is the frame's
  // size known: each move until the first paint places the window again with the frame it
  // now has. Later moves are the user's.
  if (placementScreen_ && (event->type() == QEvent::Move || event->type() == QEvent::Paint)) {
    const QPoint wanted =
        FramePosition(frameGeometry().size(), placementScreen_->availableGeometry());
    if (event->type() == QEvent::Paint) placementScreen_ = nullptr;
    if (frameGeometry().topLeft() != wanted) move(wanted);
  }
  return QWidget::event(event);
}

void Form1::PutScanIntoBoxes(const QString& path) {
  // Left with the matrix boxes as they were, a first Transform would write over the
  // matrices of whatever scan they name, or fail where their default folder is missing.
  const qtx::MatrixPaths matrices = qtx::DefaultMatrixPaths(EnginePath(path));
  Text1->setText(path);
  Text2->setText(EngineText(matrices.FieldMatrixPath));
  Text3->setText(EngineText(matrices.TemperatureMatrixPath));
}

bool Form1::TakeDrop(QDropEvent& event) {
  const QString file = DraggedFile(event.mimeData());
  if (file.isEmpty()) return false;
  if (event.type() == QEvent::Drop) PutScanIntoBoxes(file);
  event.acceptProposedAction();
  return true;
}

void Form1::dragEnterEvent(QDragEnterEvent* event) { TakeDrop(*event); }

void Form1::dragMoveEvent(QDragMoveEvent* event) { TakeDrop(*event); }

void Form1::dropEvent(QDropEvent* event) { TakeDrop(*event); }

bool Form1::eventFilter(QObject* receiver, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return TakeDrop(*static_cast<QDropEvent*>(event));
    default:
      return QWidget::eventFilter(receiver, event);
  }
}

void Form1::Form_Load() {
  module1_.SourcePath = QString::fromLatin1(DefaultSourcePath);
  module1_.FieldMatrixPath = QString::fromLatin1(DefaultFieldMatrixPath);
  module1_.TemperatureMatrixPath = QString::fromLatin1(DefaultTemperatureMatrixPath);
  module1_.BackgroundPath = QString::fromLatin1(DefaultBackgroundPath);

  Text1->setText(module1_.SourcePath);
  Text2->setText(module1_.FieldMatrixPath);
  Text3->setText(module1_.TemperatureMatrixPath);
  Text4->setText(QStringLiteral("0"));
  Text5->setText(module1_.BackgroundPath);

  Check1->setCheckState(Qt::Unchecked);
  for (QWidget* control : BackgroundGroup()) control->setEnabled(false);
  Check2->setCheckState(Qt::Unchecked);

  // The first box of the tab order has the focus when the window opens.
  Text1->setFocus();
}

void Form1::Check1_Click() {
  switch (Check1->checkState()) {
    case Qt::Checked:
      for (QWidget* control : BackgroundGroup()) control->setEnabled(true);
      break;
    case Qt::Unchecked:
      for (QWidget* control : BackgroundGroup()) control->setEnabled(false);
      break;
    case Qt::PartiallyChecked:
      break;  // the grayed state, which neither a click nor the program brings
  }
}

void Form1::Command1_Click() { Browse(SourceFileRow, module1_.SourcePath, *Text1); }

void Form1::Command2_Click() { Browse(BackgroundFileRow, module1_.BackgroundPath, *Text5); }

void Form1::Command3_Click() {
  Browse(TemperatureMatrixRow, module1_.TemperatureMatrixPath, *Text3);
}

void Form1::Command4_Click() { Browse(FieldMatrixRow, module1_.FieldMatrixPath, *Text2); }

void Form1::Browse(const BrowseRow& row, QString& pathVariable, QLineEdit& pathBox) {
  ChoosePath(row, *CommonDialog1, pathVariable, pathBox,
             [this](const QString& text) { Warn(text); });
}

void Form1::Command5_Click() {
  module1_.SourcePath = Text1->text();
  module1_.FieldMatrixPath = Text2->text();
  module1_.TemperatureMatrixPath = Text3->text();
  module1_.BackgroundPath = Text5->text();

  qtx::TransformSettings settings;
  settings.SourcePath = EnginePath(module1_.SourcePath);
  settings.FieldMatrixPath = EnginePath(module1_.FieldMatrixPath);
  settings.TemperatureMatrixPath = EnginePath(module1_.TemperatureMatrixPath);
  settings.BackgroundPath = EnginePath(module1_.BackgroundPath);
  settings.BackgroundMode = qtx::BackgroundMode::None;
  if (Check1->checkState() == Qt::Checked && Option2->isChecked()) {
    settings.BackgroundMode = qtx::BackgroundMode::BackgroundFile;
  } else if (Check1->checkState() == Qt::Checked && Option1->isChecked()) {
    settings.BackgroundMode = qtx::BackgroundMode::ConstantValue;
  }
  settings.ConstantFieldText = Text4->text().toStdString();
  settings.NormaliseField = Check2->checkState() == Qt::Checked;

  runStart_ = clock_();
  cancelRequested_ = false;
  failureCause_.clear();
  busy_ = std::make_unique<BusyWindow>(*this);
  try {
    // The run reports its own outcome, so the one it returns is of no further use here.
    runTransform_(settings, *this);
  } catch (const std::exception&) {
    // The run passes on only a failure of the window's own part in it. The window must
    // not be left with Transform and Exit disabled, so it reports it as the run reports
    // its unexpected failures and takes both buttons back.
    Warn(QString::fromLatin1(qtx::UnexpectedFailureMessage));
    SetTransformEnabled(true);
    SetExitEnabled(true);
  }
  progressDialog_.reset();
  busy_.reset();
}

void Form1::Command6_Click() { close(); }

void Form1::changeEvent(QEvent* event) {
  // The window has no minimise box, but some window managers minimise any window all the
  // same (openbox offers it on every title bar); the window takes its place back at once.
  if (event->type() == QEvent::WindowStateChange && windowState().testFlag(Qt::WindowMinimized)) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
  }
  QWidget::changeEvent(event);
}

void Form1::closeEvent(QCloseEvent* event) {
  // Exit and the close box end the program at once: nothing to save, nothing to ask.
  event->accept();
  QCoreApplication::exit(0);
}

void Form1::ShowMessage(const std::string& text, qtx::MessageKind kind) {
  // Every message of a run ends it: the run's progress is over.
  progressDialog_.reset();
  const QMessageBox::Icon icon =
      kind == qtx::MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information;
  QMessageBox box(icon, QString::fromLatin1(ApplicationTitle), QString::fromStdString(text),
                  QMessageBox::Ok, this);
  box.setWindowModality(Qt::ApplicationModal);
  if (!failureCause_.empty()) box.setDetailedText(EngineText(failureCause_));
  failureCause_.clear();
  MakeWideEnoughForTitle(box);
  showModal_(box);
}

void Form1::NoteFailureCause(const std::string& cause) { failureCause_ = cause; }

bool Form1::ReportProgress(const qtx::RunProgress& progress) {
  const bool opening = !progressDialog_ && clock_() - runStart_ >= ProgressDialogDelay;
  if (opening) CreateProgressDialog();
  if (progressDialog_ && !cancelRequested_) {
    progressDialog_->setLabelText(ProgressText(module1_.SourcePath, progress));
    progressDialog_->setValue(PercentOfRun(progress));
  }
  if (opening) ShowProgressDialog();
  // The run leaves the window no other moment to paint, or the dialog to take its Cancel;
  // the busy window keeps every other input out.
  QCoreApplication::processEvents();
  return !cancelRequested_;
}

void Form1::CreateProgressDialog() {
  progressDialog_ = std::make_unique<QProgressDialog>(this);
  QProgressDialog& dialog = *progressDialog_;
  dialog.setObjectName(QStringLiteral("ProgressDialog"));
  auto* label = new QLabel(&dialog);
  label->setObjectName(QStringLiteral("ProgressText"));
  dialog.setLabel(label);
  dialog.setWindowTitle(QString::fromLatin1(ApplicationTitle));
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setRange(0, 100);
  // One dialog for both passes: it neither empties nor closes itself at 100 per cent.
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  dialog.setMinimumDuration(0);
  dialog.setMinimumWidth(WidthForTitle(dialog));
  // Its Cancel button, its close box and Escape all come here.
  connect(&dialog, &QProgressDialog::canceled, this, [this] { cancelRequested_ = true; });
}

void Form1::ShowProgressDialog() {
  // Shown with its first text already in place and painted before the run goes on: the run
  // gives the event loop a turn only at its next report, and a window is painted only once
  // the window system has exposed it, in its own time; until then it would stand there as
  // an empty frame. The wait is short and takes no input.
  QProgressDialog& dialog = *progressDialog_;
  dialog.show();
  const QWindow* frame = dialog.windowHandle();
  const QDeadlineTimer deadline(FirstPaintWait);
  while (frame && !frame->isExposed() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  }
  dialog.repaint();
}

void Form1::SetTransformEnabled(bool enabled) { Command5->setEnabled(enabled); }

void Form1::SetExitEnabled(bool enabled) { Command6->setEnabled(enabled); }

void Form1::SwitchBackgroundRemovalOff() {
  Check1->setCheckState(Qt::Unchecked);  // its Click follows only if it was checked
  // An exclusive group keeps one option selected; it lets go only while not exclusive.
  options_->setExclusive(false);
  Option1->setChecked(false);
  Option2->setChecked(false);
  options_->setExclusive(true);
}

void Form1::Warn(const QString& text) {
  ShowMessage(text.toStdString(), qtx::MessageKind::Warning);
}

std::vector<QWidget*> Form1::BackgroundGroup() const {
  return {Option1, Option2, Label5, Label6, Text5, Text4, Command2};
}

std::vector<QLabel*> Form1::Labels() const {
  return {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10};
}

}  // namespace qtx::ui
