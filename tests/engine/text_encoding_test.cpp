/*
 * Checks how raw bytes of uncertain encoding become UTF-8, and how the length of a leading UTF-8
 * character is measured. Each table row becomes a test of its own: an EncodingCase puts one raw
 * text through both UnitsAsUtf8 and MessageAsUtf8, and a SequenceCase puts one text through
 * Utf8SequenceLength. The rows share no state, so they may run in any order.
 */
#include "text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace qtx {
namespace {

// The text in what also ends the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct EncodingCase {
  const char* what;
  std::string raw;
  std::string units;    // UnitsAsUtf8: Latin-1 throughout unless UTF-8 throughout
  std::string message;  // MessageAsUtf8: Latin-1 only for the bytes that start no UTF-8
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.what; }

class Texts : public ::testing::TestWithParam<EncodingCase> {};

// The two rules part when only some bytes are UTF-8. For c2 b5 b5 the units rule takes all three
// bytes as Latin-1 and gives six, while the message rule keeps c2 b5 and converts the last b5,
// giving four.
TEST_P(Texts, BecomeUtf8ByTheirRule) {
  EXPECT_EQ(UnitsAsUtf8(GetParam().raw), GetParam().units);
  EXPECT_EQ(MessageAsUtf8(GetParam().raw), GetParam().message);
}

// Hex escapes are ended by a literal of their own where a hex digit follows ("\xb0" "C").
const EncodingCase Cases[] = {
    {"Empty", "", "", ""},
    {"Ascii", "mT", "mT", "mT"},
    {"AsciiWithANul", std::string("m\0T", 3), std::string("m\0T", 3), std::string("m\0T", 3)},
    {"Utf8Micro", "\xc2\xb5T", "\xc2\xb5T", "\xc2\xb5T"},
    {"Utf8OfFourBytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"Latin1Micro", "\xb5T", "\xc2\xb5T", "\xc2\xb5T"},
    {"Latin1Degree", "\xb0" "C", "\xc2\xb0" "C", "\xc2\xb0" "C"},
    {"Latin1ThatHoldsAUtf8Sequence", "\xc2\xb5\xb5", "\xc3\x82\xc2\xb5\xc2\xb5",
     "\xc2\xb5\xc2\xb5"},
    {"OverlongSlash", "\xc0\xaf", "\xc3\x80\xc2\xaf", "\xc3\x80\xc2\xaf"},
    {"Surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
    {"BeyondU10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80",
     "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
    {"EuroCutShort", "\xe2\x82", "\xc3\xa2\xc2\x82", "\xc3\xa2\xc2\x82"},
    {"Utf8PathBesideALatin1Value", "/d/\xc3\xa4.QTX: '\xb5'", "/d/\xc3\x83\xc2\xa4.QTX: '\xc2\xb5'",
     "/d/\xc3\xa4.QTX: '\xc2\xb5'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Texts, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.what); });

struct SequenceCase {
  const char* what;
  std::string text;
  // Zero means that the text does not begin with a complete, well-formed character.
  std::size_t length;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.what; }

class Sequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequences, AreAsLongAsTheirFirstCharacter) {
  EXPECT_EQ(Utf8SequenceLength(GetParam().text), GetParam().length);
}

const SequenceCase SequenceCases[] = {
    {"Empty", "", 0},
    {"Ascii", "mT", 1},
    {"TwoBytes", "\xc2\xb5T", 2},
    {"ThreeBytes", "\xe2\x82\xac", 3},
    {"FourBytes", "\xf0\x9f\x98\x80", 4},
    {"ALoneContinuationByte", "\xb5T", 0},
    {"Overlong", "\xe0\x80\xaf", 0},
    {"CutShort", "\xf0\x9f\x98", 0},
    {"Surrogate", "\xed\xbf\xbf", 0},
    {"BeyondU10FFFF", "\xf4\x90\x80\x80", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Sequences, ::testing::ValuesIn(SequenceCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qtx
