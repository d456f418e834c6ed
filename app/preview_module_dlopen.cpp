// The module that draws previews as a shared object of its own, loaded when a preview is
// asked for, so that a conversion without one never loads Qt's libraries. It is looked for
// only where this program's own build or install put it, found from the program's own
// path: beside the program in a build folder, and once installed in the folder that
// QTX_PREVIEW_MODULE_INSTALLED names relative to the program's. No search path, environment
// variable or working folder has a say in which code is loaded.

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "preview_module.h"

#ifndef QTX_PREVIEW_MODULE
#error "QTX_PREVIEW_MODULE names the module's file"
#endif
#ifndef QTX_PREVIEW_MODULE_INSTALLED
#error "QTX_PREVIEW_MODULE_INSTALLED names the module's folder, relative to the program's"
#endif

namespace qtx::cli {

namespace {

constexpr char Unavailable[] = "the module that draws previews is missing or cannot be loaded";

// What the system's loader said of the last call that failed.
std::string LoaderError() {
  const char* const error = dlerror();
  return error != nullptr ? error : "the system's loader gives no cause";
}

std::vector<std::filesystem::path> PlacesOfTheModule() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw PreviewModuleUnavailable(
        std::string(Unavailable) +
        ": this program's own path cannot be read: /proc/self/exe: " + error.message());
  }
  const std::filesystem::path folder = self.parent_path();
  return {folder / QTX_PREVIEW_MODULE,
          (folder / QTX_PREVIEW_MODULE_INSTALLED / QTX_PREVIEW_MODULE).lexically_normal()};
}

}  // namespace

std::unique_ptr<PreviewModule> StartPreviewModule() {
  std::string lookedFor;
  std::string cause;
  for (const std::filesystem::path& place : PlacesOfTheModule()) {
    lookedFor += (lookedFor.empty() ? "" : ", then ") + place.string();
    // Never unloaded: Qt, which the module brings in, is not made to leave a process that
    // goes on, and tears itself down at exit as in a program linked with it.
    void* const module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr) {
      cause = LoaderError();
      // A module that is there but does not load is reported as it is, not passed over.
      std::error_code error;
      if (std::filesystem::exists(place, error)) break;
      continue;
    }
    void* const entry = dlsym(module, "qtx2matrix_preview_module");
    if (entry == nullptr) {
      cause = LoaderError();
      break;
    }
    const auto start = reinterpret_cast<decltype(&qtx2matrix_preview_module)>(entry);
    return std::unique_ptr<PreviewModule>(start());
  }
  throw PreviewModuleUnavailable(std::string(Unavailable) + " (looked for " + lookedFor +
                                 "): " + cause);
}

}  // namespace qtx::cli
