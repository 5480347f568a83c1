// Reading commands::Filter from the page's JSON.
#include "commands/filter.h"

#include "commands_common/arg_reader.h"

namespace commands {

namespace {
using commands_common::deserialize_argument;
using commands_common::read_i32;
using commands_common::read_string;
using commands_common::read_u8_list;
using commands_common::detail::ArgField;
using commands_common::detail::assign;
using commands_common::detail::read_struct;
using nlohmann::json;

// One row per member of Filter: the JSON key, and a captureless lambda that reads the value as the
// member's type and stores it through assign, whose result it hands back. The value may also be an
// array, which carries no keys, so keep the rows in the members' order. A new member needs its row
// here and the count 8 raised with it; a ninth row alone does not compile.
constexpr std::array<ArgField<Filter>, 8> kFields{{
    {"Version", [](const json& v, Filter& f) { return assign(read_i32(v), f.Version); }},
    {"ID", [](const json& v, Filter& f) { return assign(read_i32(v), f.ID); }},
    {"TargetFrequency", [](const json& v, Filter& f) { return assign(read_i32(v), f.TargetFrequency); }},
    {"Title", [](const json& v, Filter& f) { return assign(read_string(v), f.Title); }},
    {"Frequency", [](const json& v, Filter& f) { return assign(read_u8_list(v), f.Frequency); }},
    {"Delay", [](const json& v, Filter& f) { return assign(read_u8_list(v), f.Delay); }},
    {"Period", [](const json& v, Filter& f) { return assign(read_u8_list(v), f.Period); }},
    {"Filters", [](const json& v, Filter& f) { return assign(read_u8_list(v), f.Filters); }},
}};
}  // namespace

base::Result<Filter> read_filter(const json& value) {
  return read_struct(value, "struct Filter", kFields);
}

base::Result<Filter> deserialize_filter_argument(std::string_view command, std::string_view key,
                                                 const json& args) {
  // Hands read_filter over as the reader, so a filter taken from a command's arguments passes the
  // same field table as one read directly.
  return deserialize_argument(command, key, args, read_filter);
}

}  // namespace commands
