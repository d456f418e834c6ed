#pragma once

#include <optional>

#include "field_value.h"
#include "transform_settings.h"

namespace qtx {

// The corrections of one pass: background removal (a constant or the background scan's
// values) and, in the second pass, normalisation by the highest field value. A value
// that no correction touches keeps its kind; every corrected value is a Number.
class FieldCorrection {
 public:
  FieldCorrection(const TransformSettings& settings, int passIndex, const FieldValue& highestField);

  // Corrects one record's field value in place and returns whether any correction applied
  // (the value is then a Number). `backgroundField` is the background record's field value
  // in BackgroundFile mode and is not looked at otherwise.
  bool CorrectField(FieldValue& field, const FieldValue* backgroundField);

  // Removes the same background from the scan's highest field value (footer value 2).
  FieldValue CorrectHighestField(const FieldValue& footerValue2,
                                 const FieldValue* backgroundFooterValue2);

 private:
  double Constant();
  double Divisor();

  const TransformSettings& settings_;
  const int passIndex_;
  const FieldValue& highestField_;
  // Each is taken as a number where it is first needed, so that a constant or divisor
  // that is no number fails the run there and not before; then it is kept for the pass.
  std::optional<double> constant_;
  std::optional<double> divisor_;
};

}  // namespace qtx
