// The main window as the user first sees it and handles it: its controls, their places,
// colours, fonts and states, the background enabling rule, the tab order and the keys.

#include "form1.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <map>
#include <set>

#include "line_control.h"
#include "picture_button.h"
#include "window_harness.h"

namespace qtx::ui::testing {
namespace {

const QColor LightBlue(192, 192, 255);
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);

// The controls that Check1 switches on and off together. Both tests of the enabling rule read this
// list, so a control added to the group belongs here too.
const char* const BackgroundGroup[] = {"Option1", "Option2", "Label5",  "Label6",
                                       "Text5",   "Text4",   "Command2"};
// Label7 is not in the list because its text is red, not bold, and wrapped.
const char* const BoldLabels[] = {"Label1", "Label2", "Label3", "Label4", "Label5",
                                  "Label6", "Label8", "Label9", "Label10"};

// isEnabled gives the effective state, which is also false under a disabled parent. The names are
// the keys, so they must be unique within the window.
std::map<QString, bool> EnabledStates(QWidget& window) {
  std::map<QString, bool> states;
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->objectName().isEmpty()) states[control->objectName()] = control->isEnabled();
  }
  return states;
}

// Both maps must come from the same window: a name that was not there before makes at() throw.
std::set<QString> Changed(const std::map<QString, bool>& before,
                          const std::map<QString, bool>& after) {
  std::set<QString> changed;
  for (const auto& [name, enabled] : after) {
    if (before.at(name) != enabled) changed.insert(name);
  }
  return changed;
}

std::set<QString> BackgroundGroupNames() {
  return {std::begin(BackgroundGroup), std::end(BackgroundGroup)};
}

TEST(Form1, OpensWithTheDefaultPathsAndBackgroundRemovalOff) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  struct Expected {
    const char* name;
    const char* text;  // nullptr: a control without a text box
    bool enabled;
  };
  // The background controls and the temperature controls start disabled, and their boxes hold
  // their texts all the same.
  const Expected controls[] = {
      {"Text1", R"(C:\QUAV\MAGNET\Field1.QTX)", true},
      {"Text2", R"(C:\QUAV\MAGNET\Field1.QTF)", true},
      {"Text3", R"(C:\QUAV\MAGNET\Field1.QTT)", true},
      {"Text4", "0", false},
      {"Text5", R"(C:\QUAV\MAGNET\B_Field1.QTX)", false},
      {"Text6", "25", false},
      {"Check1", nullptr, true},
      {"Check2", nullptr, true},
      {"Check3", nullptr, false},
      {"Option1", nullptr, false},
      {"Option2", nullptr, false},
      {"Label5", nullptr, false},
      {"Label6", nullptr, false},
      {"Label9", nullptr, false},
      {"Label10", nullptr, false},
      {"Command1", nullptr, true},
      {"Command2", nullptr, false},
      {"Command3", nullptr, true},
      {"Command4", nullptr, true},
      {"Command5", nullptr, true},
      {"Command6", nullptr, true},
      {"Label1", nullptr, true},
      {"Label7", nullptr, true},
      {"Picture1", nullptr, true},
  };
  for (const Expected& control : controls) {
    SCOPED_TRACE(control.name);
    EXPECT_EQ(Find<QWidget>(window, control.name)->isEnabled(), control.enabled);
    if (control.text) {
      EXPECT_EQ(Find<QLineEdit>(window, control.name)->text(), control.text);
    }
  }
  for (const char* name : {"Check1", "Check2", "Check3", "Option1", "Option2"}) {
    EXPECT_FALSE(Find<QAbstractButton>(window, name)->isChecked()) << name;
  }
  // The path variables start equal to the four path boxes but are stored apart from them, so both
  // are checked.
  const Module1& paths = test.Form->SharedPaths();
  EXPECT_EQ(paths.SourcePath, R"(C:\QUAV\MAGNET\Field1.QTX)");
  EXPECT_EQ(paths.FieldMatrixPath, R"(C:\QUAV\MAGNET\Field1.QTF)");
  EXPECT_EQ(paths.TemperatureMatrixPath, R"(C:\QUAV\MAGNET\Field1.QTT)");
  EXPECT_EQ(paths.BackgroundPath, R"(C:\QUAV\MAGNET\B_Field1.QTX)");
  EXPECT_EQ(window.windowTitle(), "QTX Format to 2D Matrix - by Dravelon ");
}

