// The module that draws previews, linked into the program: where Qt is linked statically,
// it costs nothing until it is used, and the program is one file that needs no other.

#include "preview_module.h"

namespace qtx::cli {

std::unique_ptr<PreviewModule> StartPreviewModule() {
  return std::unique_ptr<PreviewModule>(qtx2matrix_preview_module());
}

}  // namespace qtx::cli
