// Reading the saveData argument of save_record: object and array forms, the
// order in which failures are found, and the exact rejection texts.
#include "commands/save_data.h"

#include <gtest/gtest.h>

#include "commands/json_variants.h"

namespace {

using nlohmann::json;

// Valid baseline that the single-fault cases start from, so a rejection can be traced to the one
// key a case changes. hrv_sdnn and timeZoneHours are written as integers on purpose of coverage:
// the reader has to take a JSON integer for a float field.
const char* const kGood = R"({"bpm": 72, "qi_user": 1, "hrv_sdnn": 40, "hrv_rmssd": 31.5,
  "peaks": [10, 250, 480], "comment": "ok", "timeZoneLabel": "Europe/Berlin", "timeZoneHours": 1})";

// The good object with one key replaced (or removed when `value` is null).
json with(const char* key, const char* value) {
  // `value` is JSON text, not a plain string: "72.0" gives a number and "\"x\"" gives a string.
  // The text "null" stores a JSON null, which fails as a wrong type, while the pointer nullptr
  // drops the key, which fails as a missing field.
  return fixtures::json_with(kGood, key, value);
}

// Folds the result into one string so that accepted and rejected inputs can share a table. An
// accepted value gives just "ok", so those rows prove acceptance and not what was stored.
std::string reason(const json& value) {
  auto r = commands::read_save_data(value);
  return r ? "ok" : r.error();
}

TEST(SaveDataReader, ObjectForm) {
  const auto r = commands::read_save_data(json::parse(kGood));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->bpm, 72);
  EXPECT_EQ(r->qi_user, 1);
  // Exact comparison works for these floats because 40 and 31.5 have exact binary representations.
  EXPECT_EQ(r->hrv_sdnn, 40.0f);
  EXPECT_EQ(r->hrv_rmssd, 31.5f);
  EXPECT_EQ(r->peaks, (std::vector<std::int32_t>{10, 250, 480}));
  EXPECT_EQ(r->comment, "ok");
  EXPECT_EQ(r->timeZoneLabel, "Europe/Berlin");
  EXPECT_EQ(r->timeZoneHours, 1.0f);
}

TEST(SaveDataReader, ArrayFormMatchesObjectForm) {
  // Elements are matched by position alone, in the order bpm, qi_user, hrv_sdnn, hrv_rmssd, peaks,
  // comment, timeZoneLabel, timeZoneHours. Swapping two fields of the same type would go unnoticed
  // by the type checks, so the values are compared one by one below.
  const auto a =
      commands::read_save_data(json::parse(R"([72, 1, 40, 31.5, [10, 250, 480], "ok", "Europe/Berlin", 1])"));
  const auto o = commands::read_save_data(json::parse(kGood));
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(a->bpm, o->bpm);
  EXPECT_EQ(a->qi_user, o->qi_user);
  EXPECT_EQ(a->hrv_sdnn, o->hrv_sdnn);
  EXPECT_EQ(a->hrv_rmssd, o->hrv_rmssd);
  EXPECT_EQ(a->peaks, o->peaks);
  EXPECT_EQ(a->comment, o->comment);
  EXPECT_EQ(a->timeZoneLabel, o->timeZoneLabel);
  EXPECT_EQ(a->timeZoneHours, o->timeZoneHours);
}

