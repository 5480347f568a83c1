// The single-line JSON form of a RecordList: member order and names, number
// layout, escapes, and that the text is JSON that reads back to the values.
#include "record_file/record_list_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/json_writer.h"

namespace {

using record_file::record_list_to_json;

// Declaration order of the schema, written out independently of the codec.
const char* const kListMembers[] = {"Logger",        "Logger_ID",     "Sequence_ID", "Fs",
                                    "Records",       "UserAnnotated", "PcAnnotated", "Recorder",
                                    "TimeZoneLabel", "TimeZoneHours"};
const char* const kRecordMembers[] = {"ID",
                                      "Timestamp",
                                      "Temperature",
                                      "BPM_logger",
                                      "QI_logger",
                                      "ECG",
                                      "ECG_len",
                                      "BPM_pc",
                                      "QI_pc",
                                      "HRV_SDNN_pc",
                                      "HRV_RMSSD_pc",
                                      "BPM_human",
                                      "QI_human",
                                      "HRV_SDNN_human",
                                      "HRV_RMSSD_human",
                                      "R_locations_human",
                                      "R_locations_pc",
                                      "Lowpass",
                                      "Highpass",
                                      "Derivative",
                                      "Average",
                                      "Square",
                                      "HLT",
                                      "LLT",
                                      "Q_locations",
                                      "R_locations",
                                      "S_locations",
                                      "R_locations_pc_rejects",
                                      "Filter_path",
                                      "Filter_ID",
                                      "Filter_period",
                                      "Comment"};

enum class Kind { Int, Float, Text, Ints };
Kind record_kind(const std::string& name) {
  static const char* const floats[] = {"Temperature",    "HRV_SDNN_pc",     "HRV_RMSSD_pc",
                                       "HRV_SDNN_human", "HRV_RMSSD_human", "Filter_period"};
  static const char* const texts[] = {"Timestamp", "Filter_path", "Comment"};
  static const char* const lists[] = {
      "ECG",         "R_locations_human", "R_locations_pc", "Lowpass",
      "Highpass",    "Derivative",        "Average",        "Square",
      "Q_locations", "R_locations",       "S_locations",    "R_locations_pc_rejects"};
  for (const char* f : floats) {
    if (name == f) return Kind::Float;
  }
  for (const char* t : texts) {
    if (name == t) return Kind::Text;
  }
  for (const char* l : lists) {
    if (name == l) return Kind::Ints;
  }
  return Kind::Int;
}

std::string print(const record::RecordList& list) {
  auto r = record_list_to_json(list);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : std::string();
}

TEST(RecordListJson, EmptyListPrintsTenDefaultMembersInOrder) {
  EXPECT_EQ(print(record::RecordList{}),
            "{\"Logger\": \"\", \"Logger_ID\": 0, \"Sequence_ID\": 0, \"Fs\": 0, \"Records\": [], "
            "\"UserAnnotated\": 0, \"PcAnnotated\": 0, \"Recorder\": \"\", \"TimeZoneLabel\": \"\", "
            "\"TimeZoneHours\": 0.0}");
}

TEST(RecordListJson, DefaultRecordPrintsAllThirtyTwoMembersIdFirst) {
  record::RecordList list;
  list.Records.resize(2);
  std::string record = "{";
  for (std::size_t i = 0; i < std::size(kRecordMembers); ++i) {
    const std::string name = kRecordMembers[i];
    if (i) record += ", ";
    record += "\"" + name + "\": ";
    switch (record_kind(name)) {
      case Kind::Int:
        record += "0";
        break;
      case Kind::Float:
        record += "0.0";
        break;
      case Kind::Text:
        record += "\"\"";
        break;
      case Kind::Ints:
        record += "[]";
        break;
    }
  }
  record += "}";
  const std::string expected =
      "{\"Logger\": \"\", \"Logger_ID\": 0, \"Sequence_ID\": 0, \"Fs\": 0, \"Records\": [" + record + ", " +
      record +
      "], \"UserAnnotated\": 0, \"PcAnnotated\": 0, \"Recorder\": \"\", "
      "\"TimeZoneLabel\": \"\", \"TimeZoneHours\": 0.0}";
  EXPECT_EQ(print(list), expected);
}

TEST(RecordListJson, FloatLayout) {
  struct Case {
    const char* name;
    float value;
    const char* expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"zero", 0.0f, "0.0"},
      {"negative zero", -0.0f, "-0.0"},
      {"minus one", -1.0f, "-1.0"},
      {"shortest single digits, not the widened double", 36.6f, "36.6"},
      {"tenth", 0.1f, "0.1"},
      {"half", 0.5f, "0.5"},
      {"two fraction digits", 5.75f, "5.75"},
      {"whole value", 120.0f, "120.0"},
      {"2^24", 16777216.0f, "16777216.0"},
      {"nine significant digits", 123456.79f, "123456.79"},
      {"1e15 still plain", 1e15f, "1000000000000000.0"},
      {"1e16 goes to exponent form", 1e16f, "1e16"},
      {"exponent form with digits", 1.5e16f, "1.5e16"},
      {"largest float", std::numeric_limits<float>::max(), "3.4028235e38"},
      {"1e-4 still plain", 1e-4f, "0.0001"},
      {"just below 1e-4", 9.99e-5f, "9.99e-5"},
      {"small with digits", 2.5e-5f, "2.5e-5"},
      {"negative small", -2.5e-5f, "-2.5e-5"},
      {"smallest subnormal", std::numeric_limits<float>::denorm_min(), "1e-45"},
      {"plain small fraction", 0.00123f, "0.00123"},
      {"sampling period of 120 Hz", 1.0f / 120.0f, "0.008333334"},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), "\"NaN\""},
      {"plus infinity", inf, "\"Infinity\""},
      {"minus infinity", -inf, "\"-Infinity\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record::RecordList list;
    list.TimeZoneHours = c.value;
    const std::string text = print(list);
    const std::string tail = std::string("\"TimeZoneHours\": ") + c.expected + "}";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

TEST(RecordListJson, RecordValuesAndArrays) {
  record::RecordList list;
  list.Logger = "JVX";
  list.Logger_ID = 512;
  list.Fs = 120;
  record::Record r;
  r.ID = 5;
  r.Temperature = 36.6f;
  r.QI_pc = -1;
  r.HRV_SDNN_pc = -1.0f;
  r.ECG = {1, -2, 2147483647, -2147483647 - 1};
  r.R_locations_pc = {42};
  list.Records.push_back(r);
  const std::string text = print(list);
  struct Case {
    const char* name;
    const char* member;
  };
  const Case cases[] = {
      {"int", "\"ID\": 5, \"Timestamp\": \"\", \"Temperature\": 36.6, "},
      {"negative int", "\"QI_pc\": -1, "},
      {"negative float keeps its point", "\"HRV_SDNN_pc\": -1.0, "},
      {"array with extremes", "\"ECG\": [1, -2, 2147483647, -2147483648], \"ECG_len\": 0, "},
      {"one-element array", "\"R_locations_pc\": [42], "},
      {"empty comment", "\"Comment\": \"\"}], \"UserAnnotated\": 0"},
      {"list members",
       "{\"Logger\": \"JVX\", \"Logger_ID\": 512, \"Sequence_ID\": 0, \"Fs\": 120, \"Records\": [{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(text.find(c.member), std::string::npos) << text;
  }
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(RecordListJson, TextEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string printed;
  };
  const Case cases[] = {
      {"tab and quotation mark", "a\t\"b\"", "a\\t\\\"b\\\""},
      {"backslash", "c:\\x", "c:\\\\x"},
      {"line feed and carriage return", "1\n2\r", "1\\n2\\r"},
      {"other C0 controls as \\u", std::string("\x01\x08\x0c\x1f", 4), "\\u0001\\u0008\\u000c\\u001f"},
      {"NUL", std::string("a\0b", 3), "a\\u0000b"},
      {"DEL", "\x7f", "\\u007f"},
      {"C1 controls as \\u", "\xc2\x80\xc2\x85\xc2\x9f", "\\u0080\\u0085\\u009f"},
      {"no-break space passes", "\xc2\xa0", "\xc2\xa0"},
      {"accented letter passes", "Gr\xc3\xbc\xc3\x9f", "Gr\xc3\xbc\xc3\x9f"},
      {"three- and four-byte characters pass", "\xe2\x82\xac\xf0\x9f\x92\x93",
       "\xe2\x82\xac\xf0\x9f\x92\x93"},
      {"slash is not escaped", "a/b", "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record::RecordList list;
    list.Records.emplace_back().Comment = c.text;
    const std::string text = print(list);
    EXPECT_NE(text.find("\"Comment\": \"" + c.printed + "\"}]"), std::string::npos) << text;
    // The text must also be valid JSON that gives back the comment.
    const auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["Records"][0]["Comment"].get<std::string>(), c.text);
  }
}

TEST(RecordListJson, InvalidUtf8CannotBePrinted) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"stray high byte", "a\xff"},
      {"cut two-byte sequence", "\xc3"},
      {"continuation byte alone", "\x80"},
      {"overlong NUL", "\xc0\x80"},
      {"overlong three-byte", "\xe0\x80\xaf"},
      {"surrogate", "\xed\xa0\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record::RecordList in_record;
    in_record.Records.emplace_back().Comment = c.text;
    auto r = record_list_to_json(in_record);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Could not serialize protobuf data: invalid UTF-8 in field Comment");

    record::RecordList in_list;
    in_list.Logger = c.text;
    auto l = record_list_to_json(in_list);
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error(), "Could not serialize protobuf data: invalid UTF-8 in field Logger");
  }
}

