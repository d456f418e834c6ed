#pragma once

#include <string_view>
#include <variant>

#include "field_value.h"

namespace qtx {

// One of the five tests a source scan must pass: the value at a position must equal a
// text or a number literal.
struct SourceCheck {
  int Position;  // header position 1 to 26, or EndFlagPosition
  std::variant<std::string_view, double> Literal;
  std::string_view Message;
};

// Stands for the end flag, which has no header position.
inline constexpr int EndFlagPosition = 0;

// The check made on the source's value at a header position, if that position has one.
const SourceCheck* SourceCheckAt(int headerPosition);
// The check of the end flag.
const SourceCheck& EndFlagCheck();

// Throws a CheckFailure with the check's message unless the value passes.
void MakeSourceCheck(const SourceCheck& check, const FieldValue& value);

}  // namespace qtx