TEST(Form1, IsAFixedWindowWithACloseBoxButNoMinimiseOrMaximiseBox) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  EXPECT_EQ(window.objectName(), "Form1");
  // Minimum and maximum are equal, which is what keeps the user from resizing the window.
  EXPECT_EQ(window.minimumSize(), QSize(408, 602));
  EXPECT_EQ(window.maximumSize(), QSize(408, 602));
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(Form1, ShowsCentredOnTheScreen) {
  WindowUnderTest test;
  test.Form->ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(test.Form.get()));
  // This compares centres without the frame, so it fits a platform that draws no title bar; a bar
  // of 20 pixels on a centred frame would move this centre by 10. A length of 1 allows for the
  // half pixel lost when an odd difference is halved.
  const QPoint offset =
      test.Form->geometry().center() - test.Form->screen()->availableGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 1);
}

// Geometry is relative to the parent, so the places hold only while the controls lie directly on
// the window or in a container at its origin. At 15 twips to the pixel, Text1 at y 120 stands at
// 1800 twips.
TEST(Form1, PlacesEveryControlWhereTheLayoutPutsIt) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  // Places in pixels of the layout, whose twips are 15 to the pixel.
  const std::pair<const char*, QRect> places[] = {
      {"Picture1", {8, 8, 401, 89}},    {"Label1", {8, 104, 329, 17}},
      {"Command1", {344, 112, 57, 33}}, {"Text1", {8, 120, 329, 19}},
      {"Label2", {8, 168, 337, 17}},    {"Command4", {344, 176, 57, 33}},
      {"Text2", {8, 184, 329, 19}},     {"Label3", {8, 216, 329, 17}},
      {"Command3", {344, 224, 57, 33}}, {"Text3", {8, 232, 329, 19}},
      {"Check1", {8, 280, 17, 17}},     {"Label4", {32, 280, 209, 17}},
      {"Option1", {32, 304, 17, 17}},   {"Label5", {56, 304, 121, 17}},
      {"Text4", {184, 304, 89, 19}},    {"Option2", {32, 328, 17, 17}},
      {"Label6", {56, 328, 273, 17}},   {"Command2", {344, 344, 57, 33}},
      {"Text5", {32, 352, 305, 19}},    {"Check2", {8, 400, 17, 17}},
      {"Label8", {32, 400, 361, 17}},   {"Check3", {8, 432, 17, 17}},
      {"Label9", {32, 432, 289, 17}},   {"Text6", {320, 432, 25, 19}},
      {"Label10", {352, 432, 49, 17}},  {"Command5", {328, 464, 73, 57}},
      {"Label7", {8, 472, 305, 113}},   {"Command6", {328, 536, 73, 57}},
  };
  for (const auto& [name, place] : places) {
    EXPECT_EQ(Find<QWidget>(window, name)->geometry(), place) << name;
  }
  // From and To keep the direction of a line: Line3 runs from right to left, so its From is the
  // right end.
  const std::tuple<const char*, QPoint, QPoint> lines[] = {
      {"Line1", {8, 160}, {400, 160}}, {"Line2", {8, 272}, {400, 272}},
      {"Line3", {400, 392}, {8, 392}}, {"Line4", {8, 424}, {400, 424}},
      {"Line5", {8, 456}, {400, 456}},
  };
  for (const auto& [name, from, to] : lines) {
    auto* line = Find<LineControl>(window, name);
    EXPECT_EQ(line->From(), from) << name;
    EXPECT_EQ(line->To(), to) << name;
    // Both ends count as part of the line, so a line from 8 to 400 needs a width of at least 393
    // pixels, not 392.
    EXPECT_TRUE(line->geometry().contains(from) && line->geometry().contains(to)) << name;
    EXPECT_EQ(line->geometry().height(), 1) << name;
  }
}

