// The shortcuts the record step takes for speed give exactly what the long way gives: plain
// decimals read as std::from_chars reads them, numbers copied as they were read only where
// std::to_chars would write the same characters, positions stepped over but still checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "failures.h"
#include "field_reader.h"
#include "field_value.h"
#include "matrix_writer.h"
#include "test_support.h"
#include "transform_run.h"

namespace qtx {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What std::from_chars gives for a text of the number syntax, with the sign taken first.
double FromChars(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  double value = 0.0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && stop == text.data() + text.size()) << text;
  return negative ? -value : value;
}

std::string ToChars(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A decimal of 1 to 24 digits with the period anywhere or nowhere, and a sign or none.
std::string RandomDecimal(std::mt19937_64& random) {
  const int digits = 1 + static_cast<int>(random() % 24);
  const int period = static_cast<int>(random() % (digits + 2));  // digits + 1: no period
  std::string text;
  if (random() % 3 == 0) text += random() % 2 ? '-' : '+';
  for (int i = 0; i < digits; ++i) {
    if (i == period) text += '.';
    // Zeros are common, so that leading and trailing zeros are tried often.
    text += random() % 3 == 0 ? '0' : static_cast<char>('0' + random() % 10);
  }
  if (period == digits) text += '.';
  return text;
}

TEST(ParseNumber, ReadsPlainDecimalsAsFromCharsDoes) {
  const std::string edges[] = {
      "0",
      "-0",
      "+0",
      "5.",
      ".5",
      "-.5",
      "0.1",
      "296.15",
      "-5.879971",
      "0.30000000000000004",
      "9007199254740992",           // 2^53, the largest whole number read by the short way
      "9007199254740993",           // 2^53 + 1, which is no double
      "9007199254740.993",          // the same digits with a period
      "1234567890123456789",        // 19 digits, the most read by the short way
      "12345678901234567890",       // 20 digits
      "0.0000000000000000000001",   // 22 digits after the period
      "0.00000000000000000000001",  // 23
      "1.7976931348623157",
      "4.9406564584124654",
      "123456.7890123"};
  for (const std::string& text : edges) {
    const std::optional<double> number = ParseNumber(text);
    ASSERT_TRUE(number) << text;
    EXPECT_TRUE(SameDouble(*number, FromChars(text))) << text;
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    const std::string text = RandomDecimal(random);
    const std::optional<double> number = ParseNumber(text);
    ASSERT_TRUE(number) << text;
    ASSERT_TRUE(SameDouble(*number, FromChars(text))) << text;
  }
}

// A record step reads a number while it finds the number's end: reading stops at the first
// byte that cannot belong to it, whatever follows, and gives what reading the number alone
// gives.
TEST(PlainDecimal, StopsAtTheFirstByteThatCannotBelongToIt) {
  std::mt19937_64 random(13);
  for (int i = 0; i < 200000; ++i) {
    std::string text = RandomDecimal(random);
    if (std::count(text.begin(), text.end(), '.') > 0 && random() % 2) text.pop_back();
    char stop;
    do {
      stop = static_cast<char>(random() % 256);
    } while ((stop >= '0' && stop <= '9') || stop == '.');
    std::string bytes = text + stop;
    for (int extra = static_cast<int>(random() % 12); extra > 0; --extra) {
      bytes += static_cast<char>(random() % 256);
    }
    PlainDecimal decimal;
    const char* const end = decimal.Feed(bytes.data(), bytes.data() + bytes.size());
    ASSERT_EQ(end - bytes.data(), static_cast<std::ptrdiff_t>(text.size())) << text;
    ScannedNumber fed;
    const ScannedNumber alone = ScanNumber(text);
    if (decimal.Finish(fed)) {
      ASSERT_TRUE(alone.IsNumber) << text;
      ASSERT_TRUE(SameDouble(fed.Value, alone.Value)) << text;
      ASSERT_EQ(fed.WrittenForm, alone.WrittenForm) << text;
    }
  }
}

struct WrittenFormCase {
  std::string Text;
  bool Written;
};

TEST(IsWrittenForm, KnowsTheShortestFormOfEveryKindOfText) {
  const WrittenFormCase cases[] = {
      {"296.15", true},
      {"-5.879971", true},
      {"0", true},
      {"-0", false},  // a zero is written without its sign
      {"7", true},
      {"1000", true},
      {"10000", true},
      {"0.001", true},
      {"0.00012", true},
      {"-0.0001234567", true},
      {"123456789012345", true},
      {"-0.000123456789012345", true},  // the longest taken: as long as 1.23456789012345e-04
      {"1.50", false},
      {"+1", false},
      {"1e3", false},
      {"1E3", false},
      {".5", false},
      {"5.", false},
      {"007", false},
      {"-00.5", false},
      {"0.0", false},
      {"-0.0", false},
      {"100000", false},
      {"0.0001", false},
      {"0.000012", false},
      {"1234567890123456", false},    // more digits than it can vouch for
      {"307762200305039000", false},  // written 307762200305038976
      {"", false},
      {"-", false},
      {"abc", false},
      {"1.2.3", false},
  };
  for (const WrittenFormCase& entry : cases) {
    EXPECT_EQ(IsWrittenForm(entry.Text), entry.Written) << entry.Text;
    if (entry.Written) {
      EXPECT_EQ(ToChars(*ParseNumber(entry.Text)), entry.Text);
    }
  }
}

TEST(IsWrittenForm, IsTrueOnlyWhereToCharsWritesTheSameCharacters) {
  std::mt19937_64 random(5);
  int recognised = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::string text = RandomDecimal(random);
    if (!IsWrittenForm(text)) continue;
    ++recognised;
    ASSERT_EQ(ToChars(*ParseNumber(text)), text);
  }
  EXPECT_GT(recognised, 1000);
}