// Random lists printed, parsed by an independent JSON reader and compared
// value by value: every float must read back as the same single.
TEST(RecordListJson, ReadsBackAsTheSameValues) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_int_distribution<int> small(-1000, 1000);
  auto random_float = [&] {
    while (true) {
      const std::uint32_t b = bits(rng);
      float f;
      std::memcpy(&f, &b, sizeof f);
      if (std::isfinite(f)) return f;
    }
  };
  record::RecordList list;
  list.Logger = "L";
  list.TimeZoneHours = random_float();
  for (int i = 0; i < 50; ++i) {
    record::Record r;
    r.ID = small(rng);
    r.Temperature = random_float();
    r.HRV_SDNN_pc = static_cast<float>(small(rng)) / 7.0f;
    r.HRV_RMSSD_human = random_float();
    r.Filter_period = random_float();
    r.HLT = static_cast<std::int32_t>(bits(rng));
    for (int s = 0; s < 700; ++s) r.ECG.push_back(static_cast<std::int32_t>(bits(rng)));
    r.Comment = "record " + std::to_string(i);
    list.Records.push_back(r);
  }
  const std::string text = print(list);
  const auto j = nlohmann::json::parse(text);
  ASSERT_EQ(j.size(), std::size(kListMembers));
  EXPECT_EQ(static_cast<float>(j["TimeZoneHours"].get<double>()), list.TimeZoneHours);
  ASSERT_EQ(j["Records"].size(), list.Records.size());
  for (std::size_t i = 0; i < list.Records.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& jr = j["Records"][i];
    const auto& r = list.Records[i];
    EXPECT_EQ(jr.size(), std::size(kRecordMembers));
    EXPECT_EQ(jr["ID"].get<int>(), r.ID);
    EXPECT_EQ(static_cast<float>(jr["Temperature"].get<double>()), r.Temperature);
    EXPECT_EQ(static_cast<float>(jr["HRV_SDNN_pc"].get<double>()), r.HRV_SDNN_pc);
    EXPECT_EQ(static_cast<float>(jr["HRV_RMSSD_human"].get<double>()), r.HRV_RMSSD_human);
    EXPECT_EQ(static_cast<float>(jr["Filter_period"].get<double>()), r.Filter_period);
    EXPECT_EQ(jr["HLT"].get<std::int32_t>(), r.HLT);
    EXPECT_EQ(jr["ECG"].get<std::vector<std::int32_t>>(), r.ECG);
    EXPECT_EQ(jr["Comment"].get<std::string>(), r.Comment);
  }
}

}  // namespace