TEST(Form1, DrawsItsBackgroundsTextsAndLinesInTheLaidOutColours) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  // grab paints the window into an image without needing it on the screen. The points below index
  // image pixels, so they match window coordinates at a device pixel ratio of 1.
  const QImage picture = window.grab().toImage();
  const auto colourAt = [&](QPoint point) { return QColor(picture.pixel(point)); };

  EXPECT_EQ(colourAt({4, 300}), LightBlue) << "the window's own back colour";
  // Picture1 covers x 8 to 408 and y 8 to 96, and its banner is 393 by 81; the point lies inside
  // the first and outside the second.
  EXPECT_EQ(colourAt({405, 95}), LightBlue) << "Picture1 where its banner does not cover it";
  for (int x : {8, 200, 399}) EXPECT_EQ(colourAt({x, 160}), Blue) << "Line1 at " << x;
  for (const char* name : {"Line2", "Line3", "Line4", "Line5"}) {
    const QRect line = Find<QWidget>(window, name)->geometry();
    EXPECT_EQ(colourAt(line.center()), Blue) << name;
  }
  for (const char* name : BoldLabels) {
    const QPalette palette = Find<QWidget>(window, name)->palette();
    // Some of these labels are disabled at the start. Naming the Active group gets the colour
    // meant for enabled text, whatever state the label is in.
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::WindowText), Blue) << name;
    EXPECT_EQ(palette.color(QPalette::Window), LightBlue) << name;
  }
  EXPECT_EQ(
      Find<QWidget>(window, "Label7")->palette().color(QPalette::Active, QPalette::WindowText),
      Red);
  // The text colour equals the back colour here, so a caption of the button itself would not stand
  // out; Label5 is the separate control beside it.
  EXPECT_EQ(Find<QWidget>(window, "Option1")->palette().color(QPalette::WindowText), LightBlue);
  for (const char* name : {"Command1", "Command5", "Check1", "Option2"}) {
    const QPalette palette = Find<QWidget>(window, name)->palette();
    EXPECT_EQ(palette.color(QPalette::Window), LightBlue) << name;
  }
  EXPECT_EQ(Find<QWidget>(window, "Command5")->palette().color(QPalette::Button), LightBlue);
  EXPECT_NE(Find<QWidget>(window, "Text1")->palette().color(QPalette::Base), LightBlue)
      << "text boxes keep the toolkit's colours";
}

TEST(Form1, ShowsThePicturesAtTheirSizes) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  EXPECT_EQ(Find<QLabel>(window, "Picture1")->pixmap().size(), QSize(393, 81));
  for (const char* name : {"Command1", "Command2", "Command3", "Command4"}) {
    EXPECT_EQ(Find<PictureButton>(window, name)->PictureSize(), QSize(32, 32)) << name;
    EXPECT_TRUE(Find<PictureButton>(window, name)->text().isEmpty()) << name;
  }
  for (const char* name : {"Command5", "Command6"}) {
    EXPECT_EQ(Find<PictureButton>(window, name)->PictureSize(), QSize(30, 30)) << name;
  }
  // The ampersand makes the letter after it the access key, which gives Alt+T and Alt+E.
  EXPECT_EQ(Find<QAbstractButton>(window, "Command5")->text(), "&Transform");
  EXPECT_EQ(Find<QAbstractButton>(window, "Command6")->text(), "&Exit");
  EXPECT_TRUE(window.windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST(Form1, ShowsEveryCaptionWholeInItsBoxAtTheFontInUse) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  // The fonts measured below are those the system resolved the window's fonts to, which
  // the log names. On Windows they are its own faces, as the window was laid out for.
  for (const char* name : {"Label1", "Label7"}) {
    const QFont font = Find<QLabel>(window, name)->font();
    // QFontInfo tells the family really used, while the font itself may still name one that the
    // system does not have.
    const QString family = QFontInfo(font).family();
    const QString measured = QStringLiteral("%1 %2 pt%3")
                                 .arg(family)
                                 .arg(font.pointSizeF())
                                 .arg(font.bold() ? QStringLiteral(" bold") : QString());
    std::printf("%s is measured in %s\n", name, qPrintable(measured));
    // Puts the font into the test report as Label1Font or Label7Font, so that a caption found too
    // wide can be traced to the face it was measured in.
    RecordProperty(std::string(name) + "Font", measured.toStdString());
#ifdef _WIN32
    EXPECT_TRUE(QStringList({"MS Sans Serif", "Microsoft Sans Serif", "Tahoma"}).contains(family))
        << name << " is shown in " << measured.toStdString();
#endif
  }
  for (const char* name : BoldLabels) {
    auto* label = Find<QLabel>(window, name);
    SCOPED_TRACE(name);
    EXPECT_TRUE(label->font().bold());
    EXPECT_FALSE(label->font().italic() || label->font().underline() || label->font().strikeOut());
    // sizeHint is the space the text needs in the current font, so a hint wider than the label
    // means a caption that is cut off.
    EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
    EXPECT_LE(label->sizeHint().height(), label->height());
  }
  auto* help = Find<QLabel>(window, "Label7");
  EXPECT_FALSE(help->font().bold());
  EXPECT_TRUE(help->wordWrap());
  // The height of wrapped text depends on the width it is given, so it is asked for at the label's
  // real width of 305 and must stay within 113.
  EXPECT_LE(help->heightForWidth(help->width()), help->height()) << "Label7 wraps within its box";
  EXPECT_TRUE(help->text().contains(
      "check the \"Constant field value\" radio button and give the value.  Generaly,"));
  EXPECT_TRUE(help->text().endsWith("field units, e.t.c."));
  for (const char* name : {"Command5", "Command6"}) {
    auto* button = Find<PictureButton>(window, name);
    const QFontMetrics metrics(button->font());
    QString caption = button->text();
    // The ampersand is not drawn as a character and would make the caption measure too wide.
    caption.remove('&');
    EXPECT_LE(metrics.horizontalAdvance(caption), button->width() - 4) << name;
    // The picture and one line of text are counted one above the other: with 30 for the picture
    // and 57 - 4 = 53 for both, the font may be at most 23 pixels high.
    EXPECT_LE(button->PictureSize().height() + metrics.height(), button->height() - 4) << name;
  }
}

