// A program built without the code that draws previews (without Qt): it has no module to
// load or link.

#include "preview_module.h"

namespace qtx::cli {

std::unique_ptr<PreviewModule> StartPreviewModule() {
  throw PreviewModuleUnavailable(
      "this qtx2matrix-cli was built without the module that draws previews");
}

}  // namespace qtx::cli
