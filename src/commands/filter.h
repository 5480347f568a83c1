// The argument `filter` of the processing commands: a filter definition as
// the page sends it. Frequency, Delay, Period and Filters, in this order and
// concatenated, are the filter program's constants block.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace commands {

struct Filter {
  std::int32_t Version = 0;
  std::int32_t ID = 0;
  std::int32_t TargetFrequency = 0;
  std::string Title;
  std::vector<std::uint8_t> Frequency;
  std::vector<std::uint8_t> Delay;
  std::vector<std::uint8_t> Period;  // the sample period as a float24
  std::vector<std::uint8_t> Filters;
};

// Reads the value itself (an object or an array of the eight values); the
// failure text is the bare reason.
base::Result<Filter> read_filter(const nlohmann::json& value);

// Takes `key` from the command's argument object; failures read
// "invalid args `<key>` for command `<command>`: <reason>".
base::Result<Filter> deserialize_filter_argument(std::string_view command, std::string_view key,
                                                 const nlohmann::json& args);

}  // namespace commands