TEST(Form1, Check1EnablesAndDisablesExactlyTheBackgroundGroup) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  const auto atStart = EnabledStates(window);

  Click(window, "Check1");
  EXPECT_TRUE(Find<QCheckBox>(window, "Check1")->isChecked());
  // Comparing sets catches both a control of the group that did not follow and one outside it that
  // did.
  EXPECT_EQ(Changed(atStart, EnabledStates(window)), BackgroundGroupNames());

  Click(window, "Check1");
  EXPECT_EQ(EnabledStates(window), atStart);
}

TEST(Form1, Check1ClickFollowsEveryChangeOfItsStateAlsoWhenTheProgramSetsIt) {
  struct Case {
    const char* what;
    Qt::CheckState from;
    Qt::CheckState to;
    bool groupEnabledAfter;
  };
  const Case cases[] = {
      {"checked by the program", Qt::Unchecked, Qt::Checked, true},
      {"unchecked by the program", Qt::Checked, Qt::Unchecked, false},
      {"set to the state it has", Qt::Unchecked, Qt::Unchecked, false},
      {"grayed from checked changes nothing", Qt::Checked, Qt::PartiallyChecked, true},
      {"grayed from unchecked changes nothing", Qt::Unchecked, Qt::PartiallyChecked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowUnderTest test;
    auto* check1 = Find<QCheckBox>(test.Window(), "Check1");
    // The state is set by the program and not by a click, so the rule must hang on the change of
    // state. A row that starts checked has already enabled the group through this first call,
    // which is why graying it must leave the group enabled.
    check1->setCheckState(c.from);
    check1->setTristate(c.to == Qt::PartiallyChecked);
    check1->setCheckState(c.to);
    for (const char* name : BackgroundGroup) {
      EXPECT_EQ(Find<QWidget>(test.Window(), name)->isEnabled(), c.groupEnabledAfter) << name;
    }
  }
}

TEST(Form1, TheEnablingRuleKeepsTheOptionAndTheTexts) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  // Check1 comes first because Option1 and Text4 are disabled until it is on and would take no
  // input.
  ClickAll(window, {"Check1", "Option1"});
  Retype(window, "Text4", "2.5");
  Click(window, "Check1");

  auto* option1 = Find<QRadioButton>(window, "Option1");
  EXPECT_TRUE(option1->isChecked());
  EXPECT_FALSE(option1->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(window, "Text4")->text(), "2.5");

  Click(window, "Check1");
  EXPECT_TRUE(option1->isChecked());
  EXPECT_TRUE(option1->isEnabled());
}

TEST(Form1, SelectingOneOptionClearsTheOtherAndASelectedOneStays) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  auto* option1 = Find<QRadioButton>(window, "Option1");
  auto* option2 = Find<QRadioButton>(window, "Option2");
  ClickAll(window, {"Check1", "Option1", "Option2"});
  EXPECT_FALSE(option1->isChecked());
  EXPECT_TRUE(option2->isChecked());
  // A second click would clear a check box, but a radio button in its group must stay selected.
  Click(window, "Option2");
  EXPECT_TRUE(option2->isChecked());
}

TEST(Form1, LabelsReactToNoClick) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  // Check1 is clicked before Label5 and Label6, so that the options beside them are enabled and
  // could react if the labels passed clicks on.
  ClickAll(window, {"Label4", "Label8", "Check1", "Label5", "Label6"});
  EXPECT_TRUE(Find<QCheckBox>(window, "Check1")->isChecked()) << "only the box itself toggled";
  EXPECT_FALSE(Find<QCheckBox>(window, "Check2")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(window, "Option1")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(window, "Option2")->isChecked());
}

