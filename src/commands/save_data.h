// The argument `saveData` of save_record: the user's values of one ECG record
// and the recording's time zone, as the page sends them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace commands {

// Declaration order is the order of the array form and of missing-field
// reports.
struct SaveData {
  std::int32_t bpm = 0;
  std::int32_t qi_user = 0;
  float hrv_sdnn = 0.0f;
  float hrv_rmssd = 0.0f;
  std::vector<std::int32_t> peaks;
  std::string comment;
  std::string timeZoneLabel;
  float timeZoneHours = 0.0f;
};

// Reads the value itself (an object or an array of the eight values); the
// failure text is the bare reason, e.g. "missing field `bpm`".
base::Result<SaveData> read_save_data(const nlohmann::json& value);

// Takes `key` from the command's argument object; failures read
// "invalid args `<key>` for command `<command>`: <reason>".
base::Result<SaveData> deserialize_save_data_argument(std::string_view command, std::string_view key,
                                                      const nlohmann::json& args);

}  // namespace commands