TEST(IsWrittenForm, RecognisesTheNumbersAScannerWrites) {
  // Six or seven significant digits as %g writes them, as real scans hold them, and
  // temperatures with two decimals: what std::to_chars writes for these must be copied.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> magnitude(-4.0, 5.0);
  for (int i = 0; i < 100000; ++i) {
    const double value = (random() % 2 ? -1 : 1) * std::pow(10.0, magnitude(random));
    char text[32];
    const int digits = 6 + static_cast<int>(random() % 2);
    const auto end = std::to_chars(text, text + 32, value, std::chars_format::general, digits).ptr;
    const std::string scanned(text, end);
    const std::string written = ToChars(*ParseNumber(scanned));
    ASSERT_EQ(IsWrittenForm(written), written.find('e') == std::string::npos) << written;
  }
}

// Numbers spelled as scanners and people write them: in written form or not, with signs,
// exponents, leading and trailing zeros, blanks, and more digits than a double holds.
const std::string NumberSpellings[] = {"296.15",
                                       "1.50",
                                       "+2",
                                       "1e3",
                                       "0.0001",
                                       "100000",
                                       "-0",
                                       "007",
                                       " 12.5 ",
                                       "-.5",
                                       "2.5",
                                       "0.30000000000000004",
                                       "1234567890123456789",
                                       "12.5",
                                       "-1e-7",
                                       "123456789012345"};

std::string_view WithoutBlanks(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  text.remove_suffix(text.size() - (text.find_last_not_of(' ') + 1));
  return text;
}

TEST(MatrixWriter, WritesTheSameBytesWithOrWithoutTheCharactersRead) {
  TempDir dir;
  MatrixWriter copied;
  MatrixWriter formatted;
  copied.Open(dir.Path("copied.QTF"));
  formatted.Open(dir.Path("formatted.QTF"));
  for (const std::string& spelling : NumberSpellings) {
    const std::string_view text = WithoutBlanks(spelling);
    const FieldValue value = FieldValue::MakeNumber(*ParseNumber(text));
    copied.WriteValue(value, text);
    formatted.WriteValue(value);
  }
  copied.WriteLastValue(FieldValue::MakeText("1.5"), "1.5");  // no Number: written as Text
  formatted.WriteLastValue(FieldValue::MakeText("1.5"));
  copied.Close();
  formatted.Close();
  EXPECT_EQ(ReadFile(dir.Path("copied.QTF")), ReadFile(dir.Path("formatted.QTF")));
}