// A long list's records print in parts, each into its own buffer, put
// together in order: the text must be the records' own texts one after
// another, whatever the records hold (escapes, the float forms, empty
// arrays), and a record that cannot be printed must name the first bad field
// in the list's order, whichever part it falls in.
TEST(RecordListJson, ALongListIsTheRecordsOneAfterAnother) {
  const auto record_text = [](const record::Record& r) {
    record::RecordList one;
    one.Records.push_back(r);
    const std::string text = print(one);
    const auto from = text.find("\"Records\": [") + 12;
    const auto to = text.rfind("], \"UserAnnotated\"");
    return text.substr(from, to - from);
  };
  for (const std::size_t count : {255u, 256u, 1000u, 2051u}) {
    SCOPED_TRACE(count);
    record::RecordList list;
    list.Logger = "L \" \\";
    list.PcAnnotated = 2;
    for (std::size_t i = 0; i < count; ++i) {
      record::Record& r = list.Records.emplace_back();
      r.ID = static_cast<std::int32_t>(i);
      for (std::size_t k = 0; k < i % 200; ++k)
        r.ECG.push_back(static_cast<std::int32_t>(k * 37 % 2000) - 600);
      if (i % 9 == 0) r.Comment = "tab\tquote\" " + std::to_string(i);
      if (i % 13 == 0) r.Temperature = std::numeric_limits<float>::quiet_NaN();
      if (i % 4 == 0) r.HRV_SDNN_pc = 1.0f / static_cast<float>(i + 3);
    }
    record::RecordList none = list;
    none.Records.clear();
    const std::string around = print(none);
    const auto at = around.find("\"Records\": [") + 12;
    std::string expected = around.substr(0, at);
    for (std::size_t i = 0; i < list.Records.size(); ++i) {
      if (i != 0) expected += ", ";
      expected += record_text(list.Records[i]);
    }
    expected += around.substr(at);
    const std::string text = print(list);
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);
    auto quoted = record_file::record_list_to_json_string(list);
    ASSERT_TRUE(quoted.ok()) << quoted.error();
    std::string quoted_expected;
    base::json::append_string(quoted_expected, expected);
    EXPECT_TRUE(quoted->json == quoted_expected);
  }

  struct Bad {
    const char* name;
    std::function<void(record::RecordList&)> spoil;
    const char* field;
  };
  const Bad bad[] = {
      {"in the last part only", [](auto& l) { l.Records[900].Comment = "\xff"; }, "Comment"},
      {"the earlier of two parts",
       [](auto& l) {
         l.Records[900].Comment = "\xff";
         l.Records[600].Filter_path = "\xc3";
       },
       "Filter_path"},
      {"in the first part before a later one",
       [](auto& l) {
         l.Records[10].Timestamp = "\x80";
         l.Records[999].Comment = "\xff";
       },
       "Timestamp"},
      {"the list's own field before every record",
       [](auto& l) {
         l.Logger = "\xff";
         l.Records[700].Comment = "\xff";
       },
       "Logger"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    record::RecordList list;
    list.Records.resize(1000);
    c.spoil(list);
    auto r = record_list_to_json(list);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("Could not serialize protobuf data: invalid UTF-8 in field ") + c.field);
  }
}

