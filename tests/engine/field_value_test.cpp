#include "field_value.h"

#include <gtest/gtest.h>

#include "failures.h"

namespace qtx {
namespace {

const FieldValue Empty = FieldValue::MakeEmpty();
FieldValue Number(double value) { return FieldValue::MakeNumber(value); }
FieldValue Text(std::string_view text) { return FieldValue::MakeText(text); }

TEST(Equality, TextLiteralNeedsTheSameTextExactly) {
  EXPECT_TRUE(EqualsTextLiteral(Text("QTX"), "QTX"));
  EXPECT_FALSE(EqualsTextLiteral(Text("qtx"), "QTX"));
  EXPECT_FALSE(EqualsTextLiteral(Text(" QTX"), "QTX"));
  EXPECT_FALSE(EqualsTextLiteral(Number(0), "0"));
  EXPECT_FALSE(EqualsTextLiteral(Empty, ""));
}

TEST(Equality, NumberLiteralNeedsANumberOfThatValue) {
  EXPECT_TRUE(EqualsNumberLiteral(Number(1.0), 1));
  EXPECT_FALSE(EqualsNumberLiteral(Number(1.0000001), 1));
  EXPECT_FALSE(EqualsNumberLiteral(Text("1"), 1));
  EXPECT_FALSE(EqualsNumberLiteral(Empty, 0));
}

TEST(Equality, SourceAgainstBackgroundValueNeedsTheSameKindAndValue) {
  EXPECT_TRUE(EqualsValue(Number(2), Number(2.0)));
  EXPECT_TRUE(EqualsValue(Text("mT"), Text("mT")));
  EXPECT_TRUE(EqualsValue(Empty, Empty));
  EXPECT_FALSE(EqualsValue(Text("mT"), Text("MT")));
  EXPECT_FALSE(EqualsValue(Number(2), Text("2")));
  EXPECT_FALSE(EqualsValue(Empty, Number(0)));
  EXPECT_FALSE(EqualsValue(Empty, Text("")));
}

TEST(Equality, SourceAgainstBackgroundTextAgreesWhereTheFieldsCanBeTheSame) {
  EXPECT_TRUE(EqualsText(Text("START"), "START"));
  EXPECT_FALSE(EqualsText(Text("START"), "start"));
  EXPECT_TRUE(EqualsText(Empty, ""));
  EXPECT_FALSE(EqualsText(Empty, "x"));
  EXPECT_TRUE(EqualsText(Number(12.5), "12.50"));
  EXPECT_FALSE(EqualsText(Number(12.5), "12.5 mT"));
}

struct NumberCase {
  FieldValue Value;
  std::optional<double> Number;
};

TEST(TakeAsNumber, TakesEachKindAsTheNumberItStandsFor) {
  const NumberCase cases[] = {
      {Number(-3.25), -3.25},      {Empty, 0.0},
      {Text("2.5"), 2.5},          {Text(" -1e2\t"), -100},
      {Text(""), std::nullopt},    {Text("2,5"), std::nullopt},
      {Text("abc"), std::nullopt}, {Text("1 2"), std::nullopt},
  };
  for (const NumberCase& entry : cases) {
    EXPECT_EQ(TakeAsNumber(entry.Value), entry.Number) << entry.Value.Text;
  }
  EXPECT_THROW(RequireNumber(Text("n/a"), "a value"), UnexpectedFailure);
}

}  // namespace
}  // namespace qtx
