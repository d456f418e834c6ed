#include "cli_outputs.h"

#include "map_caption.h"
#include "map_picture.h"
#include "offscreen_gui.h"
#include "preview_sink.h"

namespace qtx::preview {

CliOutputs::CliOutputs(const TransformSettings& settings, WantedOutputs wanted)
    : settings_(settings),
      wanted_(std::move(wanted)),
      files_(settings_, wanted_.Npy, wanted_.Axes) {
  if (!wanted_.PreviewPath.empty()) {
    preview_ = std::make_unique<PreviewSink>();
    preview_->SaveAs(wanted_.PreviewPath);
  }
}

CliOutputs::~CliOutputs() = default;

void CliOutputs::AddSinksTo(RunOptions& options) {
  if (preview_) options.FieldSinks.push_back(preview_.get());
  files_.AddSinksTo(options);
}

std::vector<std::string> CliOutputs::Finish(RunOutcome outcome) {
  std::vector<std::string> causes;
  if (outcome == RunOutcome::Completed && preview_) causes = SavePreview();
  for (auto& [output, cause] : files_.Finish(outcome)) causes.push_back(std::move(cause));
  return causes;
}

std::vector<std::string> CliOutputs::SavePreview() {
  const std::string& path = wanted_.PreviewPath;
  if (!preview_->Complete()) return {path + ": the run gave no complete field matrix to draw"};

  const MapPicture picture = [&] {
    // The map's values are let go once its cells are coloured, before the picture is drawn.
    const FieldMap map = preview_->TakeMap();
    return MakeMapPicture(map, preview_->Axes(),
                          CaptionOfRun(settings_, preview_->Shape().FieldUnits), wanted_.Range);
  }();
  // Qt and its fonts are started only now, so that what they take does not add to what the
  // run held.
  if (!gui_) gui_ = std::make_unique<OffscreenGui>();
  QImage drawn;
  try {
    drawn = DrawMapPicture(picture);
  } catch (const UnexpectedFailure& failure) {
    return {path + ": cannot draw the picture: " + failure.what()};
  }
  if (const std::optional<std::string> cause = SavePng(drawn, path)) return {*cause};
  return {};
}

}  // namespace qtx::preview