// Number arrays are printed into room counted for the whole array at once,
// so every printed length of a number must be counted right: each side of
// every power of ten, both signs, the extremes, and a long run of the widest
// numbers, in the text and in its quoted form (numbers need no escapes).
// The small numbers come from a table of their own: each of them, and one
// last in its array, where its copy reaches beyond its digits.
TEST(RecordListJson, NumberArraysPrintEveryLengthOfNumber) {
  std::vector<std::int32_t> boundaries = {0};
  for (std::int64_t p = 1; p <= 1000000000; p *= 10) {
    for (const std::int64_t v : {p - 1, p, -(p - 1), -p}) boundaries.push_back(static_cast<std::int32_t>(v));
  }
  boundaries.push_back(std::numeric_limits<std::int32_t>::max());
  boundaries.push_back(std::numeric_limits<std::int32_t>::min());
  std::vector<std::int32_t> below_thousand(1000);
  for (std::int32_t n = 0; n < 1000; ++n) below_thousand[static_cast<std::size_t>(n)] = n;
  struct Case {
    const char* name;
    std::vector<std::int32_t> samples;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one number", {-7}},
      {"every number below 1000, and 1000 after them",
       [&] {
         auto v = below_thousand;
         v.push_back(1000);
         return v;
       }()},
      {"a small number last", {123456, 5}},
      {"each side of every power of ten", boundaries},
      {"a long run of the widest numbers",
       std::vector<std::int32_t>(5000, std::numeric_limits<std::int32_t>::min())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = "\"ECG\": [";
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      if (i != 0) expected += ", ";
      expected += std::to_string(c.samples[i]);
    }
    expected += "], \"ECG_len\"";
    record::RecordList list;
    list.Records.emplace_back().ECG = c.samples;
    const std::string text = print(list);
    EXPECT_NE(text.find(expected), std::string::npos) << text.substr(0, 400);
    auto quoted = record_file::record_list_to_json_string(list);
    ASSERT_TRUE(quoted.ok()) << quoted.error();
    std::string quoted_expected;
    base::json::append_string(quoted_expected, text);
    EXPECT_EQ(quoted->json, quoted_expected);
  }
}

