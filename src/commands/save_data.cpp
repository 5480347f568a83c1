// Reading commands::SaveData from the page's JSON.
#include "commands/save_data.h"

#include "commands_common/arg_reader.h"

namespace commands {

namespace {
using commands_common::deserialize_argument;
using commands_common::read_f32;
using commands_common::read_i32;
using commands_common::read_i32_list;
using commands_common::read_string;
using commands_common::detail::ArgField;
using commands_common::detail::assign;
using commands_common::detail::read_struct;
using nlohmann::json;

// Row order matters: it has to follow the declaration order of SaveData, because the array form is
// matched by place. In that form the third value is read as a float into hrv_sdnn, and the fifth
// as an integer list into peaks. A new member needs its own row here and a larger count than 8; a
// ninth row alone does not compile.
constexpr std::array<ArgField<SaveData>, 8> kFields{{
    {"bpm", [](const json& v, SaveData& s) { return assign(read_i32(v), s.bpm); }},
    {"qi_user", [](const json& v, SaveData& s) { return assign(read_i32(v), s.qi_user); }},
    {"hrv_sdnn", [](const json& v, SaveData& s) { return assign(read_f32(v), s.hrv_sdnn); }},
    {"hrv_rmssd", [](const json& v, SaveData& s) { return assign(read_f32(v), s.hrv_rmssd); }},
    {"peaks", [](const json& v, SaveData& s) { return assign(read_i32_list(v), s.peaks); }},
    {"comment", [](const json& v, SaveData& s) { return assign(read_string(v), s.comment); }},
    {"timeZoneLabel", [](const json& v, SaveData& s) { return assign(read_string(v), s.timeZoneLabel); }},
    {"timeZoneHours", [](const json& v, SaveData& s) { return assign(read_f32(v), s.timeZoneHours); }},
}};
}  // namespace

base::Result<SaveData> read_save_data(const json& value) {
  return read_struct(value, "struct SaveData", kFields);
}

base::Result<SaveData> deserialize_save_data_argument(std::string_view command, std::string_view key,
                                                      const json& args) {
  // Passing read_save_data as the reader keeps one field table for both entry points; the command
  // and key serve to put a bare reason such as "missing field `bpm`" into the full argument error.
  return deserialize_argument(command, key, args, read_save_data);
}

}  // namespace commands
