#include "scan_tail.h"

#include <cstring>
#include <string_view>

#include "failures.h"
#include "field_reader.h"
#include "system_file.h"

namespace qtx {

namespace {

// Footer values are short numbers; a tail this long holds them with room to spare, and a
// scan whose footer does not fit is converted the long way.
constexpr std::size_t TailBytes = 64 * 1024;
// An END inside the last footer texts could hide the end flag; a few candidates suffice.
constexpr int MostCandidates = 16;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::optional<ScanTail> ParseTailAt(std::string_view tail, std::size_t fieldStart) {
  FieldReader reader;
  reader.OpenMemory(tail.substr(fieldStart));
  ScanTail parsed;
  try {
    reader.ReadValue(parsed.EndFlag);
    if (!EqualsTextLiteral(parsed.EndFlag, "END")) return std::nullopt;
    for (FieldValue& value : parsed.Footer) reader.ReadValue(value);
  } catch (const UnexpectedFailure&) {
    return std::nullopt;
  }
  for (std::size_t i = fieldStart + reader.BytesConsumed(); i < tail.size(); ++i) {
    if (!IsBlank(tail[i]) && !IsLineEnd(tail[i])) return std::nullopt;
  }
  return parsed;
}

}  // namespace

bool IsExactlyTheSame(const FieldValue& first, const FieldValue& second) {
  return first.Kind == second.Kind && first.Text == second.Text &&
         std::memcmp(&first.Number, &second.Number, sizeof first.Number) == 0;
}

std::optional<ScanTail> ReadScanTail(const std::string& path) {
  std::string tail;
  std::uint64_t start = 0;
  try {
    SystemFile file;
    file.OpenForReading(path);
    const std::uint64_t size = file.Identity().Size;
    start = size > TailBytes ? size - TailBytes : 0;
    tail.resize(static_cast<std::size_t>(size - start));
    tail.resize(file.FillAt(start, tail.data(), tail.size()));
    file.Close();
  } catch (const UnexpectedFailure&) {
    return std::nullopt;
  }

  int candidates = 0;
  for (std::size_t at = tail.rfind("END"); at != std::string::npos && candidates < MostCandidates;
       at = at == 0 ? std::string::npos : tail.rfind("END", at - 1), ++candidates) {
    const std::size_t fieldStart = at > 0 && tail[at - 1] == '"' ? at - 1 : at;
    // A field begins after a separator and blanks, or at the start of the file.
    std::size_t before = fieldStart;
    while (before > 0 && IsBlank(tail[before - 1])) --before;
    const bool separated =
        before == 0 ? start == 0 : tail[before - 1] == ',' || IsLineEnd(tail[before - 1]);
    if (!separated) continue;
    if (std::optional<ScanTail> parsed = ParseTailAt(tail, fieldStart)) {
      parsed->EndFlagOffset = start + fieldStart;
      return parsed;
    }
  }
  return std::nullopt;
}

}  // namespace qtx
