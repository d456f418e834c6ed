#include "formats_module_loader.h"

#include "module_loader.h"

namespace qtx::cli {

#ifdef QTX_FORMATS_MODULE
std::unique_ptr<LibraryFormats> StartFormatsModule() {
  void* const entry =
      LoadModuleEntry("the module that writes NetCDF and TIFF maps", QTX_FORMATS_MODULE,
                      QTX_FORMATS_MODULE_INSTALLED, "qtx2matrix_formats_module");
  const auto start = reinterpret_cast<decltype(&qtx2matrix_formats_module)>(entry);
  return std::unique_ptr<LibraryFormats>(start());
}
#else
// The command line refuses these formats on such a build before it starts anything.
std::unique_ptr<LibraryFormats> StartFormatsModule() {
  throw ModuleUnavailable("this build has no module that writes NetCDF and TIFF maps");
}
#endif

}  // namespace qtx::cli
