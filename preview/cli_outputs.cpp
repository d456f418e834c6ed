#include "cli_outputs.h"

#include "axes_sidecar.h"
#include "failures.h"
#include "map_caption.h"
#include "map_picture.h"
#include "npy_sink.h"
#include "offscreen_gui.h"
#include "preview_sink.h"

namespace qtx::preview {

CliOutputs::CliOutputs(const TransformSettings& settings, WantedOutputs wanted)
    : settings_(settings), wanted_(std::move(wanted)) {
  if (!wanted_.PreviewPath.empty()) {
    preview_ = std::make_unique<PreviewSink>();
    preview_->SaveAs(wanted_.PreviewPath);
  }
  if (wanted_.Npy) {
    fieldNpy_ = std::make_unique<NpySink>(NpyPathOf(settings_.FieldMatrixPath));
    temperatureNpy_ = std::make_unique<NpySink>(NpyPathOf(settings_.TemperatureMatrixPath));
  }
  if (wanted_.Axes) {
    axes_ = std::make_unique<AxesSidecar>(AxesPathOf(settings_.FieldMatrixPath), settings_);
  }
}

CliOutputs::~CliOutputs() = default;

void CliOutputs::AddSinksTo(RunOptions& options) {
  if (preview_) options.FieldSinks.push_back(preview_.get());
  if (fieldNpy_) options.FieldSinks.push_back(fieldNpy_.get());
  if (temperatureNpy_) options.TemperatureSinks.push_back(temperatureNpy_.get());
  if (axes_) options.FieldSinks.push_back(axes_.get());
}

std::vector<std::string> CliOutputs::Finish(RunOutcome outcome) {
  std::vector<std::string> causes;
  if (outcome != RunOutcome::Completed) return causes;
  if (preview_) causes = SavePreview();
  if (axes_) {
    try {
      axes_->Write();
    } catch (const UnexpectedFailure& failure) {
      causes.push_back(failure.what());
    }
  }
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
