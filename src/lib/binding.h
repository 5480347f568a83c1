// Binding of plain command arguments by key: each kind's accepted JSON and
// the rejection text "invalid args `<key>` for command `<command>`: ...".
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lib::bind {

// A text argument; its wrong-type reason ends "expected a borrowed string".
base::Result<std::string> text(std::string_view command, std::string_view key, const nlohmann::json& args);
// An owned text argument (filterDir, protobufPath): "expected a string".
base::Result<std::string> owned_text(std::string_view command, std::string_view key,
                                     const nlohmann::json& args);
base::Result<std::int32_t> i32(std::string_view command, std::string_view key, const nlohmann::json& args);
base::Result<std::int64_t> i64(std::string_view command, std::string_view key, const nlohmann::json& args);
base::Result<bool> boolean(std::string_view command, std::string_view key, const nlohmann::json& args);
base::Result<std::vector<std::string>> text_list(std::string_view command, std::string_view key,
                                                 const nlohmann::json& args);

// "state not managed for field `state` on command `<command>`. You must call
// `.manage()` before using this command"
std::string state_not_managed(std::string_view command);

}  // namespace lib::bind
