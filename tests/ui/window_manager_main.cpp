#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <memory>

#include "x_desktop.h"

// Under LeakSanitizer: the system's D-Bus library, which Qt's X11 platform loads, keeps a
// buffer to the end of the process; that is none of the window's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

// The tests run on a desktop of their own, started here for each run of the program; only
// listing the tests starts none.
int main(int argc, char** argv) {
  bool listing = false;
  for (int index = 1; index < argc; ++index) {
    listing = listing || std::strncmp(argv[index], "--gtest_list_tests", 18) == 0;
  }
  using qtx::ui::testing::DesktopMissing;
  std::unique_ptr<qtx::ui::testing::XDesktop> desktop;
  if (listing) {
    DesktopMissing = "only listing the tests";
  } else {
    desktop = qtx::ui::testing::XDesktop::Start(DesktopMissing);
  }
  qputenv("QT_QPA_PLATFORM", desktop ? "xcb" : "offscreen");
  int result = 0;
  {
    // The application lets go of the display before the server ends.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