TEST(FieldReader, RecordCharactersAreThoseOfTheFileAcrossBufferBoundaries) {
  // More records than one read of the file holds, of varying length, so that some records
  // straddle the end of the buffer.
  std::mt19937_64 random(9);
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> expected;
  for (int i = 0; i < 150000; ++i) {
    const std::string field = std::to_string(static_cast<int>(random() % 2000000) - 1000000) + "." +
                              std::to_string(random() % 1000);
    const std::string temperature =
        random() % 10 == 0 ? "\"hot\"" : "296." + std::to_string(random() % 100);
    bytes += std::to_string(i) + "," + std::string(random() % 8, ' ') + "1,0," + field + "," +
             temperature + "\r\n";
    expected.emplace_back(field, temperature[0] == '"' ? "" : temperature);
  }
  TempDir dir;
  WriteFile(dir.Path("records.txt"), bytes);
  ASSERT_GT(bytes.size(), FieldReader::MaxFieldLength + (512u << 10));

  FieldReader reader;
  reader.Open(dir.Path("records.txt"));
  ScanRecord record;
  RecordCharacters characters;
  for (const auto& [field, temperature] : expected) {
    reader.ReadRecord(record, characters);
    ASSERT_EQ(characters.Field, field);
    ASSERT_EQ(characters.Temperature, temperature);
    ASSERT_TRUE(SameDouble(record.Field().Number, FromChars(field)));
  }
  reader.Close();
}

struct PositionCase {
  std::string Name;
  std::string Record;
  bool Readable;
};

void PrintTo(const PositionCase& entry, std::ostream* out) { *out << entry.Name; }

class RecordPositions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(RecordPositions, AreSteppedOverButStillMustBeFields) {
  FieldReader reader;
  reader.OpenMemory(GetParam().Record);
  if (!GetParam().Readable) {
    EXPECT_THROW(reader.ReadRecord(), UnexpectedFailure);
    return;
  }
  const ScanRecord record = reader.ReadRecord();
  EXPECT_EQ(record.Field(), FieldValue::MakeNumber(-2.5));
  EXPECT_EQ(record.Temperature(), FieldValue::MakeNumber(296.15));
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordPositions,
    ::testing::Values(PositionCase{"Numbers", "1,2,3,-2.5,296.15\r\n", true},
                      PositionCase{"TextAndEmpty", "a,\"b,c\",,-2.5,296.15\r\n", true},
                      PositionCase{"CharactersAfterAQuote", "1,\"2\"x,3,-2.5,296.15\r\n", false},
                      PositionCase{"UnterminatedQuote", "1,2,\"3,-2.5,296.15\r\n", false},
                      PositionCase{"CutShort", "1,2", false}),
    [](const auto& info) { return info.param.Name; });

// A scan whose field values and temperatures are spelled in many ways, each matrix value
// checked against std::to_chars of the value read: copying a value as it was read changes
// no byte, and a corrected value is never copied.

class RunWritesWhatToCharsWrites : public ::testing::TestWithParam<BackgroundMode> {};

TEST_P(RunWritesWhatToCharsWrites, ForEverySpellingOfANumber) {
  constexpr int Columns = 4;
  const int rows = static_cast<int>(std::size(NumberSpellings)) / Columns;
  testing::ScanBuilder scan = testing::ScanBuilder::Grid(rows, Columns);
  std::string expectedFields;
  std::string expectedTemperatures;
  for (std::size_t i = 0; i < std::size(NumberSpellings); ++i) {
    const std::string& field = NumberSpellings[i];
    const std::string& temperature = NumberSpellings[std::size(NumberSpellings) - 1 - i];
    scan.Records[i][3] = field;
    scan.Records[i][4] = temperature;
    double value = *ParseNumber(WithoutBlanks(field));
    if (GetParam() == BackgroundMode::ConstantValue) value -= 0.5;
    const std::string separator = (i + 1) % Columns == 0 ? "\r\n" : ",";
    expectedFields += testing::WrittenForm(value) + separator;
    expectedTemperatures +=
        testing::WrittenForm(*ParseNumber(WithoutBlanks(temperature))) + separator;
  }

  TempDir dir;
  TransformSettings settings;
  settings.SourcePath = dir.Path("scan.QTX");
  settings.FieldMatrixPath = dir.Path("scan.QTF");
  settings.TemperatureMatrixPath = dir.Path("scan.QTT");
  settings.BackgroundMode = GetParam();
  settings.ConstantFieldText = "0.5";
  WriteFile(settings.SourcePath, scan.Build());
  testing::RecordingHost host;
  ASSERT_EQ(TransformRun().Run(settings, host), RunOutcome::Completed);
  EXPECT_EQ(ReadFile(settings.FieldMatrixPath), expectedFields);
  EXPECT_EQ(ReadFile(settings.TemperatureMatrixPath), expectedTemperatures);
}

INSTANTIATE_TEST_SUITE_P(Modes, RunWritesWhatToCharsWrites,
                         ::testing::Values(BackgroundMode::None, BackgroundMode::ConstantValue),
                         [](const auto& info) {
                           return info.param == BackgroundMode::None ? "None" : "Constant";
                         });

}  // namespace
}  // namespace qtx
