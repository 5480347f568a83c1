// Reading the filter argument of the processing commands, and its copy.
#include "commands/filter.h"

#include <gtest/gtest.h>

#include "commands/json_variants.h"

namespace {

using nlohmann::json;

// Base argument for the cases below, which change single members of it. The order of members in
// this text has no effect on the tests: nlohmann::json keeps object keys sorted, so the reader
// meets Delay first and Version last.
const char* const kGood = R"({"Version": 1, "ID": 7, "TargetFrequency": 500, "Title": "Standard 500 Hz",
  "Frequency": [244, 1], "Delay": [0, 10], "Period": [111, 3, 59],
  "Filters": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]})";

// `value` is JSON text, so a string needs its own quotes, as in "\"bwM7\"". A C++ nullptr removes
// the member, while the text "null" keeps it with a JSON null; the two lead to different errors.
json with(const char* key, const char* value) {
  return fixtures::json_with(kGood, key, value);
}

// Folds success and failure into one string, so that accepted and rejected inputs can share one
// table column.
std::string reason(const json& value) {
  auto r = commands::read_filter(value);
  return r ? "ok" : r.error();
}

TEST(FilterReader, ObjectAndArrayForms) {
  const auto o = commands::read_filter(json::parse(kGood));
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o->Version, 1);
  EXPECT_EQ(o->ID, 7);
  EXPECT_EQ(o->TargetFrequency, 500);
  EXPECT_EQ(o->Title, "Standard 500 Hz");
  EXPECT_EQ(o->Frequency, (std::vector<std::uint8_t>{244, 1}));
  EXPECT_EQ(o->Delay, (std::vector<std::uint8_t>{0, 10}));
  EXPECT_EQ(o->Period, (std::vector<std::uint8_t>{111, 3, 59}));
  // An ASSERT, because a shorter list would make the index 23 below run past the end.
  ASSERT_EQ(o->Filters.size(), 24u);
  EXPECT_EQ(o->Filters[23], 24);

  // The array form gives the members by position: Version, ID, TargetFrequency, Title, Frequency,
  // Delay, Period, Filters. The single 9 at the end also shows that Filters need not hold 24
  // bytes.
  const auto a = commands::read_filter(
      json::parse(R"([1, 7, 500, "Standard 500 Hz", [244, 1], [0, 10], [111, 3, 59], [9]])"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->ID, 7);
  EXPECT_EQ(a->Period, o->Period);
  EXPECT_EQ(a->Filters, (std::vector<std::uint8_t>{9}));
}

TEST(FilterReader, Reasons) {
  struct Case {
    const char* name;
    json value;
    std::string expected;
  };
  // Wrong types are reported in sorted key order, absent members in another order. A number
  // written 7.0 parses as floating point and is refused for an integer member although its value
  // is whole.
  const Case cases[] = {
      {"extra keys ignored",
       [] {
         json v = json::parse(kGood);
         v["Comment"] = nullptr;
         // Keys are case sensitive: this string neither replaces the number in ID nor causes a
         // type error.
         v["id"] = "lower case is another key";
         return v;
       }(),
       "ok"},
      {"byte above 255", with("Frequency", "[300, 0]"), "invalid value: integer `300`, expected u8"},
      {"negative byte", with("Delay", "[-1]"), "invalid value: integer `-1`, expected u8"},
      {"null byte", with("Period", "[111, null, 59]"), "invalid type: null, expected u8"},
      {"fraction byte", with("Filters", "[1.5]"), "invalid type: floating point `1.5`, expected u8"},
      {"text byte", with("Filters", "[\"1\"]"), "invalid type: string \"1\", expected u8"},
      {"bytes as a text", with("Period", "\"bwM7\""), "invalid type: string \"bwM7\", expected a sequence"},
      {"empty byte lists",
       [] {
         json v = with("Frequency", "[]");
         v["Filters"] = json::array();
         return v;
       }(),
       "ok"},
      {"ID as fraction", with("ID", "7.0"), "invalid type: floating point `7.0`, expected i32"},
      {"Title a number", with("Title", "1"), "invalid type: integer `1`, expected a string"},
      {"missing Title", with("Title", nullptr), "missing field `Title`"},
      {"missing Version and Title: Version first",
       [] {
         json v = with("Title", nullptr);
         // Title sorts before Version, yet Version is expected here, so absent members are not
         // reported in sorted order.
         v.erase("Version");
         return v;
       }(),
       "missing field `Version`"},
      {"Delay before Filters before ID",
       [] {
         json v = with("ID", "null");
         v["Filters"] = nullptr;
         // Three members are wrong at once. Delay sorts first, and its "x" in the message shows
         // that reading stopped there.
         v["Delay"] = "x";
         return v;
       }(),
       "invalid type: string \"x\", expected a sequence"},
      {"Filters before ID",
       [] {
         json v = with("ID", "null");
         // Both members are null, so the expected type tells them apart: "a sequence" means
         // Filters, while ID would give "i32".
         v["Filters"] = nullptr;
         return v;
       }(),
       "invalid type: null, expected a sequence"},
      {"TargetFrequency before Title",
       [] {
         json v = with("Title", "1");
         // "TargetFrequency" sorts before "Title" ('a' before 'i'), so the string "500" is
         // reported and the number in Title is not reached.
         v["TargetFrequency"] = "500";
         return v;
       }(),
       "invalid type: string \"500\", expected i32"},
      {"null filter", json::parse("null"), "invalid type: null, expected struct Filter"},
      {"seven elements", json::parse(R"([1, 7, 500, "t", [], [], []])"),
       "invalid length 7, expected struct Filter with 8 elements"},
      {"nine elements", json::parse(R"([1, 7, 500, "t", [], [], [], [], 0])"),
       "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reason(c.value), c.expected);
  }
}

TEST(FilterArgument, RejectionTexts) {
  json args;
  // `args` starts as JSON null; assigning through a key turns it into an object.
  args["filter"] = with("Frequency", "[300, 0]");
  const auto bad = commands::deserialize_filter_argument("process_file", "filter", args);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid args `filter` for command `process_file`: invalid value: integer `300`, expected u8");

  // With the key absent the command name stands twice in the text, once in the common prefix and
  // once in the reason.
  const auto missing = commands::deserialize_filter_argument("process_folder", "filter", json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `filter` for command `process_folder`: command process_folder missing required key "
            "filter");

  args["filter"] = json::parse(kGood);
  const auto ok = commands::deserialize_filter_argument("process_record_command", "filter", args);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->TargetFrequency, 500);
}

TEST(FilterCopy, SharesNothing) {
  auto source = commands::read_filter(json::parse(kGood));
  ASSERT_TRUE(source.ok());
  // The changes below cover a string, one element of a vector, a whole vector and a plain number,
  // so a buffer shared between copy and source would show up in the source.
  commands::Filter copy = commands::Filter(*source);
  copy.Title = "changed";
  copy.Period[0] = 0;
  copy.Filters.clear();
  copy.ID = 99;
  EXPECT_EQ(source->Title, "Standard 500 Hz");
  EXPECT_EQ(source->Period[0], 111);
  EXPECT_EQ(source->Filters.size(), 24u);
  EXPECT_EQ(source->ID, 7);
  // Taken after the first copy was changed, so it also shows that the source can still be copied
  // intact.
  const commands::Filter again = commands::Filter(*source);
  EXPECT_EQ(again.Frequency, source->Frequency);
  EXPECT_EQ(again.Title, source->Title);
  EXPECT_EQ(again.Version, source->Version);
}

}  // namespace
