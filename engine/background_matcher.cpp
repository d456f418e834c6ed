#include "background_matcher.h"

#include <string>
#include <string_view>

#include "failures.h"

namespace qtx {

namespace {

enum class Comparison {
  FormatTag,  // the literal QTX
  Version,    // the literal 1
  SameValue,  // the source's value, both read as values
  SameText,   // the source's value against the background read as text
};

struct HeaderComparison {
  int Position;
  Comparison Kind;
  std::string_view Message;
};

// Positions not listed are read to stay in step and not compared. The background's
// compression (position 6) is among them: the source's own check covers the scan that
// is converted, and no message exists for a compressed background.
constexpr HeaderComparison HeaderComparisons[] = {
    {ScanHeader::FormatTag, Comparison::FormatTag, "Background file is not a Magnetic Field file!"},
    {ScanHeader::Version, Comparison::Version, "Background file's version is higher than 1.0.0!"},
    {ScanHeader::XLength, Comparison::SameValue, "Background file has different X-length!"},
    {ScanHeader::YLength, Comparison::SameValue, "Background file has different Y-length!"},
    {ScanHeader::ZLength, Comparison::SameValue, "Background file has different Z-length!"},
    {ScanHeader::FieldUnits, Comparison::SameText, "Background file has different field Units!"},
    {ScanHeader::ScanStep, Comparison::SameValue, "Background file has different Scan Step!"},
    {ScanHeader::XStart, Comparison::SameValue, "Background file has different X-Start!"},
    {ScanHeader::YStart, Comparison::SameValue, "Background file has different Y-Start!"},
    {ScanHeader::ZStart, Comparison::SameValue, "Background file has different Z-Start!"},
    {ScanHeader::XEnd, Comparison::SameValue, "Background file has different X-End!"},
    {ScanHeader::YEnd, Comparison::SameValue, "Background file has different Y-End!"},
    {ScanHeader::ZEnd, Comparison::SameValue, "Background file has different Z-End!"},
    {ScanHeader::StartFlag, Comparison::SameText,
     "Background file has different Start Flag for the field data!"},
};

constexpr std::string_view EndFlagMessage =
    "Background file has different End Flag for the field data!";

const HeaderComparison* ComparisonAt(int position) {
  for (const HeaderComparison& comparison : HeaderComparisons) {
    if (comparison.Position == position) return &comparison;
  }
  return nullptr;
}

}  // namespace

void BackgroundMatcher::MatchHeaderField(int position, const FieldValue& sourceValue) {
  const HeaderComparison* const comparison = ComparisonAt(position);
  if (comparison == nullptr) {
    background_.ReadValue();
    return;
  }
  bool equal = false;
  if (comparison->Kind == Comparison::SameText) {
    equal = EqualsText(sourceValue, background_.ReadText());
  } else {
    const FieldValue backgroundValue = background_.ReadValue();
    switch (comparison->Kind) {
      case Comparison::FormatTag:
        equal = EqualsTextLiteral(backgroundValue, "QTX");
        break;
      case Comparison::Version:
        equal = EqualsNumberLiteral(backgroundValue, 1);
        break;
      case Comparison::SameValue:
      case Comparison::SameText:
        equal = EqualsValue(sourceValue, backgroundValue);
        break;
    }
  }
  if (!equal) throw CheckFailure(std::string(comparison->Message));
}

const FieldValue& BackgroundMatcher::NextRecordField() {
  background_.ReadRecord(record_);
  return record_.Field();
}

void BackgroundMatcher::MatchEndFlag(const FieldValue& sourceEndFlag) {
  if (!EqualsText(sourceEndFlag, background_.ReadText())) {
    throw CheckFailure(std::string(EndFlagMessage));
  }
}

FieldValue BackgroundMatcher::ReadFooterValue(int /*number*/) { return background_.ReadValue(); }

}  // namespace qtx
