// Plain argument kinds over the shared argument readers.
#include "lib/binding.h"

#include "commands/arg_reader.h"

namespace lib::bind {
namespace {

// Reader that `text` passes to deserialize_argument. It takes nothing but a JSON string, so a
// number, null or array is refused rather than converted, and it returns the bare reason without
// the key or command, which it is not given.
base::Result<std::string> read_borrowed_string(const nlohmann::json& value) {
  if (!value.is_string()) {
    return base::fail("invalid type: " + commands::describe_json_value(value) + ", expected a borrowed string");
  }
  // An owning copy, so a bound job can keep the text after the arguments' JSON is gone.
  return value.get<std::string>();
}

}  // namespace

base::Result<std::string> text(std::string_view command, std::string_view key, const nlohmann::json& args) {
  return commands::deserialize_argument<std::string>(command, key, args, read_borrowed_string);
}

// Differs from `text` in the reader alone, which sets the wrong-type wording. Both return an owned
// string, so choose by the message the key must give.
base::Result<std::string> owned_text(std::string_view command, std::string_view key,
                                     const nlohmann::json& args) {
  return commands::deserialize_argument<std::string>(command, key, args, commands::read_string);
}

base::Result<std::int32_t> i32(std::string_view command, std::string_view key, const nlohmann::json& args) {
  return commands::deserialize_argument<std::int32_t>(command, key, args, commands::read_i32);
}

base::Result<std::int64_t> i64(std::string_view command, std::string_view key, const nlohmann::json& args) {
  return commands::deserialize_argument<std::int64_t>(command, key, args, commands::read_i64);
}

base::Result<bool> boolean(std::string_view command, std::string_view key, const nlohmann::json& args) {
  return commands::deserialize_argument<bool>(command, key, args, commands::read_bool);
}

base::Result<std::vector<std::string>> text_list(std::string_view command, std::string_view key,
                                                 const nlohmann::json& args) {
  return commands::deserialize_argument<std::vector<std::string>>(command, key, args,
                                                                  commands::read_string_list);
}

// The shell rejects with this from both places that can find the state absent, so the two give the
// same text.
std::string state_not_managed(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

}  // namespace lib::bind