// The quoted printer must give the very bytes of the text printed and then
// quoted as a JSON string, which is what the page received before: over
// every escape, the float forms (NaN and the infinities are strings in the
// text, so their quotes are escaped too), long arrays, and random lists.
TEST(RecordListJson, TheQuotedFormIsTheTextQuotedAfterwards) {
  const auto quoted_afterwards = [](const record::RecordList& list) {
    std::string out;
    base::json::append_string(out, print(list));
    return out;
  };
  const auto printed_quoted = [](const record::RecordList& list) {
    auto r = record_file::record_list_to_json_string(list);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r->json : std::string();
  };
  struct Case {
    const char* name;
    record::RecordList list;
  };
  std::vector<Case> cases;
  cases.push_back({"an empty list", {}});
  {
    record::RecordList list;
    list.Logger = "quote \" backslash \\ slash / tab \t";
    list.Recorder = std::string("\x01\x7f\0end", 6);
    list.TimeZoneLabel = "Gr\xc3\xbc\xc3\x9f \xc2\x85 \xe2\x82\xac \xf0\x9f\x92\x93";
    list.TimeZoneHours = std::numeric_limits<float>::quiet_NaN();
    auto& r = list.Records.emplace_back();
    r.Comment = "line\r\nbreak \"quoted\" \\n not a break";
    r.Timestamp = "17.03.23 10:00:00";
    r.Temperature = std::numeric_limits<float>::infinity();
    r.HRV_SDNN_pc = -std::numeric_limits<float>::infinity();
    r.Filter_period = 1e-7f;
    r.ECG = {0, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    list.Records.emplace_back();
    cases.push_back({"every escape and every float form", std::move(list)});
  }
  {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::int32_t> sample(-100000, 100000);
    record::RecordList list;
    for (int i = 0; i < 40; ++i) {
      auto& r = list.Records.emplace_back();
      r.ID = i;
      for (int s = 0; s < 1500; ++s) r.ECG.push_back(sample(rng));
      // ASCII bytes only, so every list prints; controls, quotes and
      // backslashes among them.
      for (int c = 0; c < 64; ++c) r.Comment.push_back(static_cast<char>(byte(rng) % 128));
    }
    cases.push_back({"random long records", std::move(list)});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string quoted = printed_quoted(c.list);
    EXPECT_EQ(quoted, quoted_afterwards(c.list));
    // And it is one JSON string holding the text.
    EXPECT_EQ(nlohmann::json::parse(quoted).get<std::string>(), print(c.list));
  }

  record::RecordList invalid;
  invalid.Records.emplace_back().Comment = "a\xff";
  auto refused = record_file::record_list_to_json_string(invalid);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Could not serialize protobuf data: invalid UTF-8 in field Comment");
}
