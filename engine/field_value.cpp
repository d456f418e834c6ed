#include "field_value.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "failures.h"

namespace qtx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Shaped for speed: nearly every number in a scan is a few digits with a period, which this
// reads in one pass without std::from_chars. When the digits, read as one whole number, are
// at most 2^53 and at most 19 of them, that whole number and the power of ten of the digits
// after the period are both exact doubles, and one division, which IEEE arithmetic rounds
// correctly, gives the double nearest the text: the same double std::from_chars gives.
// Nothing for any other text, which is left to ReadUnsignedNumber.
std::optional<double> ReadPlainDecimal(const char* p, const char* end) {
  static constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                           1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                           1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
  constexpr std::uint64_t LargestExact = std::uint64_t{1} << 53;
  constexpr std::size_t MostDigits = 19;  // so that the whole number cannot overflow

  const std::size_t length = static_cast<std::size_t>(end - p);
  if (length == 0 || length > MostDigits + 1) return std::nullopt;
  std::uint64_t whole = 0;
  const char* period = nullptr;
  for (const char* c = p; c != end; ++c) {
    if (IsDigit(*c)) {
      whole = whole * 10 + static_cast<std::uint64_t>(*c - '0');
    } else if (*c == '.' && period == nullptr) {
      period = c;
    } else {
      return std::nullopt;
    }
  }
  const std::size_t digits = length - (period != nullptr ? 1 : 0);
  if (digits == 0 || digits > MostDigits || whole > LargestExact) return std::nullopt;
  const std::size_t fractionDigits =
      period != nullptr ? static_cast<std::size_t>(end - period - 1) : 0;
  return static_cast<double>(whole) / PowersOfTen[fractionDigits];
}

// Any text of the number syntax, without its sign; std::from_chars converts it.
std::optional<double> ReadUnsignedNumber(const char* p, const char* const end) {
  const char* const start = p;
  // The decimal exponent of the leading digit, estimated from the digits, is what tells
  // an overflow from an underflow when std::from_chars reports the value out of range.
  long leadingExponent = 0;
  bool seenNonZero = false;
  std::size_t digits = 0;
  for (; p != end && IsDigit(*p); ++p, ++digits) {
    if (*p != '0') seenNonZero = true;
    if (seenNonZero) ++leadingExponent;
  }
  if (p != end && *p == '.') {
    for (++p; p != end && IsDigit(*p); ++p, ++digits) {
      if (seenNonZero) continue;
      if (*p == '0') {
        --leadingExponent;
      } else {
        seenNonZero = true;
      }
    }
  }
  if (digits == 0) return std::nullopt;

  long exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exponentNegative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      exponentNegative = *p == '-';
      ++p;
    }
    if (p == end || !IsDigit(*p)) return std::nullopt;
    for (; p != end && IsDigit(*p); ++p) {
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    if (exponentNegative) exponent = -exponent;
  }
  if (p != end) return std::nullopt;

  double value = 0.0;
  const auto [stop, error] = std::from_chars(start, end, value);
  if (error == std::errc::result_out_of_range) {
    if (leadingExponent + exponent > 0) return std::nullopt;
    value = 0.0;
  } else if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

bool EqualsTextLiteral(const FieldValue& value, std::string_view literal) {
  return value.Kind == ValueKind::Text && value.Text == literal;
}

bool EqualsNumberLiteral(const FieldValue& value, double literal) {
  return value.Kind == ValueKind::Number && value.Number == literal;
}

bool EqualsValue(const FieldValue& source, const FieldValue& background) {
  if (source.Kind != background.Kind) return false;
  switch (source.Kind) {
    case ValueKind::Empty:
      return true;
    case ValueKind::Number:
      return source.Number == background.Number;
    case ValueKind::Text:
      return source.Text == background.Text;
  }
  return false;
}

bool EqualsText(const FieldValue& source, std::string_view backgroundText) {
  switch (source.Kind) {
    case ValueKind::Text:
      return source.Text == backgroundText;
    case ValueKind::Empty:
      return backgroundText.empty();
    case ValueKind::Number: {
      const std::optional<double> number = ParseNumber(backgroundText);
      return number && *number == source.Number;
    }
  }
  return false;
}

std::optional<double> ParseNumber(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Both readings take the text after its sign, as std::from_chars takes no sign of its own.
  std::optional<double> value = ReadPlainDecimal(p, end);
  if (!value) value = ReadUnsignedNumber(p, end);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

std::optional<double> TakeAsNumber(const FieldValue& value) {
  switch (value.Kind) {
    case ValueKind::Number:
      return value.Number;
    case ValueKind::Empty:
      return 0.0;
    case ValueKind::Text:
      return ParseNumber(TrimBlanks(value.Text));
  }
  return std::nullopt;
}

double RequireNumber(const FieldValue& value, std::string_view what) {
  const std::optional<double> number = TakeAsNumber(value);
  if (!number) {
    // A cause names at most the start of an overlong text.
    throw UnexpectedFailure(std::string(what) + " is no number: \"" + value.Text.substr(0, 60) +
                            "\"");
  }
  return *number;
}

}  // namespace qtx
