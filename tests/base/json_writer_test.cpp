// The output JSON writer: number layout, escapes, sorted objects.
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using base::json::append_double;

TEST(JsonWriter, DoubleLayout) {
  struct Case {
    const char* name;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {"zero keeps a decimal point", 0.0, "0.0"},
      {"negative zero", -0.0, "-0.0"},
      {"whole value gets .0", 72.0, "72.0"},
      {"float 0.1 widened shows its exact double", static_cast<double>(0.1f), "0.10000000149011612"},
      {"minus one", -1.0, "-1.0"},
      {"fraction", 36.5, "36.5"},
      {"sixteen digits before the point stay plain", 1e15, "1000000000000000.0"},
      {"seventeen go to exponent form", 1e16, "1e16"},
      {"long mantissa with exponent", 1.2345678901234568e20, "1.2345678901234568e20"},
      {"small stays plain down to 1e-5", 1e-5, "0.00001"},
      {"below that exponent form", 1e-6, "1e-6"},
      {"small with digits", 2.5e-7, "2.5e-7"},
      {"plain small fraction", 0.001234, "0.001234"},
      {"nan is null", std::nan(""), "null"},
      {"infinity is null", std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_double(out, c.value);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  base::json::append_string(out, std::string("a\"b\\c\n\t\x01/\xc3\xa9", 11));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\t\\u0001/\xc3\xa9\"");
}

TEST(JsonWriter, NestedContainersAreCompact) {
  base::json::Writer w;
  const std::int32_t samples[] = {1, -2, 3};
  w.begin_object().key("a").value(1).key("b").begin_array().value("x").null().value(true).end_array();
  w.key("c").int_array(samples).key("d").begin_object().end_object().end_object();
  EXPECT_EQ(w.take(), R"({"a":1,"b":["x",null,true],"c":[1,-2,3],"d":{}})");
}

TEST(JsonWriter, SortedObjectOrdersKeysByBytes) {
  base::json::SortedObject o;
  o.set("idx", std::int64_t{3}).set("ECG", std::span<const std::int32_t>()).set("Comment", "hi");
  o.set("BPM_pc", 60).set("idx", std::int64_t{4}).set("temperature", 36.5f);
  EXPECT_EQ(o.str(), R"({"BPM_pc":60,"Comment":"hi","ECG":[],"idx":4,"temperature":36.5})");
}

}  // namespace
