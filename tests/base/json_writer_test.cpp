// The output JSON writer: number layout (a table, and a property over a few
// hundred thousand values), escapes, sorted objects.
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

// Whether `text` is the documented layout of the finite `value`: "-" exactly
// for a negative sign; plain digits with a point and at least one digit after
// it (no trailing zero but a lone ".0", no leading zero but a lone "0.")
// for zero and for magnitudes in [1e-5, 1e16); otherwise one digit, an
// optional fraction without trailing zeros, "e" and the exponent without
// "+" or leading zeros. The significant digits are as few as the library's
// shortest form needs. Empty when it is, else what is wrong.
std::string layout_fault(double value, std::string_view text) {
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view body = text;
  if (std::signbit(value) != body.starts_with('-')) return "sign";
  if (body.starts_with('-')) body.remove_prefix(1);
  const double magnitude = std::fabs(value);
  std::string significant;
  if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    const std::size_t point = body.find('.');
    if (point == std::string_view::npos) return "plain form without a point";
    const std::string_view whole = body.substr(0, point);
    const std::string_view fraction = body.substr(point + 1);
    if (!digits(whole) || !digits(fraction)) return "plain form with other characters";
    if (whole.size() > 1 && whole.front() == '0') return "leading zero";
    if (fraction.size() > 1 && fraction.back() == '0') return "trailing zero";
    significant = std::string(whole) + std::string(fraction);
  } else {
    const std::size_t e = body.find('e');
    if (e == std::string_view::npos) return "exponent form without e";
    std::string_view mantissa = body.substr(0, e);
    std::string_view exponent = body.substr(e + 1);
    if (exponent.starts_with('-')) exponent.remove_prefix(1);
    if (!digits(exponent) || exponent.front() == '0') return "exponent with a sign or leading zero";
    if (mantissa.empty() || mantissa.front() < '1' || mantissa.front() > '9') return "mantissa's first digit";
    significant = mantissa.substr(0, 1);
    if (mantissa.size() > 1) {
      if (mantissa[1] != '.' || !digits(mantissa.substr(2)) || mantissa.back() == '0')
        return "mantissa's fraction";
      significant += mantissa.substr(2);
    }
  }
  significant.erase(0, std::min(significant.find_first_not_of('0'), significant.size()));
  while (significant.size() > 1 && significant.back() == '0') significant.pop_back();
  if (significant.empty()) significant = "0";
  // The library's shortest scientific form "d.ddde+XX" holds the digits.
  char sci[40];
  const auto printed = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
  std::string shortest;
  for (const char* p = sci; p < printed.ptr && *p != 'e'; ++p) {
    if (*p != '.') shortest.push_back(*p);
  }
  if (significant != shortest) return "digits " + significant + " instead of " + shortest;
  return {};
}

// Random bit patterns of doubles and of floats widened to double, between
// values of the longest and the shortest forms, all written into one text
// one after the other, so that whatever a call leaves behind meets the next
// call; then each is read back and checked. A fixed seed: every run checks
// the same values.
TEST(JsonWriter, EveryDoubleReadsBackInTheDocumentedLayout) {
  std::mt19937_64 random(20240317);
  constexpr std::size_t kValues = 400'000;
  std::vector<double> values;
  values.reserve(kValues);
  for (std::size_t i = 0; values.size() < kValues; ++i) {
    const std::uint64_t bits = random();
    switch (i % 4) {
      case 0:
        values.push_back(std::bit_cast<double>(bits));
        break;
      case 1:
        values.push_back(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits))));
        break;
      // Seventeen digits and a three-digit exponent: the longest texts.
      case 2:
        values.push_back(
            std::ldexp(1.0 + static_cast<double>(bits >> 12) / 0x1p52, static_cast<int>(bits % 2000) - 1000));
        break;
      // Short texts: small whole numbers and halves, signed.
      default:
        values.push_back(static_cast<double>(static_cast<std::int64_t>(bits % 2001) - 1000) / 2.0);
        break;
    }
  }
  std::string text;
  text.reserve(kValues * 26);
  for (const double v : values) {
    append_double(text, v);
    text.push_back(',');
  }

  std::size_t pos = 0;
  std::size_t faults = 0;
  for (const double v : values) {
    const std::size_t comma = text.find(',', pos);
    ASSERT_NE(comma, std::string::npos);
    const std::string_view written(text.data() + pos, comma - pos);
    pos = comma + 1;
    std::string fault;
    if (!std::isfinite(v)) {
      if (written != "null") fault = "not null";
    } else {
      double back = 0;
      const auto parsed = std::from_chars(written.data(), written.data() + written.size(), back);
      if (parsed.ec != std::errc() || parsed.ptr != written.data() + written.size()) {
        fault = "does not parse";
      } else if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(v)) {
        fault = "reads back as another value";
      } else {
        fault = layout_fault(v, written);
      }
    }
    if (!fault.empty() && ++faults <= 10) {
      ADD_FAILURE() << std::bit_cast<std::uint64_t>(v) << " written as " << written << ": " << fault;
    }
  }
  EXPECT_EQ(faults, 0u);
  EXPECT_EQ(pos, text.size());
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  base::json::append_string(out, std::string("a\"b\\c\n\t\x01/\xc3\xa9", 11));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\t\\u0001/\xc3\xa9\"");
}

