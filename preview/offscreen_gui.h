#pragma once

#include <QtGlobal>
#include <memory>

class QGuiApplication;

namespace qtx::preview {

// Drawing text needs a QGuiApplication. A program without a window makes one with this,
// on the offscreen platform, which needs no display, for as long as the object lives; where
// the program has one already, this does nothing. Make it on the main thread. While it
// lives, Qt's own warnings are kept off standard error, which is the program's.
class OffscreenGui {
 public:
  OffscreenGui();
  ~OffscreenGui();
  OffscreenGui(const OffscreenGui&) = delete;
  OffscreenGui& operator=(const OffscreenGui&) = delete;

 private:
  int argc_ = 0;
  char* argv_[4] = {};
  std::unique_ptr<QGuiApplication> application_;
  QtMessageHandler previousHandler_ = nullptr;
};

}  // namespace qtx::preview
