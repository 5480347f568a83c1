// Readers of command arguments from the page's JSON: the value kinds (i32,
// f32, text, lists), the wording of their failures ("invalid type: string
// \"12\", expected i32"), structs read from an object or an array, the
// keyed readers a command table names its arguments with, and the rejection
// text of an argument that cannot be bound.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/invalid_args.h"

namespace commands_common {

// What a JSON value is, as failure texts name it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// The value kinds. Failure texts carry the reason alone, e.g.
// "invalid value: integer `3000000000`, expected i32".
base::Result<std::int32_t> read_i32(const nlohmann::json& value);  // integer, no fraction
base::Result<std::int64_t> read_i64(const nlohmann::json& value);  // integer, no fraction
base::Result<float> read_f32(const nlohmann::json& value);         // any number, rounded
base::Result<bool> read_bool(const nlohmann::json& value);
base::Result<std::string> read_string(const nlohmann::json& value);
base::Result<std::vector<std::int32_t>> read_i32_list(const nlohmann::json& value);
base::Result<std::vector<std::uint8_t>> read_u8_list(const nlohmann::json& value);
base::Result<std::vector<std::string>> read_string_list(const nlohmann::json& value);

using framework::invalid_args;

// Takes `key` from the command's argument object and reads it with `read`;
// a missing key or a failed read gives the rejection text.
template <class T>
base::Result<T> deserialize_argument(std::string_view command, std::string_view key,
                                     const nlohmann::json& args,
                                     base::Result<T> (*read)(const nlohmann::json&)) {
  const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  if (it == args.end()) {
    return base::fail(invalid_args(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto value = read(*it);
  if (!value) return base::fail(invalid_args(command, key, value.error()));
  return value;
}

// The keyed readers: each takes its key from the command's argument object,
// with the rejection texts of deserialize_argument. A command table names
// its arguments with them, in the order they are bound:
//   arg::text("hatFile"), arg::i32("id"),
//   arg::Reader<Filter>{"filter", &deserialize_filter_argument}
namespace arg {

template <class T>
struct Reader {
  using Value = T;
  std::string_view key;
  base::Result<T> (*read)(std::string_view command, std::string_view key, const nlohmann::json& args);

  base::Result<T> operator()(std::string_view command, const nlohmann::json& args) const {
    return read(command, key, args);
  }
};

// What a text's wrong-type reason says was expected: "a borrowed string"
// for most texts, "a string" for the filter folder and the record file path
// of the filter commands.
enum class TextWording { kBorrowed, kOwned };
template <TextWording W>
base::Result<std::string> read_text(std::string_view command, std::string_view key,
                                    const nlohmann::json& args);
base::Result<std::int32_t> read_i32(std::string_view command, std::string_view key,
                                    const nlohmann::json& args);
base::Result<std::int64_t> read_i64(std::string_view command, std::string_view key,
                                    const nlohmann::json& args);
base::Result<bool> read_bool(std::string_view command, std::string_view key, const nlohmann::json& args);
base::Result<std::vector<std::string>> read_text_list(std::string_view command, std::string_view key,
                                                      const nlohmann::json& args);

constexpr Reader<std::string> text(std::string_view key, TextWording wording = TextWording::kBorrowed) {
  return {key, wording == TextWording::kOwned ? &read_text<TextWording::kOwned>
                                              : &read_text<TextWording::kBorrowed>};
}
constexpr Reader<std::int32_t> i32(std::string_view key) {
  return {key, &read_i32};
}
constexpr Reader<std::int64_t> i64(std::string_view key) {
  return {key, &read_i64};
}
constexpr Reader<bool> boolean(std::string_view key) {
  return {key, &read_bool};
}
constexpr Reader<std::vector<std::string>> text_list(std::string_view key) {
  return {key, &read_text_list};
}

}  // namespace arg

namespace detail {

// One field of a struct argument: its JSON key and how its value is read
// into the struct.
template <class T>
struct ArgField {
  std::string_view key;
  base::Status (*read)(const nlohmann::json& value, T& out);
};

template <class V>
base::Status assign(base::Result<V> read, V& out) {
  if (!read) return base::fail(read.error());
  out = std::move(*read);
  return {};
}

// A struct from a JSON object (keys in byte order, unknown keys skipped,
// every field required) or from a JSON array (the fields in declaration
// order). `name` is the struct as failure texts call it ("struct Filter").
template <class T, std::size_t N>
base::Result<T> read_struct(const nlohmann::json& value, std::string_view name,
                            const std::array<ArgField<T>, N>& fields) {
  T out{};
  if (value.is_array()) {
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= n) {
        return base::fail("invalid length " + std::to_string(n) + ", expected " + std::string(name) +
                          " with " + std::to_string(N) + " elements");
      }
      if (auto st = fields[i].read(value[i], out); !st) return base::fail(st.error());
    }
    if (n > N) {
      return base::fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    }
    return out;
  }
  if (value.is_object()) {
    std::array<bool, N> seen{};
    // nlohmann keeps an object's members in a std::map of std::string, so
    // they come in byte order of their keys; a key repeated in the JSON text
    // has kept its last value there.
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (std::size_t i = 0; i < N; ++i) {
        if (it.key() != fields[i].key) continue;
        if (auto st = fields[i].read(it.value(), out); !st) return base::fail(st.error());
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i]) return base::fail("missing field `" + std::string(fields[i].key) + "`");
    }
    return out;
  }
  return base::fail("invalid type: " + describe_json_value(value) + ", expected " + std::string(name));
}

}  // namespace detail
}  // namespace commands_common
