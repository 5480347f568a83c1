// Reading act_commands::SaveData from the page's JSON, with the readers
// both kinds of command share.
#include "act_commands/save_data.h"

#include "commands_common/arg_reader.h"

namespace act_commands {

namespace {
using commands_common::detail::ArgField;
using commands_common::detail::assign;
using nlohmann::json;

// Turns the page's JSON into a SaveData by way of a table pairing each key with a typed reader and
// the member it fills. The shared struct reader walks this table, and the argument function adds
// the lookup by command and key. Keep the rows in the order of the struct's members, and the array
// size equal to the row count, since too large a size would leave empty entries at the end.
constexpr std::array<ArgField<SaveData>, 6> kFields{{
    {"peaks", [](const json& v, SaveData& s) { return assign(commands_common::read_i32_list(v), s.peaks); }},
    {"bpm_user", [](const json& v, SaveData& s) { return assign(commands_common::read_f32(v), s.bpm_user); }},
    {"hz_user", [](const json& v, SaveData& s) { return assign(commands_common::read_f32(v), s.hz_user); }},
    {"comment",
     [](const json& v, SaveData& s) { return assign(commands_common::read_string(v), s.comment); }},
    {"timeZoneLabel",
     [](const json& v, SaveData& s) { return assign(commands_common::read_string(v), s.timeZoneLabel); }},
    {"timeZoneHours",
     [](const json& v, SaveData& s) { return assign(commands_common::read_f32(v), s.timeZoneHours); }},
}};
}  // namespace

base::Result<SaveData> read_act_save_data(const json& value) {
  // Both save types are "struct SaveData" in failure texts.
  return commands_common::detail::read_struct(value, "struct SaveData", kFields);
}

base::Result<SaveData> deserialize_act_save_data_argument(std::string_view command, std::string_view key,
                                                          const json& args) {
  // Passing the reader in means a named argument goes through the same field table as a bare
  // value.
  return commands_common::deserialize_argument(command, key, args, read_act_save_data);
}

}  // namespace act_commands
