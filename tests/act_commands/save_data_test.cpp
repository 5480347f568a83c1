// Reading the saveData argument of save_act_record.
#include "act_commands/save_data.h"

#include <gtest/gtest.h>

#include "commands/json_variants.h"

namespace {

using nlohmann::json;

// The base value that the cases change one key at a time. Its hz_user and timeZoneHours are
// integers on purpose, as float fields accept these too.
const char* const kGood = R"({"peaks": [5, 40], "bpm_user": 61.5, "hz_user": 1,
  "comment": "walk", "timeZoneLabel": "UTC", "timeZoneHours": 0})";

// The value is given as JSON text, so a string needs its own quotes. A null pointer leaves the key
// out, which the cases use to get a missing field.
json with(const char* key, const char* value) {
  return fixtures::json_with(kGood, key, value);
}

TEST(ActSaveDataReader, Forms) {
  const auto o = act_commands::read_act_save_data(json::parse(kGood));
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o->peaks, (std::vector<std::int32_t>{5, 40}));
  EXPECT_EQ(o->bpm_user, 61.5f);
  EXPECT_EQ(o->hz_user, 1.0f);
  EXPECT_EQ(o->comment, "walk");
  EXPECT_EQ(o->timeZoneLabel, "UTC");
  EXPECT_EQ(o->timeZoneHours, 0.0f);

  // The list form has no keys, so the position alone decides the field. The order is that of the
  // declaration, not the byte order of the names.
  const auto a = act_commands::read_act_save_data(json::parse(R"([[5, 40], 61.5, 1, "walk", "UTC", 0])"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->peaks, o->peaks);
  EXPECT_EQ(a->bpm_user, o->bpm_user);
  EXPECT_EQ(a->hz_user, o->hz_user);
  EXPECT_EQ(a->comment, o->comment);
  EXPECT_EQ(a->timeZoneLabel, o->timeZoneLabel);
  EXPECT_EQ(a->timeZoneHours, o->timeZoneHours);
}

TEST(ActSaveDataReader, Reasons) {
  struct Case {
    const char* name;
    json value;
    std::string expected;
  };
  // Type errors come in the byte order of the keys, because the json object keeps its keys sorted:
  // "timeZoneHours" precedes "timeZoneLabel" as H sorts before L. Missing fields are looked for
  // afterwards in declaration order, so peaks is named although comment sorts first. A list must
  // have exactly six elements, and too few and too many give different texts.
  const Case cases[] = {
      {"extra keys ignored",
       [] {
         json v = json::parse(kGood);
         v["bpm"] = "not a field here";
         return v;
       }(),
       "ok"},
      {"bpm_user as integer", with("bpm_user", "60"), "ok"},
      {"peaks missing first in declaration order",
       [] {
         json v = with("peaks", nullptr);
         v.erase("comment");
         return v;
       }(),
       "missing field `peaks`"},
      {"timeZoneHours before timeZoneLabel in byte order",
       [] {
         json v = with("timeZoneLabel", "1");
         v["timeZoneHours"] = "x";
         return v;
       }(),
       "invalid type: string \"x\", expected f32"},
      {"bpm_user before peaks in byte order",
       [] {
         json v = with("peaks", "{}");
         v["bpm_user"] = true;
         return v;
       }(),
       "invalid type: boolean `true`, expected f32"},
      {"peaks with a fraction", with("peaks", "[1.5]"), "invalid type: floating point `1.5`, expected i32"},
      {"five elements", json::parse(R"([[], 1, 1, "c", "UTC"])"),
       "invalid length 5, expected struct SaveData with 6 elements"},
      {"seven elements", json::parse(R"([[], 1, 1, "c", "UTC", 0, 0])"),
       "invalid length 7, expected fewer elements in array"},
      {"a map is not a list", json::parse("false"),
       "invalid type: boolean `false`, expected struct SaveData"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = act_commands::read_act_save_data(c.value);
    // Success is turned into the word "ok", so that good and bad cases share one comparison.
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.expected);
  }
}

TEST(ActSaveDataArgument, RejectionTexts) {
  const auto missing =
      act_commands::deserialize_act_save_data_argument("save_act_record", "saveData", json::object());
  ASSERT_FALSE(missing.ok());
  // An absent argument and an absent field inside it share the prefix but differ in the reason
  // after it.
  EXPECT_EQ(missing.error(),
            "invalid args `saveData` for command `save_act_record`: command save_act_record missing "
            "required key saveData");
  json args;
  args["saveData"] = with("hz_user", nullptr);
  const auto lacking = act_commands::deserialize_act_save_data_argument("save_act_record", "saveData", args);
  ASSERT_FALSE(lacking.ok());
  EXPECT_EQ(lacking.error(),
            "invalid args `saveData` for command `save_act_record`: missing field `hz_user`");
}

}  // namespace
