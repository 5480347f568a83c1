// Reading the page's JSON arguments in the file-system, path, open and
// updater services, with the rejection text the command bridge uses
// everywhere: "invalid args `<key>` for command `<command>`: <reason>".
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/invalid_args.h"

namespace framework::args {

using framework::invalid_args;

// The member `key` of an object; null and a missing member both count as absent.
inline const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

inline base::Result<std::string> text(std::string_view command, std::string_view key,
                                      const nlohmann::json& args) {
  const nlohmann::json* value = member(args, key);
  if (!value) return base::fail(invalid_args(command, key, "missing field `" + std::string(key) + "`"));
  if (!value->is_string()) return base::fail(invalid_args(command, key, "expected a string"));
  return value->get<std::string>();
}

inline base::Result<std::optional<std::string>> optional_text(std::string_view command, std::string_view key,
                                                              const nlohmann::json& args) {
  const nlohmann::json* value = member(args, key);
  if (!value) return std::optional<std::string>{};
  if (!value->is_string()) return base::fail(invalid_args(command, key, "expected a string"));
  return std::optional<std::string>(value->get<std::string>());
}

inline base::Result<std::vector<std::string>> text_list(std::string_view command, std::string_view key,
                                                        const nlohmann::json& args) {
  const nlohmann::json* value = member(args, key);
  if (!value) return base::fail(invalid_args(command, key, "missing field `" + std::string(key) + "`"));
  if (!value->is_array()) return base::fail(invalid_args(command, key, "expected a list of strings"));
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) return base::fail(invalid_args(command, key, "expected a list of strings"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A flag that defaults to false when absent.
inline base::Result<bool> flag(std::string_view command, std::string_view key, const nlohmann::json& args) {
  const nlohmann::json* value = member(args, key);
  if (!value) return false;
  if (!value->is_boolean()) return base::fail(invalid_args(command, key, "expected a boolean"));
  return value->get<bool>();
}

}  // namespace framework::args
