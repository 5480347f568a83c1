// The argument `saveData` of save_act_record: the user's values of one
// activity record and the recording's time zone, as the page sends them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace act_commands {

// Declaration order is the order of the array form and of missing-field
// reports.
struct SaveData {
  std::vector<std::int32_t> peaks;
  float bpm_user = 0.0f;
  float hz_user = 0.0f;
  std::string comment;
  std::string timeZoneLabel;
  float timeZoneHours = 0.0f;
};

// Reads the value itself (an object or an array of the six values); the
// failure text is the bare reason.
base::Result<SaveData> read_act_save_data(const nlohmann::json& value);

// Takes `key` from the command's argument object; failures read
// "invalid args `<key>` for command `<command>`: <reason>".
base::Result<SaveData> deserialize_act_save_data_argument(std::string_view command, std::string_view key,
                                                          const nlohmann::json& args);

}  // namespace act_commands
