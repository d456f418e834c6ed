// The main of the test programs that need Qt: the application object that their tests
// need (with widgets where QTX_TEST_WIDGETS is defined), on the headless platform unless the
// caller has chosen one; ctest sets offscreen too, but the test list is read at build time
// without it.

#include <gtest/gtest.h>

#ifdef QTX_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef _WIN32
  // The headless platform on Windows reads its fonts from one folder; Windows' own, as the
  // programs would show them on the desktop.
  if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
    qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR") + "\\Fonts");
  }
#endif
  TestApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
