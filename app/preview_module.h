#pragma once

// The module that draws the command line's previews. Drawing takes Qt, whose libraries cost
// a process some 10 MiB from the moment they are loaded, so the program holds only this
// interface; the drawing code behind it is a module of its own, loaded when a preview is
// asked for (preview_module_dlopen.cpp), or, where Qt is linked statically and costs
// nothing until it is used, linked into the program (preview_module_linked.cpp). The
// module itself is preview_module.cpp.
//
//   std::unique_ptr<PreviewModule> previews = StartPreviewModule();  // on the main thread
//   std::unique_ptr<ScanOutputs> preview = previews->MakePreview(settings, "Field1.png", {});

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli_batch.h"
#include "cli_command_line.h"
#include "transform_settings.h"

namespace qtx::cli {

// What the module offers. While it lives, the module's offscreen QGuiApplication lives,
// made on the thread that started the module, which must be the main thread and the one
// that finishes every preview; destroying it, on that thread too, ends that application.
class PreviewModule {
 public:
  virtual ~PreviewModule() = default;

  // The preview of one scan's run, drawn into `path` once the run has completed, as
  // preview::CliOutputs draws it, its colours spanning `range` (none: the picture's own
  // choice). May be called on any thread; its Finish, only on the one that started the
  // module.
  virtual std::unique_ptr<ScanOutputs> MakePreview(
      const TransformSettings& settings, const std::string& path,
      const std::optional<CommandLine::PreviewRange>& range) const = 0;
};

// The module cannot be had: what happened, in one line, naming where it was looked for.
class PreviewModuleUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the module, or takes the one linked in, and starts it on the calling thread.
// Throws PreviewModuleUnavailable when the module is missing or cannot be loaded.
std::unique_ptr<PreviewModule> StartPreviewModule();

}  // namespace qtx::cli

// The module's one entry, found by this name when it is loaded: starts the module on the
// calling thread and returns what it offers, for the caller to destroy.
extern "C" qtx::cli::PreviewModule* qtx2matrix_preview_module();
