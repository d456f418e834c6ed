#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qtx {

enum class ValueKind { Empty, Number, Text };

// One field of a scan file as read. Text is used only by the Text kind and Number
// only by the Number kind; the other member is left empty or zero.
struct FieldValue {
  ValueKind Kind = ValueKind::Empty;
  double Number = 0.0;
  std::string Text;

  static FieldValue MakeEmpty() { return {}; }
  static FieldValue MakeNumber(double number) { return {ValueKind::Number, number, {}}; }
  static FieldValue MakeText(std::string_view text) {
    return {ValueKind::Text, 0.0, std::string(text)};
  }

  void SetEmpty() {
    Kind = ValueKind::Empty;
    Number = 0.0;
    Text.clear();
  }
  void SetNumber(double number) {
    Kind = ValueKind::Number;
    Number = number;
    Text.clear();
  }
  void SetText(std::string_view text) {
    Kind = ValueKind::Text;
    Number = 0.0;
    Text.assign(text);
  }

  bool operator==(const FieldValue&) const = default;
};

// The equality rules of the scan checks.
// A value against a text literal such as "QTX": only a Text with exactly those characters.
bool EqualsTextLiteral(const FieldValue& value, std::string_view literal);
// A value against a number literal such as 1: only a Number of that value. An Empty, or a
// Text that spells the number ("1" in quotes), does not count as the number here.
bool EqualsNumberLiteral(const FieldValue& value, double literal);
// A source value against the background's value at the same position: same kind and same
// value. An Empty never equals a zero Number or an empty Text.
bool EqualsValue(const FieldValue& source, const FieldValue& background);
// A source value against a background field read as text. A Text must have exactly the
// same characters. So that two files with the same bytes at this position always agree,
// an Empty source equals an empty text, and a Number source equals a text that reads as
// the same number.
bool EqualsText(const FieldValue& source, std::string_view backgroundText);

// The number syntax of scan files: an optional sign, then digits with an optional period
// and further digits, or a period and digits; then an optional exponent (e or E, optional
// sign, digits). The whole text must match; no blanks, no thousands separators, no
// comma as decimal separator, no inf or nan. Read independently of the process locale.
// A number too large for a double (1e400) is refused, one too small for it (1e-400)
// counts as zero of its sign.
std::optional<double> ParseNumber(std::string_view text);

// A text read as ParseNumber reads it, and whether it is already the number's written form
// in a matrix (IsWrittenForm), both found in one pass over its characters.
struct ScannedNumber {
  bool IsNumber = false;
  bool WrittenForm = false;
  double Value = 0.0;
};
ScannedNumber ScanNumber(std::string_view text);

// The characters of a plain decimal (an optional sign, digits with at most one period) as
// they are met, for a scan that finds a number's end and reads it at once. Feed, then Finish.
class PlainDecimal {
 public:
  // Takes the characters from `p` on as long as they may belong to a plain decimal; returns
  // where it stopped.
  const char* Feed(const char* p, const char* end) {
    // Locals, which the compiler keeps in registers: members would be stored at every
    // character, since a character may alias them.
    bool negative = false;
    bool plus = false;
    if (p != end && (*p == '-' || *p == '+')) {
      negative = *p == '-';
      plus = !negative;
      ++p;
    }
    const char* const start = p;
    const char* period = nullptr;
    std::uint64_t whole = 0;
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit < 10) {
        whole = whole * 10 + digit;
      } else if (*p == '.' && period == nullptr) {
        period = p;
      } else {
        break;
      }
    }
    start_ = start;
    end_ = p;
    period_ = period;
    whole_ = whole;
    negative_ = negative;
    plus_ = plus;
    return p;
  }
  // The number and its written-form verdict when the characters fed were the whole text and
  // make a plain decimal that reads exactly by the short way; false for any other text,
  // which ScanNumber reads the long way.
  bool Finish(ScannedNumber& number) const;

 private:
  const char* start_ = nullptr;  // after the sign
  const char* end_ = nullptr;
  const char* period_ = nullptr;
  std::uint64_t whole_ = 0;  // the digits read as one whole number, the period left out
  bool negative_ = false;
  bool plus_ = false;
};

// A value taken as a number for arithmetic and grid counts: a Number as it is, an Empty
// as 0, a Text as the number it reads as, ignoring blanks and tabs around it. Nothing for
// a Text that reads as no number, the empty text included.
std::optional<double> TakeAsNumber(const FieldValue& value);

// As TakeAsNumber, but a value that is no number is an UnexpectedFailure; `what` names
// the value in the failure's cause.
double RequireNumber(const FieldValue& value, std::string_view what);

}  // namespace qtx
