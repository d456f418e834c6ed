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

std::vector<std::string> NpyAndAxesOutputs::Finish(RunOutcome outcome) {
  std::vector<std::string> causes;
  if (outcome != RunOutcome::Completed || !axes_) return causes;
  try {
    axes_->Write();
  } catch (const UnexpectedFailure& failure) {
    causes.push_back(failure.what());
  }
  return causes;
}

}  // namespace qtx
