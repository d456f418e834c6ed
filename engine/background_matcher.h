#pragma once

#include "field_reader.h"
#include "field_value.h"
#include "scan_layout.h"

namespace qtx {

// Reads the background scan in step with the source, one field after each source field,
// and stops the run with a CheckFailure at the first setting in which the two differ.
class BackgroundMatcher {
 public:
  explicit BackgroundMatcher(FieldReader& background) : background_(background) {}

  // Reads the background's header field at `position` (1 to 26) and compares it with the
  // source's value there, where that position is compared at all.
  void MatchHeaderField(int position, const FieldValue& sourceValue);
  // Reads the next background record and returns its field value, valid until the next call.
  const FieldValue& NextRecordField();
  void MatchEndFlag(const FieldValue& sourceEndFlag);
  // The background's reader, for a record step that reads the records past the matcher.
  FieldReader& Reader() { return background_; }
  // Where the background record read last began, as "PATH: line N".
  std::string WhereLastRecord() const { return background_.WhereLastField(); }
  // Reads the background's footer value `number` (1 or 2); only value 2 is used.
  FieldValue ReadFooterValue(int number);

 private:
  FieldReader& background_;
  ScanRecord record_;
};

}  // namespace qtx
