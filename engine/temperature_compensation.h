#pragma once

// The change of a magnet's field with its temperature, taken out of each field value by
// its own point's temperature: B / (1 + alpha (T - Tref)), after the background is removed
// and before the map is normalised.

#include <optional>
#include <string_view>

#include "field_figures.h"
#include "field_value.h"
#include "matrix_sink.h"

namespace qtx {

struct TemperatureCompensation {
  double PercentPerKelvin = 0;  // alpha, as magnet makers give it
  double ReferenceTemperature = 0;

  // The field value `value` would have at the reference temperature; not finite where the
  // factor is zero, which the correction reports.
  double Compensate(double value, double temperature) const {
    return value / (1 + PercentPerKelvin / 100 * (temperature - ReferenceTemperature));
  }
};

// Typical coefficients of the magnet materials, in % per K: NdFeB -0.12, SmCo -0.035,
// ferrite -0.2. Nothing for another name.
std::optional<double> MagnetCoefficient(std::string_view material);

// What a pass of a compensating run learns as it writes: the mean of the temperatures, the
// reference when none is given (TemperatureFigures, as the report takes it, so that both
// give the same double), and the highest compensated field value, which a normalised map is
// divided by.
class ScanMeanTemperature final : public MatrixSink {
 public:
  void Begin(const MatrixShape&) override { figures_ = TemperatureFigures(); }
  void Value(const FieldValue& value, std::string_view) override {
    if (value.Kind == ValueKind::Number) {
      figures_.Add(value.Number);
    } else {
      figures_.AddNoNumber();
    }
  }
  void EndRow() override { figures_.EndRow(); }
  void Close() override {}
  // Nothing when no temperature was a number.
  std::optional<double> Mean() const;

 private:
  TemperatureFigures figures_;
};

class HighestFieldValue final : public MatrixSink {
 public:
  void Begin(const MatrixShape&) override { highest_.reset(); }
  void Value(const FieldValue& value, std::string_view) override {
    if (value.Kind == ValueKind::Number && (!highest_ || value.Number > *highest_)) {
      highest_ = value.Number;
    }
  }
  void EndRow() override {}
  void Close() override {}
  // The highest field value written, as a FieldValue: Empty when there was none.
  FieldValue Highest() const;

 private:
  std::optional<double> highest_;
};

}  // namespace qtx
