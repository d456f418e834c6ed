// The module that draws the command line's previews: the picture of each scan's field
// matrix, drawn with Qt on its offscreen platform. Built as a module of its own where the
// program loads it, linked into the program elsewhere; either way the program reaches it
// only through qtx2matrix_preview_module.

#include "preview_module.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_outputs.h"
#include "offscreen_gui.h"

namespace {

using PreviewRange = qtx::cli::CommandLine::PreviewRange;

qtx::preview::WantedOutputs PreviewOnly(const std::string& path,
                                        const std::optional<PreviewRange>& range) {
  qtx::preview::WantedOutputs wanted;
  wanted.PreviewPath = path;
  if (range) {
    using Kind = PreviewRange::Kind;
    wanted.Range = {range->Asked == Kind::Symmetric ? qtx::preview::RangeKind::Symmetric
                    : range->Asked == Kind::Data    ? qtx::preview::RangeKind::Data
                                                    : qtx::preview::RangeKind::Typed,
                    range->Low, range->High};
  }
  return wanted;
}

// The preview of one scan's run.
class ScanPreview final : public qtx::cli::ScanOutputs {
 public:
  ScanPreview(const qtx::TransformSettings& settings, const std::string& path,
              const std::optional<PreviewRange>& range)
      : outputs_(settings, PreviewOnly(path, range)) {}

  void AddSinksTo(qtx::RunOptions& options) override { outputs_.AddSinksTo(options); }
  std::vector<qtx::cli::UnsavedOutput> Finish(qtx::RunOutcome outcome) override {
    std::vector<qtx::cli::UnsavedOutput> unsaved;
    for (std::string& cause : outputs_.Finish(outcome)) {
      unsaved.push_back({"preview", std::move(cause)});
    }
    return unsaved;
  }

 private:
  qtx::preview::CliOutputs outputs_;
};

// Drawing text needs Qt's application object, which is made with the module, on the main
// thread, before any scan is converted.
class QtPreviewModule final : public qtx::cli::PreviewModule {
 public:
  std::unique_ptr<qtx::cli::ScanOutputs> MakePreview(
      const qtx::TransformSettings& settings, const std::string& path,
      const std::optional<PreviewRange>& range) const override {
    return std::make_unique<ScanPreview>(settings, path, range);
  }

 private:
  qtx::preview::OffscreenGui gui_;
};

}  // namespace

extern "C" qtx::cli::PreviewModule* qtx2matrix_preview_module() { return new QtPreviewModule; }