TEST(Form1, NothingTheUserDoesEnablesTheTemperatureGroup) {
  WindowUnderTest test;
  QWidget& window = test.Window();
  // The list presses the disabled controls themselves and then others that change states or start
  // a run, so a detour that enables the group would be found too.
  ClickAll(window, {"Check3", "Label9", "Text6", "Check1", "Check2", "Option1", "Command5"});
  for (const char* name : {"Check3", "Label9", "Text6", "Label10"}) {
    EXPECT_FALSE(Find<QWidget>(window, name)->isEnabled()) << name;
  }
  EXPECT_FALSE(Find<QCheckBox>(window, "Check3")->isChecked());
}

TEST(Form1, TabMovesThroughTheEnabledControlsInLayoutOrder) {
  struct Case {
    const char* what;
    std::vector<const char*> clicks;
    std::vector<QString> order;
  };
  // Disabled controls are passed over: with Check1 off, Tab goes from Check1 straight to Check2;
  // with it on, four stops lie between them. The options' one stop is the selected button, so
  // choosing Option2 moves that stop behind Text4.
  const Case cases[] = {
      {"at start",
       {},
       {"Text1", "Command1", "Text2", "Command3", "Text3", "Command4", "Command5", "Command6",
        "Check1", "Check2", "Text1"}},
      // The two options are one stop, as an exclusive group is; the arrow keys move
      // between them.
      {"with background removal on",
       {"Check1"},
       {"Text1", "Command1", "Text2", "Command3", "Text3", "Command4", "Command5", "Command6",
        "Check1", "Option1", "Text4", "Text5", "Command2", "Check2", "Text1"}},
      {"with the second option selected",
       {"Check1", "Option2"},
       {"Text1", "Command1", "Text2", "Command3", "Text3", "Command4", "Command5", "Command6",
        "Check1", "Text4", "Option2", "Text5", "Command2", "Check2", "Text1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowUnderTest test;
    QWidget& window = test.Window();
    ASSERT_TRUE(ShowActive(window));
    ClickAll(window, c.clicks);
    // The clicks may have moved the focus, so each walk is brought back to the first box.
    Find<QWidget>(window, "Text1")->setFocus();
    std::vector<QString> order;
    // The name is noted before Tab is pressed, so the first entry is the starting point and the
    // last, Text1 again, shows that the walk has come full circle: in the first case 11 entries
    // for 10 stops.
    for (std::size_t step = 0; step < c.order.size(); ++step) {
      QWidget* focused = QApplication::focusWidget();
      order.push_back(focused ? focused->objectName() : QString());
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(order, c.order);
  }
}

TEST(Form1, TheFirstPathBoxHasTheFocusWhenTheWindowOpens) {
  WindowUnderTest test;
  ASSERT_TRUE(ShowActive(test.Window()));
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "Text1");
}

TEST(Form1, AltTPressesTransform) {
  WindowUnderTest test;
  ASSERT_TRUE(ShowActive(test.Window()));
  QTest::keyClick(&test.Window(), Qt::Key_T, Qt::AltModifier);
  // An access key presses its button the way Qt animates it: the click follows shortly.
  EXPECT_TRUE(WaitFor([&] { return !test.Runs.Settings.empty(); }));
  EXPECT_EQ(test.Runs.Settings.size(), 1u);
}

// Exit ends the event loop that runs the program, so these run inside one, as the
// program does, and wait for it to end; a watchdog ends a loop that Exit failed to end.
int RunUntilTheWindowEndsIt(const std::function<void()>& userAction) {
  // A zero timer fires only once the loop runs, so the action cannot come before there is a loop
  // to end.
  QTimer::singleShot(0, userAction);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // The code 99 differs from the expected 0, so a loop stopped by the watchdog fails the check
  // instead of hanging the tests.
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(30000);
  return QApplication::exec();
}

TEST(Form1, ExitAltEAndTheCloseBoxEndTheProgramAtOnce) {
  const std::pair<const char*, std::function<void(QWidget&)>> ways[] = {
      {"Exit clicked", [](QWidget& window) { Click(window, "Command6"); }},
      {"Alt+E", [](QWidget& window) { QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier); }},
      {"close box", [](QWidget& window) { window.close(); }},
  };
  for (const auto& [what, endIt] : ways) {
    SCOPED_TRACE(what);
    WindowUnderTest test;
    ASSERT_TRUE(ShowActive(test.Window()));
    // endIt is a structured binding, which a lambda cannot capture by reference before C++20, so
    // the capture makes a copy of it.
    EXPECT_EQ(RunUntilTheWindowEndsIt([&, endIt = endIt] { endIt(test.Window()); }), 0);
    EXPECT_FALSE(test.Window().isVisible());
    EXPECT_TRUE(test.Log.Messages.empty()) << "no question to the user";
  }
}

}  // namespace
}  // namespace qtx::ui::testing