// Whole values: a system text that is no UTF-8 still makes valid JSON, each
// invalid sequence one U+FFFD, while a text from the page passes as it is.
TEST(JsonWriter, WholeValues) {
  struct Case {
    const char* name;
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      {"a text", base::json::string_value("R\"1\n"), "\"R\\\"1\\n\""},
      {"an empty text", base::json::string_value(""), "\"\""},
      {"a whole number", base::json::int_value(-9007199254740993), "-9007199254740993"},
      {"a number", base::json::double_value(0.5), "0.5"},
      {"no number", base::json::double_value(std::nan("")), "null"},
      {"a file name in UTF-8", base::json::lossy_string_value("caf\xc3\xa9"), "\"caf\xc3\xa9\""},
      {"a Latin-1 file name", base::json::lossy_string_value("caf\xe9.HAT"), "\"caf\xef\xbf\xbd.HAT\""},
      {"a sequence cut short", base::json::lossy_string_value("\xe2\x82"), "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

// One character at a time, the plain form the writer must match wherever
// its runs of unescaped characters begin and end.
std::string escaped_one_by_one(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '\b')
      out += "\\b";
    else if (c == '\f')
      out += "\\f";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20)
      out += std::string("\\u00") + kHex[c >> 4] + kHex[c & 0xF];
    else
      out.push_back(static_cast<char>(c));
  }
  return out + "\"";
}

TEST(JsonWriter, StringEscapesAtEveryPlaceInARun) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  const std::string long_run(100000, 'x');
  const std::string cases[] = {
      "",
      "\"",
      "\"\"\\\\",
      "plain text only",
      "\"at the start",
      "at the end\n",
      "in\tthe\rmiddle\x1f",
      every_byte,
      long_run + "\"" + long_run + "\\" + long_run,
      R"({"ecg":[1,2,3],"comment":"a \"b\""})",
  };
  for (const auto& text : cases) {
    std::string out = "prefix,";
    base::json::append_string(out, text);
    EXPECT_EQ(out, "prefix," + escaped_one_by_one(text)) << text.substr(0, 40);
  }
}

TEST(JsonWriter, IntArraysOfAnyLengthAreJoinedByCommas) {
  for (std::size_t n : {0u, 1u, 2u, 1023u, 1024u, 1025u, 2048u, 5000u}) {
    std::vector<std::int32_t> values;
    std::string expected = R"({"k":[)";
    for (std::size_t i = 0; i < n; ++i) {
      // The widest values (and their signs) at every block edge as well.
      const std::int32_t v = i % 3 == 0   ? std::numeric_limits<std::int32_t>::min()
                             : i % 3 == 1 ? std::numeric_limits<std::int32_t>::max()
                                          : static_cast<std::int32_t>(i) - 700;
      values.push_back(v);
      expected += (i ? "," : "") + std::to_string(v);
    }
    expected += R"(],"after":true})";
    base::json::Writer w;
    w.begin_object().key("k").int_array(values).key("after").value(true).end_object();
    EXPECT_EQ(w.take(), expected) << n << " values";
  }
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
