// Reading one message of the page's relay, {"id":N,"cmd":"name","args":{...}},
// within bounds no page message comes near: a message longer than
// kMaxMessageBytes is refused unread, one nested deeper than
// kMaxMessageDepth is refused as soon as the reader gets there, and the byte
// list of a file write is kept as bytes, not as one JSON value a byte.
//
// The page's largest messages are a long record's save (the marked peaks of
// an hour at 600 Hz, about 100 KB even at 220 beats a minute), "Process
// folder" over a few thousand recordings (a few hundred KB of paths), the
// settings and recent-folders files (a few KB) and the filter-constants file
// (31 bytes); none nests deeper than four levels.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

inline constexpr std::size_t kMaxMessageBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxMessageDepth = 32;

// The refusals of a message that is too long or nested too deep.
std::string message_too_long_text();
std::string message_too_deep_text();

// A message read: the call's id (0 when it cannot be read) and either the
// refusal or the command and its arguments (an object).
struct Message {
  std::int64_t id = 0;
  std::optional<std::string> refusal;
  std::string cmd;
  nlohmann::json args;
};

Message read_message(std::string_view text);

// The id of a message that is not read: its first member, when that is the
// id, as the page's module writes it ({"id":N,...}); otherwise 0.
std::int64_t leading_id(std::string_view text);

}  // namespace framework
