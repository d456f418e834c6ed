/*
 * Holds a fixed table of expected values and compares the values of a source scan with it. A
 * caller looks up the check for a header position, or takes the end flag's, and passes it with the
 * value read to MakeSourceCheck, which throws on a mismatch.
 */
#include "source_check.h"

#include <array>
#include <string>

#include "failures.h"
#include "scan_layout.h"

namespace qtx {

namespace {

using namespace std::string_view_literals;

// In the order in which a pass makes them.
const std::array<SourceCheck, 5> SourceChecks = {{
    {ScanHeader::FormatTag, "QTX"sv, "The source file is not a Magnetic Field file!"},
    {ScanHeader::Version, 1.0, "This file's version is higher than 1.0.0. I can't handle it!"},
    {ScanHeader::Compression, 0.0, "This file is compressed with an unknown algorithm!"},
    {ScanHeader::StartFlag, "START"sv, "I can't find where field data start in the file!"},
    {EndFlagPosition, "END"sv, "I can't find where field data stop in the file!"},
}};

}  // namespace

const SourceCheck* SourceCheckAt(int headerPosition) {
  for (const SourceCheck& check : SourceChecks) {
    // Position 0 gives nullptr although the table has an entry for it: the end flag is reached
    // through EndFlagCheck alone.
    if (check.Position == headerPosition && headerPosition != EndFlagPosition) return &check;
  }
  return nullptr;
}

// Relies on the end flag's entry staying last in the table.
const SourceCheck& EndFlagCheck() { return SourceChecks.back(); }

void MakeSourceCheck(const SourceCheck& check, const FieldValue& value) {
  const bool passed = std::visit(
      [&value](const auto& literal) {
        // The type held in the variant picks the comparison, so 1.0 is compared as a number and
        // "QTX" as text.
        if constexpr (std::is_same_v<std::decay_t<decltype(literal)>, double>) {
          return EqualsNumberLiteral(value, literal);
        } else {
          return EqualsTextLiteral(value, literal);
        }
      },
      check.Literal);
  if (!passed) throw CheckFailure(std::string(check.Message));
}

}  // namespace qtx