TEST(SaveDataReader, Reasons) {
  struct Case {
    const char* name;
    json value;
    std::string expected;
  };
  // For objects, present keys are type-checked first, in the sorted order in which nlohmann::json
  // keeps them, and missing fields are reported afterwards. For arrays, elements are read left to
  // right before the length is judged: [72.0, 1] fails on its first element, not on having two.
  // The out-of-range bpm, 2147483648, is one above the largest int32.
  const Case cases[] = {
      {"extra keys ignored whatever their values",
       [] {
         // Each added value would be a type failure if it were taken for a field; "Bpm" would hit
         // the integer check if key matching ignored case.
         json v = json::parse(kGood);
         v["hatFile"] = nullptr;
         v["zzz"] = json::parse("{\"a\": [1.5]}");
         v["Bpm"] = "x";
         return v;
       }(),
       "ok"},
      {"bpm 72.0 refused", with("bpm", "72.0"), "invalid type: floating point `72.0`, expected i32"},
      {"bpm out of range", with("bpm", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {"hrv_sdnn 40 accepted", with("hrv_sdnn", "40"), "ok"},
      {"empty peaks", with("peaks", "[]"), "ok"},
      {"peaks as object", with("peaks", "{}"), "invalid type: map, expected a sequence"},
      {"peaks element a text", with("peaks", "[1, \"2\"]"), "invalid type: string \"2\", expected i32"},
      {"comment a number", with("comment", "5"), "invalid type: integer `5`, expected a string"},
      {"timeZoneHours null", with("timeZoneHours", "null"), "invalid type: null, expected f32"},
      {"bpm missing", with("bpm", nullptr), "missing field `bpm`"},
      {"timeZoneHours missing", with("timeZoneHours", nullptr), "missing field `timeZoneHours`"},
      {"key case matters",
       [] {
         json v = with("bpm", nullptr);
         v["BPM"] = 72;
         return v;
       }(),
       "missing field `bpm`"},
      {"first missing in declaration order",
       [] {
         // Two fields are absent, and only one is reported: qi_user, the second field, comes
         // before timeZoneLabel, the seventh.
         json v = with("timeZoneLabel", nullptr);
         v.erase("qi_user");
         return v;
       }(),
       "missing field `qi_user`"},
      {"bpm before comment in byte order",
       [] {
         json v = with("bpm", "\"x\"");
         v["comment"] = 5;
         return v;
       }(),
       "invalid type: string \"x\", expected i32"},
      {"byte order, not declaration order: comment before qi_user",
       [] {
         // Both values have the wrong type. "comment" sorts before "qi_user", so its failure is
         // returned although qi_user is declared second and comment sixth.
         json v = with("qi_user", "\"x\"");
         v["comment"] = 5;
         return v;
       }(),
       "invalid type: integer `5`, expected a string"},
      {"a type failure beats a missing field",
       [] {
         json v = with("bpm", "\"x\"");
         v.erase("qi_user");
         return v;
       }(),
       "invalid type: string \"x\", expected i32"},
      {"a later type failure beats an earlier missing field",
       [] {
         // bpm is the first declared field and timeZoneHours the last, yet the wrong type wins, so
         // absence cannot be reported until the present keys have been read.
         json v = with("bpm", nullptr);
         v["timeZoneHours"] = "1";
         return v;
       }(),
       "invalid type: string \"1\", expected f32"},
      {"null", json::parse("null"), "invalid type: null, expected struct SaveData"},
      {"text", json::parse("\"x\""), "invalid type: string \"x\", expected struct SaveData"},
      {"number", json::parse("7"), "invalid type: integer `7`, expected struct SaveData"},
      {"seven elements", json::parse(R"([72, 1, 40, 31.5, [], "ok", "Europe/Berlin"])"),
       "invalid length 7, expected struct SaveData with 8 elements"},
      {"empty array", json::parse("[]"), "invalid length 0, expected struct SaveData with 8 elements"},
      {"nine elements", json::parse(R"([72, 1, 40, 31.5, [], "ok", "Europe/Berlin", 1, 0])"),
       "invalid length 9, expected fewer elements in array"},
      {"an element failure before the length", json::parse(R"([72.0, 1])"),
       "invalid type: floating point `72.0`, expected i32"},
      {"an element failure before too many elements",
       json::parse(R"([72, 1, 40, 31.5, [], 3, "Europe/Berlin", 1, 0])"),
       "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reason(c.value), c.expected);
  }
}

// The JSON text may repeat a key; the parsed object keeps the last value and
// the reader sees that one alone.
TEST(SaveDataReader, RepeatedKeyKeepsTheLastValue) {
  // The first bpm is text, which would be refused as an i32, so a successful read shows that only
  // the later 80 reached the reader.
  const json v = json::parse(R"({"bpm": "x", "qi_user": 1, "hrv_sdnn": 40, "hrv_rmssd": 31.5,
    "peaks": [], "comment": "first", "timeZoneLabel": "", "timeZoneHours": 1,
    "bpm": 80, "comment": "second"})");
  const auto r = commands::read_save_data(v);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->bpm, 80);
  EXPECT_EQ(r->comment, "second");
}

TEST(SaveDataArgument, RejectionTexts) {
  struct Case {
    const char* name;
    json args;
    std::string expected;
  };
  // An absent key and a null one differ: null counts as present and reaches the reader, which
  // rejects its type. A non-object argument list is reported like an absent key. In each row the
  // cause follows the same prefix naming the argument and the command.
  const Case cases[] = {
      {"without saveData", json::parse(R"({"protobufFile": "a.protobuf", "recordId": 1})"),
       "invalid args `saveData` for command `save_record`: command save_record missing required key "
       "saveData"},
      {"saveData null", json::parse(R"({"saveData": null})"),
       "invalid args `saveData` for command `save_record`: invalid type: null, expected struct SaveData"},
      {"saveData lacking bpm",
       [] {
         json a;
         a["saveData"] = with("bpm", nullptr);
         return a;
       }(),
       "invalid args `saveData` for command `save_record`: missing field `bpm`"},
      {"saveData lacking comment",
       [] {
         json a;
         a["saveData"] = with("comment", nullptr);
         return a;
       }(),
       "invalid args `saveData` for command `save_record`: missing field `comment`"},
      {"arguments not an object", json::parse("[1]"),
       "invalid args `saveData` for command `save_record`: command save_record missing required key "
       "saveData"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = commands::deserialize_save_data_argument("save_record", "saveData", c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.expected);
  }
  // Success path: the other arguments of the command, here hatFile, do not disturb reading
  // saveData.
  json args;
  args["saveData"] = json::parse(kGood);
  args["hatFile"] = "x.HAT";
  const auto ok = commands::deserialize_save_data_argument("save_record", "saveData", args);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->bpm, 72);
}

}  // namespace
