#include "matrix_output.h"

#include "failures.h"
#include "scan_layout.h"

namespace qtx {

std::uint64_t CountGridPoints(const FieldValue& start, const FieldValue& end,
                              const FieldValue& step, std::uint64_t limit) {
  const double first = RequireNumber(start, "a grid start");
  const double last = RequireNumber(end, "a grid end");
  const double increment = RequireNumber(step, "the scan step");

  std::uint64_t count = 0;
  double position = first;
  while (increment >= 0 ? position <= last : position >= last) {
    ++count;
    const double next = position + increment;
    if (next == position) {
      throw UnexpectedFailure("the scan step cannot move the grid position from its start to its end");
    }
    if (count >= limit) return limit;
    position = next;
  }
  return count;
}

void WriteMatrices(FieldReader& source, BackgroundMatcher* background,
                   FieldCorrection& correction, std::uint64_t xCount, std::uint64_t yCount,
                   MatrixWriter& fieldMatrix, MatrixWriter& temperatureMatrix) {
  // One record, reused, is all the step holds.
  ScanRecord record;
  RecordCharacters asRead;
  const auto processRecord = [&](bool lastInRow) {
    source.ReadRecord(record, asRead);
    const FieldValue* const backgroundField = background ? &background->NextRecordField() : nullptr;
    // A field value that no correction changed is written from the characters it was read
    // from where those are its written form; a temperature is never changed.
    const bool corrected = correction.CorrectField(record.Field(), backgroundField);
    const std::string_view fieldAsRead = corrected ? std::string_view() : asRead.Field;
    if (lastInRow) {
      fieldMatrix.WriteLastValue(record.Field(), fieldAsRead);
      temperatureMatrix.WriteLastValue(record.Temperature(), asRead.Temperature);
    } else {
      fieldMatrix.WriteValue(record.Field(), fieldAsRead);
      temperatureMatrix.WriteValue(record.Temperature(), asRead.Temperature);
    }
  };
  for (std::uint64_t row = 0; row < xCount; ++row) {
    for (std::uint64_t column = 1; column < yCount; ++column) processRecord(false);
    processRecord(true);
  }
}

}  // namespace qtx
