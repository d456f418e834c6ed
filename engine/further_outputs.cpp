#include "further_outputs.h"

#include "axes_sidecar.h"
#include "failures.h"
#include "npy_sink.h"

namespace qtx {

NpyAndAxesOutputs::NpyAndAxesOutputs(const TransformSettings& settings, bool npy, bool axes) {
  if (npy) {
    fieldNpy_ = std::make_unique<NpySink>(NpyPathOf(settings.FieldMatrixPath));
    temperatureNpy_ = std::make_unique<NpySink>(NpyPathOf(settings.TemperatureMatrixPath));
  }
  if (axes) axes_ = std::make_unique<AxesSidecar>(AxesPathOf(settings.FieldMatrixPath), settings);
}

NpyAndAxesOutputs::~NpyAndAxesOutputs() = default;

void NpyAndAxesOutputs::AddSinksTo(RunOptions& options) {
  if (fieldNpy_) options.FieldSinks.push_back(fieldNpy_.get());
  if (temperatureNpy_) options.TemperatureSinks.push_back(temperatureNpy_.get());
  if (axes_) options.FieldSinks.push_back(axes_.get());
}

std::vector<std::pair<std::string, std::string>> NpyAndAxesOutputs::Finish(RunOutcome outcome) {
  std::vector<std::pair<std::string, std::string>> unsaved;
  for (NpySink* npy : {fieldNpy_.get(), temperatureNpy_.get()}) {
    if (!npy) continue;
    if (outcome != RunOutcome::Completed) {
      npy->Discard();
      continue;
    }
    try {
      npy->Publish();
    } catch (const UnexpectedFailure& failure) {
      unsaved.emplace_back(".npy file", failure.what());
    }
  }
  if (outcome != RunOutcome::Completed || !axes_) return unsaved;
  try {
    axes_->Write();
  } catch (const UnexpectedFailure& failure) {
    unsaved.emplace_back("axes file", failure.what());
  }
  return unsaved;
}

}  // namespace qtx
