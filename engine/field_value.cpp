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

// Shaped for speed: nearly every number in a scan is a few digits with a period, which this
// reads in one pass without std::from_chars. When the digits, read as one whole number, are
// at most 2^53 and at most 19 of them, that whole number and the power of ten of the digits
// after the period are both exact doubles, and one division, which IEEE arithmetic rounds
// correctly, gives the double nearest the text: the same double std::from_chars gives.
//
// The written form is decided from the same characters. Two different decimals of at most
// 15 significant digits never read as the same double, so such digits are the shortest that
// read back as it, and the only ones of that length. std::to_chars then chooses fixed
// notation unless scientific is shorter, that is unless zeros stand for a power of ten:
// 1e+05 for 100000, 1e-04 for 0.0001. Every text of the written form is a plain decimal
// that the short way reads, so a text it does not read is never the written form.
bool PlainDecimal::Finish(ScannedNumber& number) const {
  static constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                           1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                           1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
  constexpr std::uint64_t LargestExact = std::uint64_t{1} << 53;
  constexpr std::size_t MostDigits = 19;  // so that the whole number cannot overflow
  constexpr std::size_t MostWrittenDigits = 15;

  const std::size_t length = static_cast<std::size_t>(end_ - start_);
  const std::size_t digits = length - (period_ != nullptr ? 1 : 0);
  if (length > MostDigits + 1 || digits == 0 || digits > MostDigits || whole_ > LargestExact) {
    return false;
  }
  const std::size_t fractionDigits =
      period_ != nullptr ? static_cast<std::size_t>(end_ - period_ - 1) : 0;
  const double magnitude = static_cast<double>(whole_) / PowersOfTen[fractionDigits];
  number.IsNumber = true;
  number.Value = negative_ ? -magnitude : magnitude;

  const auto scientificLength = [](std::size_t significantDigits) {
    return significantDigits + (significantDigits > 1 ? 1 : 0) + 4;  // 1.5e+05, 1e-04
  };
  const std::size_t period =
      period_ != nullptr ? static_cast<std::size_t>(period_ - start_) : length;
  const char first = *start_;
  bool written = false;
  if (plus_ || period == 0 || period == length - 1) {
    // +1 is written 1, ".5" is written "0.5", "5." is written "5".
    written = false;
  } else if (period_ != nullptr && first != '0') {
    // 296.15, the common case: never shorter as 2.9615e+02, and "1.50" is written "1.5".
    written = end_[-1] != '0' && digits <= MostWrittenDigits;
  } else if (first == '0' && length > 1 && period != 1) {
    written = false;  // "007" and "00.5" lose their leading zeros
  } else if (period_ != nullptr) {
    if (end_[-1] == '0') {
      written = false;
    } else {
      // 0.000123: the significant digits are those of the whole number, 123.
      std::size_t significantDigits = 1;
      for (std::uint64_t rest = whole_ / 10; rest != 0; rest /= 10) ++significantDigits;
      written =
          significantDigits <= MostWrittenDigits && length <= scientificLength(significantDigits);
    }
  } else if (negative_ && length == 1 && first == '0') {
    written = false;  // a zero is written without its sign
  } else if (length <= MostWrittenDigits) {
    // A whole number below 10^15: std::to_chars writes a larger one in full,
    // 307762200305038976 for the text 307762200305039000.
    std::size_t significantDigits = length;
    while (significantDigits > 1 && start_[significantDigits - 1] == '0') --significantDigits;
    written = length <= scientificLength(significantDigits);
  }
  number.WrittenForm = written;
  return true;
}

ScannedNumber ScanNumber(std::string_view text) {
  const char* const end = text.data() + text.size();
  PlainDecimal decimal;
  ScannedNumber number;
  if (decimal.Feed(text.data(), end) == end && decimal.Finish(number)) return number;

  const char* p = text.data();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // std::from_chars takes no sign of its own.
  if (const std::optional<double> value = ReadUnsignedNumber(p, end)) {
    number.IsNumber = true;
    number.Value = negative ? -*value : *value;
  }
  return number;
}

std::optional<double> ParseNumber(std::string_view text) {
  const ScannedNumber number = ScanNumber(text);
  if (!number.IsNumber) return std::nullopt;
  return number.Value;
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
