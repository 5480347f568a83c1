// Reading one message of the page's relay, {"id":N,"cmd":"name","args":{...}},
// within bounds no page message comes near: a message longer than
// kMaxMessageBytes is refused unread, one nested deeper than
// kMaxMessageDepth is refused as soon as the reader gets there, one whose
// values would take more memory than kValueBytesPerByte times its length
// (and kValueBytesAllowance) as soon as they do, and the byte list of a file
// write is kept as bytes, not as one JSON value a byte.
//
// The page's largest messages are "Process folder" over the HAT files of a
// source folder (300,000 recordings with paths of 150 bytes make 46 MB, and
// their values take about one and a half times that), a save of a record
// with the longest comment a record file holds (16 MiB, more with the escapes
// of its line ends), a long record's save (the marked peaks of an hour at 600
// Hz, about 100 KB even at 220 beats a minute), the settings and
// recent-folders files (a few KB) and the filter-constants file (31 bytes);
// none nests deeper than four levels, and none takes four times its length:
// only a flood of tiny values (lists of empty objects) does.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

inline constexpr std::size_t kMaxMessageBytes = std::size_t{48} << 20;
inline constexpr std::size_t kMaxMessageDepth = 32;
// What a message's values may take in memory, as the reader counts them
// (read_message): so many bytes a byte of its text, and this much besides for
// the smallest messages.
inline constexpr std::size_t kValueBytesPerByte = 4;
inline constexpr std::size_t kValueBytesAllowance = 64 * 1024;

// The refusals of a message that is too long, nested too deep or holding
// more values than its length allows.
std::string message_too_long_text();
std::string message_too_deep_text();
std::string message_too_many_values_text();

// Room that the values of several messages share, drawn on while a message
// is read (any thread).
class ValueRoom {
 public:
  // Takes `bytes` more of the room; false when they do not fit.
  virtual bool take(std::size_t bytes) = 0;
  // The refusal of a message whose values the room could not hold.
  virtual std::string refusal() const = 0;

 protected:
  ~ValueRoom() = default;
};

// A message read: the call's id (0 when it cannot be read) and either the
// refusal or the command and its arguments (an object).
struct Message {
  std::int64_t id = 0;
  std::optional<std::string> refusal;
  std::string cmd;
  nlohmann::json args;
  // What its values take in memory, as the reader counted them; 0 for a
  // refusal, whose values are gone.
  std::size_t value_bytes = 0;
};

// With `room`, the values are also drawn from it as they grow; a message
// they do not fit in is refused with the room's refusal. What was taken of
// the room stays taken: the caller settles it with value_bytes.
Message read_message(std::string_view text, ValueRoom* room = nullptr);

// The id of a message that is not read: its first member, when that is the
// id, as the page's module writes it ({"id":N,...}); otherwise 0.
std::int64_t leading_id(std::string_view text);

// The command name of a message that is not read, when it begins as the
// page's module writes it, {"id":N,"cmd":"name",...}, with no escape in the
// name: read from those first bytes alone. nullopt for any other start.
std::optional<std::string_view> leading_command(std::string_view text);

}  // namespace framework
