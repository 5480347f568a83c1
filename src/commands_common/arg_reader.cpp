// The value kinds of command arguments, the keyed readers over them and the
// wording of their failures.
#include "commands_common/arg_reader.h"

#include <limits>

#include "base/json_writer.h"

namespace commands_common {

using nlohmann::json;

// Goes by the type tag nlohmann stored, so how a number was written decides its wording: 72 is an
// integer, 72.0 a floating point. The result forms the middle of invalid_type's text here and of
// read_struct's type failure in the header.
std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: {
      std::string out = "floating point `";
      base::json::append_double(out, value.get<double>());
      return out + "`";
    }
    case json::value_t::string: {
      std::string out = "string ";
      // append_string supplies the surrounding quotes; none are added here.
      base::json::append_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    // Leaves the switch for the return below it. With no default label, compilers can warn about
    // an enumerator that has no case.
    case json::value_t::discarded:
      break;
  }
  return "discarded value";
}

namespace {

// For a value of the wrong kind; an integer that is merely out of range goes to invalid_value.
// Returning a Failure lets readers of different result types share it.
base::Failure invalid_type(const json& value, std::string_view expected) {
  return base::fail("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

// T is the 64-bit type the number was read as, not the target type, so the text shows the number
// as sent: 300 for a u8 gives "invalid value: integer `300`, expected u8".
template <class T>
base::Failure invalid_value(T v, std::string_view expected) {
  return base::fail("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(expected));
}

// An integer written without fraction or exponent, within [lo, hi]. nlohmann
// keeps non-negative integers unsigned and negative ones signed; a number
// with a fraction or an exponent (72.0, 1e2) is a float and refused.
template <class T>
base::Result<T> read_integer(const json& value, std::string_view expected) {
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  // Must come before the signed test, because is_number_integer() is also true for unsigned
  // values. Read as int64_t, 18446744073709551615 would become -1 and pass the i32 range check.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(hi)) return invalid_value(v, expected);
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // For u8 the lower limit is 0, so -1 is refused here as an invalid value, not an invalid type.
    if (v < static_cast<std::int64_t>(lo) || v > static_cast<std::int64_t>(hi)) {
      return invalid_value(v, expected);
    }
    return static_cast<T>(v);
  }
  return invalid_type(value, expected);
}

// Stops at the first element that fails and passes on its reason without the position: [1, "x", 3]
// read as i32 gives only the reason for "x". An empty array gives an empty list.
template <class T>
base::Result<std::vector<T>> read_list(const json& value, base::Result<T> (*element)(const json&)) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& e : value) {
    auto v = element(e);
    if (!v) return base::fail(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

// Gives read_integer the one-parameter signature that read_list's function pointer needs.
base::Result<std::uint8_t> read_u8(const json& value) {
  return read_integer<std::uint8_t>(value, "u8");
}

}  // namespace

base::Result<std::int32_t> read_i32(const json& value) {
  return read_integer<std::int32_t>(value, "i32");
}

base::Result<std::int64_t> read_i64(const json& value) {
  return read_integer<std::int64_t>(value, "i64");
}

// Precision may be lost without a failure: 16777217 becomes 16777216.
base::Result<float> read_f32(const json& value) {
  // Integers convert straight to the nearest float: through double, a
  // 64-bit integer could be rounded twice.
  if (value.is_number_unsigned()) return static_cast<float>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<float>(value.get<std::int64_t>());
  if (value.is_number_float()) return static_cast<float>(value.get<double>());
  return invalid_type(value, "f32");
}

// Nothing is converted: 0, 1 and "true" are refused.
base::Result<bool> read_bool(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return invalid_type(value, "a boolean");
}

base::Result<std::string> read_string(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return invalid_type(value, "a string");
}

base::Result<std::vector<std::int32_t>> read_i32_list(const json& value) {
  return read_list<std::int32_t>(value, read_i32);
}

base::Result<std::vector<std::uint8_t>> read_u8_list(const json& value) {
  return read_list<std::uint8_t>(value, read_u8);
}

base::Result<std::vector<std::string>> read_string_list(const json& value) {
  return read_list<std::string>(value, read_string);
}

namespace arg {

// The wording is a template parameter because Reader holds a plain function pointer with no room
// for a fourth argument. It changes only the failure text.
template <TextWording W>
base::Result<std::string> read_text(std::string_view command, std::string_view key, const json& args) {
  return deserialize_argument<std::string>(
      command, key, args, [](const json& value) -> base::Result<std::string> {
        if (value.is_string()) return value.get<std::string>();
        return invalid_type(value, W == TextWording::kOwned ? "a string" : "a borrowed string");
      });
}
// The template's body is only in this file, while arg::text in the header takes the address of
// both forms. Without these instantiations, other files using it would not link.
template base::Result<std::string> read_text<TextWording::kBorrowed>(std::string_view, std::string_view,
                                                                     const json&);
template base::Result<std::string> read_text<TextWording::kOwned>(std::string_view, std::string_view,
                                                                  const json&);

// The qualified name is required: inside arg, plain read_i32 finds this three-parameter function,
// which hides the outer one.
base::Result<std::int32_t> read_i32(std::string_view command, std::string_view key, const json& args) {
  return deserialize_argument<std::int32_t>(command, key, args, commands_common::read_i32);
}

base::Result<std::int64_t> read_i64(std::string_view command, std::string_view key, const json& args) {
  return deserialize_argument<std::int64_t>(command, key, args, commands_common::read_i64);
}

base::Result<bool> read_bool(std::string_view command, std::string_view key, const json& args) {
  return deserialize_argument<bool>(command, key, args, commands_common::read_bool);
}

// One element that is not a string rejects the whole argument.
base::Result<std::vector<std::string>> read_text_list(std::string_view command, std::string_view key,
                                                      const json& args) {
  return deserialize_argument<std::vector<std::string>>(command, key, args,
                                                        commands_common::read_string_list);
}

}  // namespace arg

}  // namespace commands_common
