// The strict number readers: what reads as a number and what does not.
#include "base/number_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Feeds tables of texts to the 32-bit, 64-bit and float readers and compares each result with an
// expected optional, where nullopt stands for a refusal. The two kinds of reader treat range
// differently: the integer readers refuse a value that does not fit, while parse_f32 turns one too
// large into infinity and one too small into zero. A caller of parse_f32 can therefore receive an
// infinite value, although the word "inf" itself is refused.
TEST(NumberParse, SignedWholeNumbers) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"plain", "512", 512},
      {"plus sign", "+7", 7},
      {"minus sign", "-7", -7},
      {"leading zeros", "007", 7},
      {"largest", "2147483647", 2147483647},
      {"smallest", "-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"one above largest", "2147483648", std::nullopt},
      {"one below smallest", "-2147483649", std::nullopt},
      {"many digits", "99999999999999999999999", std::nullopt},
      {"empty", "", std::nullopt},
      {"sign alone", "-", std::nullopt},
      {"two signs", "+-5", std::nullopt},
      {"leading space", " 5", std::nullopt},
      {"trailing space", "5 ", std::nullopt},
      {"decimal point", "5.0", std::nullopt},
      {"letters", "n/a", std::nullopt},
      {"underscore", "_", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so a refused number fails the row just as a wrong value does, and
    // an expected nullopt does not match a parsed 0.
    EXPECT_EQ(base::parse_i32(c.text), c.expected);
  }
}

TEST(NumberParse, SixtyFourBitNumbers) {
  // The digits 9223372036854775808 fit only with the minus sign, so a reader that parsed them as a
  // positive value and negated it afterwards would fail here. Without the sign the same digits are
  // refused below.
  EXPECT_EQ(base::parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(base::parse_i64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(base::parse_i64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(base::parse_i64("+3"), 3);

  struct Case {
    const char* name;
    const char* text;
    std::optional<std::uint64_t> expected;
  };
  // A minus sign is refused even before a zero, whose value would fit the type, while a plus sign
  // is accepted.
  const Case cases[] = {
      {"plain", "2", 2},
      {"plus sign", "+2", 2},
      {"largest", "18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"one above largest", "18446744073709551616", std::nullopt},
      {"minus sign", "-2", std::nullopt},
      {"minus zero", "-0", std::nullopt},
      {"empty", "", std::nullopt},
      {"space", "2 ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::parse_u64(c.text), c.expected);
  }
}

TEST(NumberParse, Decimals) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<float> expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The range rows differ in where they overflow: 1e39 is beyond a float (largest about 3.4e38)
  // but fits a double, while 1e400 fits neither. Both must end as infinity.
  const Case cases[] = {
      {"plain", "36.5", 36.5f},
      {"whole", "36", 36.0f},
      {"plus sign", "+36.5", 36.5f},
      {"minus sign", "-0.25", -0.25f},
      {"no integer digits", ".5", 0.5f},
      {"no fraction digits", "1.", 1.0f},
      {"exponent", "2e-3", 0.002f},
      {"upper-case exponent with sign", "1.5E+2", 150.0f},
      {"nearest float", "36.6", 36.6f},
      {"beyond the float range is infinity", "1e39", inf},
      {"negative beyond the range", "-1e39", -inf},
      {"far beyond double too", "1e400", inf},
      {"below the range is zero", "1e-50", 0.0f},
      {"many leading zeros below the range", "0.000000000000000000000000000000000000000000000000001", 0.0f},
      {"comma is no decimal point", "36,5", std::nullopt},
      {"point alone", ".", std::nullopt},
      {"exponent without digits", "1e", std::nullopt},
      {"infinity word", "inf", std::nullopt},
      {"nan word", "NaN", std::nullopt},
      {"hexadecimal", "0x10", std::nullopt},
      {"trailing space", "36.5 ", std::nullopt},
      {"empty", "", std::nullopt},
      {"letters", "abc", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = base::parse_f32(c.text);
    // Stops the test at the first row where only one side holds a value, so that neither optional
    // is dereferenced empty below.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      // Exact comparison is meant: "36.6" has to give the very float the literal 36.6f gives.
      EXPECT_EQ(*got, *c.expected);
    }
  }
  // A value just beyond the largest float still rounds to it, not to infinity.
  EXPECT_EQ(base::parse_f32("3.4028235e38"), std::numeric_limits<float>::max());
}

}  // namespace
