#include "temperature_compensation.h"

#include <string>

namespace qtx {

std::optional<double> MagnetCoefficient(std::string_view material) {
  // Materials are named in any case, as their datasheets write them: NdFeB, SmCo.
  std::string name(material);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "ndfeb") return -0.12;
  if (name == "smco") return -0.035;
  if (name == "ferrite") return -0.2;
  return std::nullopt;
}

std::optional<double> ScanMeanTemperature::Mean() const {
  if (figures_.Numbers() == 0) return std::nullopt;
  return figures_.Mean();
}

FieldValue HighestFieldValue::Highest() const {
  return highest_ ? FieldValue::MakeNumber(*highest_) : FieldValue();
}

}  // namespace qtx
