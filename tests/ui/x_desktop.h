#pragma once

// A desktop of the tests' own: an X server (Xvfb) on a display that it finds free, with a
// window manager (openbox) managing it, so that the window meets a real window manager
// without touching the user's display.

#include <sys/types.h>

#include <memory>
#include <string>

namespace qtx::ui::testing {

class XDesktop {
 public:
  // Starts the server and the window manager and sets DISPLAY to the server's display.
  // Null, with the reason in `whyNot`, when a program that they need is missing or they
  // do not come up.
  static std::unique_ptr<XDesktop> Start(std::string& whyNot);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  const std::string& Display() const { return display_; }

 private:
  XDesktop() = default;

  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string display_;
};

// Why the tests under the window manager are skipped; empty while it runs.
extern std::string DesktopMissing;

}  // namespace qtx::ui::testing
