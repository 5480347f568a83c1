// Test helper: variants of a good JSON argument with one member changed, for
// the rejection tables of the argument readers.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace fixtures {

// The JSON text `good` with member `key` set to the JSON text `value`, or
// removed when `value` is null.
inline nlohmann::json json_with(std::string_view good, const char* key, const char* value) {
  nlohmann::json v = nlohmann::json::parse(good);
  if (value == nullptr) {
    v.erase(key);
  } else {
    v[key] = nlohmann::json::parse(value);
  }
  return v;
}

}  // namespace fixtures
