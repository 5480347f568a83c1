// The value kinds of command arguments: what each accepts, and the wording of
// every refusal, found-value vocabulary included.
#include "commands_common/arg_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using nlohmann::json;

// These descriptions are the "found" half of the refusal messages tested further down, so a change
// in wording here changes those as well.
TEST(ArgReader, DescribesJsonValues) {
  struct Case {
    const char* name;
    json value;
    const char* expected;
  };
  // The values are parsed from text so that they get the type the JSON parser chooses: "72.0"
  // stays a floating point number although it is whole, and 18446744073709551615 is held as
  // unsigned. Numbers are printed from the parsed value, which is why 1e2 reads `100.0`. Strings
  // keep their quotes, with inner quotes escaped, and arrays and objects give their kind without
  // any content.
  const Case cases[] = {
      {"null", json::parse("null"), "null"},
      {"true", json::parse("true"), "boolean `true`"},
      {"false", json::parse("false"), "boolean `false`"},
      {"positive integer", json::parse("5"), "integer `5`"},
      {"negative integer", json::parse("-5"), "integer `-5`"},
      {"integer beyond int64", json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {"fraction", json::parse("1.5"), "floating point `1.5`"},
      {"whole number with a point", json::parse("72.0"), "floating point `72.0`"},
      {"exponent", json::parse("1e2"), "floating point `100.0`"},
      {"string", json::parse("\"abc\""), "string \"abc\""},
      {"string with a quote", json::parse(R"("a\"b")"), R"(string "a\"b")"},
      {"array", json::parse("[1]"), "sequence"},
      {"empty array", json::parse("[]"), "sequence"},
      {"object", json::parse("{}"), "map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands_common::describe_json_value(c.value), c.expected);
  }
}

// Runs a reader and gives "ok" or its failure text.
template <class T>
std::string outcome(base::Result<T> (*read)(const json&), const char* text) {
  // The text must be valid JSON, because the parser throws on anything else. "ok" says only that
  // the reader accepted the value, so the tests that use this helper check some of the resulting
  // values separately.
  auto r = read(json::parse(text));
  return r ? "ok" : r.error();
}

// Both readers get the same inputs, which shows where they differ: only in the range they accept
// and in the type name that ends the message.
TEST(ArgReader, IntegerKinds) {
  struct Case {
    const char* name;
    const char* input;
    std::string i32;
    std::string i64;
  };
  // An integer outside the range is an "invalid value", while anything that is not an integer is
  // an "invalid type". For example 2147483648 is one above the int32 maximum, so i32 refuses its
  // value and i64 takes it. 72.0 is refused by both as a type, even though it has no fraction.
  // 9223372036854775808 fits only an unsigned 64-bit number and must not turn negative on its way
  // to i64.
  const Case cases[] = {
      {"zero", "0", "ok", "ok"},
      {"negative zero is an integer", "-0", "ok", "ok"},
      {"int32 maximum", "2147483647", "ok", "ok"},
      {"int32 minimum", "-2147483648", "ok", "ok"},
      {"above int32", "2147483648", "invalid value: integer `2147483648`, expected i32", "ok"},
      {"below int32", "-2147483649", "invalid value: integer `-2147483649`, expected i32", "ok"},
      {"3000000000", "3000000000", "invalid value: integer `3000000000`, expected i32", "ok"},
      {"int64 maximum", "9223372036854775807", "invalid value: integer `9223372036854775807`, expected i32",
       "ok"},
      {"above int64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i32",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"whole number with a point", "72.0", "invalid type: floating point `72.0`, expected i32",
       "invalid type: floating point `72.0`, expected i64"},
      {"fraction", "1.5", "invalid type: floating point `1.5`, expected i32",
       "invalid type: floating point `1.5`, expected i64"},
      {"exponent", "1e2", "invalid type: floating point `100.0`, expected i32",
       "invalid type: floating point `100.0`, expected i64"},
      {"text holding digits", "\"12\"", "invalid type: string \"12\", expected i32",
       "invalid type: string \"12\", expected i64"},
      {"null", "null", "invalid type: null, expected i32", "invalid type: null, expected i64"},
      {"boolean", "true", "invalid type: boolean `true`, expected i32",
       "invalid type: boolean `true`, expected i64"},
      {"array", "[1]", "invalid type: sequence, expected i32", "invalid type: sequence, expected i64"},
      {"object", "{}", "invalid type: map, expected i32", "invalid type: map, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(commands_common::read_i32, c.input), c.i32);
    EXPECT_EQ(outcome(commands_common::read_i64, c.input), c.i64);
  }
  // The lowest int32 and a negative int64 are read back as values, to show that the sign and the
  // last bit survive the range check.
  EXPECT_EQ(*commands_common::read_i32(json::parse("-2147483648")), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(*commands_common::read_i64(json::parse("-1")), -1);
}

// Unlike the integer readers, this one takes both integers and floating point numbers, and it
// rounds where a single can't hold the value exactly.
TEST(ArgReader, FloatKind) {
  struct Case {
    const char* name;
    const char* input;
    float expected;
  };
  // Singles have 24 significant bits. 16777217 is 2^24 + 1, halfway between two singles, and goes
  // to the even one, 16777216. The largest unsigned 64-bit number, 2^64 - 1, rounds up to 2^64.
  const Case cases[] = {
      {"integer", "40", 40.0f},
      {"negative integer", "-3", -3.0f},
      {"fraction rounds to nearest single", "0.1", 0.1f},
      {"exponent", "2.5e1", 25.0f},
      {"large integer rounds", "16777217", 16777216.0f},
      {"huge unsigned", "18446744073709551615", 18446744073709551616.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = commands_common::read_f32(json::parse(c.input));
    ASSERT_TRUE(r.ok()) << r.error();
    // The comparison is exact on purpose: the result has to be the nearest single, and a tolerance
    // would hide a wrong rounding.
    EXPECT_EQ(*r, c.expected);
  }
  // Digits inside a string are not converted, and null does not stand for zero or NaN.
  EXPECT_EQ(outcome(commands_common::read_f32, "\"1\""), "invalid type: string \"1\", expected f32");
  EXPECT_EQ(outcome(commands_common::read_f32, "null"), "invalid type: null, expected f32");
}

TEST(ArgReader, TextBoolAndLists) {
  struct Case {
    const char* name;
    // Holds the outcome as text, computed while the table is built. The readers return different
    // types, so they can't share one function pointer column.
    std::string got;
    std::string expected;
  };
  // A list can fail in two ways. If the value is no array, the message expects "a sequence"; if an
  // element is wrong, the message is the one for that element alone, without its position. So
  // [1,2.5] reports only `2.5` and i32, and one bad element refuses the whole list. The u8 range
  // is 0 to 255, and 1.0 is refused as a type just as it is for the wider integers.
  const Case cases[] = {
      {"text", outcome(commands_common::read_string, "\"a\""), "ok"},
      {"number as text", outcome(commands_common::read_string, "1"),
       "invalid type: integer `1`, expected a string"},
      {"bool", outcome(commands_common::read_bool, "false"), "ok"},
      {"number as bool", outcome(commands_common::read_bool, "0"),
       "invalid type: integer `0`, expected a boolean"},
      {"i32 list", outcome(commands_common::read_i32_list, "[1,-2,3]"), "ok"},
      {"empty i32 list", outcome(commands_common::read_i32_list, "[]"), "ok"},
      {"i32 list as object", outcome(commands_common::read_i32_list, "{}"),
       "invalid type: map, expected a sequence"},
      {"i32 list as text", outcome(commands_common::read_i32_list, "\"1,2\""),
       "invalid type: string \"1,2\", expected a sequence"},
      {"i32 list with a fraction", outcome(commands_common::read_i32_list, "[1,2.5]"),
       "invalid type: floating point `2.5`, expected i32"},
      {"i32 list out of range", outcome(commands_common::read_i32_list, "[2147483648]"),
       "invalid value: integer `2147483648`, expected i32"},
      {"u8 list", outcome(commands_common::read_u8_list, "[0,255]"), "ok"},
      {"u8 above 255", outcome(commands_common::read_u8_list, "[300,0]"),
       "invalid value: integer `300`, expected u8"},
      {"u8 negative", outcome(commands_common::read_u8_list, "[-1]"),
       "invalid value: integer `-1`, expected u8"},
      {"u8 fraction", outcome(commands_common::read_u8_list, "[1.0]"),
       "invalid type: floating point `1.0`, expected u8"},
      {"u8 null", outcome(commands_common::read_u8_list, "[1,null]"), "invalid type: null, expected u8"},
      {"u8 list as text", outcome(commands_common::read_u8_list, "\"AAE=\""),
       "invalid type: string \"AAE=\", expected a sequence"},
      {"text list", outcome(commands_common::read_string_list, "[\"a\",\"b\"]"), "ok"},
      {"text list with a number", outcome(commands_common::read_string_list, "[\"a\",1]"),
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
  // The elements keep their order, and the ends of the u8 range come through unchanged.
  EXPECT_EQ(*commands_common::read_i32_list(json::parse("[1,-2,3]")), (std::vector<std::int32_t>{1, -2, 3}));
  EXPECT_EQ(*commands_common::read_u8_list(json::parse("[0,255]")), (std::vector<std::uint8_t>{0, 255}));
}

// Binding looks up one key in the argument object, hands its value to the given reader, and puts
// the argument and command names in front of the reader's message.
TEST(ArgReader, PlainArgumentBinding) {
  // Each entry serves one outcome: "id" is text where a number is wanted, "pcPointOffset" exceeds
  // the int32 maximum of 2147483647, and "idx" is valid. The key "hatFile" is left out for the
  // case of an absent argument.
  const json args = json::parse(R"({"id": "12", "idx": 3, "pcPointOffset": 3000000000})");
  struct Case {
    const char* name;
    std::string got;
    std::string expected;
  };
  // The command name is used for the message only, so one object can serve two commands. An absent
  // key never reaches the reader and has a text of its own, in which command and key appear a
  // second time.
  const Case cases[] = {
      {"missing key",
       commands_common::deserialize_argument("get_record", "hatFile", args, commands_common::read_string)
           .error(),
       "invalid args `hatFile` for command `get_record`: command get_record missing required key hatFile"},
      {"wrong type",
       commands_common::deserialize_argument("get_record", "id", args, commands_common::read_i32).error(),
       "invalid args `id` for command `get_record`: invalid type: string \"12\", expected i32"},
      {"out of range",
       commands_common::deserialize_argument("write_to_zev_hrv_cqi", "pcPointOffset", args,
                                             commands_common::read_i32)
           .error(),
       "invalid args `pcPointOffset` for command `write_to_zev_hrv_cqi`: invalid value: integer "
       "`3000000000`, expected i32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
  // On success the reader's value is passed on as it is, with no wrapping by the binding.
  const auto idx =
      commands_common::deserialize_argument("get_record", "idx", args, commands_common::read_i64);
  ASSERT_TRUE(idx.ok());
  EXPECT_EQ(*idx, 3);
}

}  // namespace
