#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // The window is tested headless unless the caller has chosen a platform; ctest sets
  // offscreen too, but the test list is read at build time without it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef _WIN32
  // The headless platform on Windows reads its fonts from one folder; Windows' own, as the
  // window would show them on the desktop.
  if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
    qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR") + "\\Fonts");
  }
#endif
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
