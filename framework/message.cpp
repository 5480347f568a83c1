// The relay's messages, read by a SAX handler in front of the library's own
// tree builder: it counts the nesting and what the values take, keeps the id
// and the command name as they pass, and gathers the byte list of a file
// write into one binary value.
#include "framework/message.h"

#include <charconv>
#include <limits>
#include <utility>
#include <vector>

namespace framework {

using json = nlohmann::json;

std::string message_too_long_text() {
  return "Invalid call: the message is longer than " + std::to_string(kMaxMessageBytes) + " bytes";
}

std::string message_too_deep_text() {
  return "Invalid call: the message nests deeper than " + std::to_string(kMaxMessageDepth) + " levels";
}

std::string message_too_many_values_text() {
  return "Invalid call: the message's values would take more than " + std::to_string(kValueBytesPerByte) +
         " times its length";
}

namespace {

// The one command whose argument is a byte list, under "data".
constexpr std::string_view kByteListCommand = "plugin:fs|write_file";

// What the library's values take in memory, near enough to bound them: each
// value its slot in the array, object or message that holds it; a text, an
// object, an array and a byte list a block of the heap besides; a text too
// long for the string's own buffer its characters as well; an object's
// member a node of the map, with its key. Blocks count malloc's header.
constexpr std::size_t kSlotBytes = sizeof(json);
constexpr std::size_t kBlockBytes = 48;
constexpr std::size_t kMemberBytes = 96;
constexpr std::size_t characters_bytes(std::size_t n) {
  return n < 16 ? 0 : n + 17;
}
// The shared room is drawn on in steps of this much, not for every value.
constexpr std::size_t kRoomStep = 64 * 1024;

// The tree of the values, built as the parser hands them over. An array
// gives back its room beyond its values once it ends, so that what the
// values take is what was counted.
class Tree {
 public:
  explicit Tree(json& root) : root_(root) {}

  template <class V>
  json* add(V&& v) {
    if (open_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json& top = *open_.back();
    if (top.is_array()) {
      auto& array = top.get_ref<json::array_t&>();
      array.emplace_back(std::forward<V>(v));
      return &array.back();
    }
    *member_ = json(std::forward<V>(v));
    return member_;
  }
  void open(json::value_t kind) { open_.push_back(add(kind)); }
  json& top() { return *open_.back(); }
  void key(const std::string& k) { member_ = &open_.back()->get_ref<json::object_t&>()[k]; }
  void close() {
    if (open_.back()->is_array()) open_.back()->get_ref<json::array_t&>().shrink_to_fit();
    open_.pop_back();
  }

 private:
  json& root_;
  std::vector<json*> open_;
  json* member_ = nullptr;
};

class Reader {
 public:
  Reader(json& root, std::size_t text_bytes, ValueRoom* room)
      : tree_(root), own_limit_(text_bytes * kValueBytesPerByte + kValueBytesAllowance), room_(room) {}

  bool too_deep() const { return too_deep_; }
  bool too_many_values() const { return too_many_; }
  bool out_of_room() const { return out_of_room_; }
  std::size_t value_bytes() const { return values_; }
  std::optional<std::int64_t> id() const { return id_; }

  bool null() { return value(kSlotBytes, nullptr); }
  bool boolean(bool v) { return value(kSlotBytes, v); }
  bool number_integer(json::number_integer_t v) {
    if (depth_ == 1 && key1_ == "id") id_ = v;
    if (in_bytes_ && v >= 0 && v <= 255) return byte(static_cast<std::uint8_t>(v));
    return value(kSlotBytes, v);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (depth_ == 1 && key1_ == "id" &&
        v <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
      id_ = static_cast<std::int64_t>(v);
    if (in_bytes_ && v <= 255) return byte(static_cast<std::uint8_t>(v));
    return value(kSlotBytes, v);
  }
  bool number_float(json::number_float_t v, const json::string_t&) { return value(kSlotBytes, v); }
  bool string(json::string_t& v) {
    if (depth_ == 1 && key1_ == "cmd") byte_list_command_ = v == kByteListCommand;
    return value(kSlotBytes + kBlockBytes + characters_bytes(v.size()), std::move(v));
  }
  bool binary(json::binary_t& v) {
    return value(kSlotBytes + kBlockBytes + v.size(), json::binary(std::move(v)));
  }

  bool start_object(std::size_t) {
    if (!flush_bytes() || !enter() || !count(kSlotBytes + kBlockBytes)) return false;
    tree_.open(json::value_t::object);
    return true;
  }
  bool key(json::string_t& k) {
    if (depth_ == 1) key1_ = k;
    if (depth_ == 2) key2_ = k;
    if (!count(kMemberBytes + characters_bytes(k.size()))) return false;
    tree_.key(k);
    return true;
  }
  bool end_object() {
    --depth_;
    tree_.close();
    return true;
  }
  bool start_array(std::size_t) {
    // The argument "data" of a write, as an array: held back until it
    // proves to be bytes only.
    if (depth_ == 2 && byte_list_command_ && key1_ == "args" && key2_ == "data") {
      if (!enter() || !count(kSlotBytes + kBlockBytes)) return false;
      in_bytes_ = true;
      bytes_.clear();
      return true;
    }
    if (!flush_bytes() || !enter() || !count(kSlotBytes + kBlockBytes)) return false;
    tree_.open(json::value_t::array);
    return true;
  }
  bool end_array() {
    --depth_;
    if (in_bytes_) {
      in_bytes_ = false;
      bytes_.shrink_to_fit();
      tree_.add(json::binary(std::move(bytes_)));
      bytes_ = {};
      return true;
    }
    tree_.close();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  // The last values counted are taken from the shared room too.
  bool finish() { return charge_room(); }

 private:
  bool enter() {
    if (++depth_ > kMaxMessageDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }
  bool byte(std::uint8_t b) {
    if (!count(1)) return false;
    bytes_.push_back(b);
    return true;
  }
  // Anything but a byte in the held-back list: the list becomes an array
  // after all, with the bytes seen so far as its first values.
  bool flush_bytes() {
    if (!in_bytes_) return true;
    in_bytes_ = false;
    if (!count(bytes_.size() * (kSlotBytes - 1))) return false;
    tree_.open(json::value_t::array);
    auto& array = tree_.top().get_ref<json::array_t&>();
    array.reserve(bytes_.size());
    for (const std::uint8_t b : bytes_) array.emplace_back(static_cast<json::number_unsigned_t>(b));
    bytes_ = {};
    return true;
  }
  template <class V>
  bool value(std::size_t bytes, V&& v) {
    if (!flush_bytes() || !count(bytes)) return false;
    tree_.add(std::forward<V>(v));
    return true;
  }
  // Counts what a value takes; false, and the reading stops, once the
  // values are past the message's own bound or the shared room.
  bool count(std::size_t bytes) {
    values_ += bytes;
    if (values_ > own_limit_) {
      too_many_ = true;
      return false;
    }
    return values_ - charged_ < kRoomStep || charge_room();
  }
  bool charge_room() {
    if (!room_ || values_ <= charged_) return true;
    if (!room_->take(values_ - charged_)) {
      out_of_room_ = true;
      return false;
    }
    charged_ = values_;
    return true;
  }

  Tree tree_;
  const std::size_t own_limit_;
  ValueRoom* room_;
  std::size_t values_ = 0;
  std::size_t charged_ = 0;  // of values_, taken from the room
  bool too_many_ = false;
  bool out_of_room_ = false;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::optional<std::int64_t> id_;
  std::string key1_, key2_;
  bool byte_list_command_ = false;
  bool in_bytes_ = false;
  std::vector<std::uint8_t> bytes_;
};

bool id_fits(const json& id) {
  return id.is_number_integer() &&
         (!id.is_number_unsigned() || id.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max());
}

}  // namespace

namespace {

// The start {"id":N,"cmd":" of a message as the page's module writes it:
// where the name begins, and the id; nullopt for any other start.
struct LeadingMembers {
  std::int64_t id = 0;
  std::size_t name_at = std::string_view::npos;
};

LeadingMembers leading_members(std::string_view text) {
  LeadingMembers out;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  auto expect = [&](std::string_view what) {
    skip();
    if (text.substr(i, what.size()) != what) return false;
    i += what.size();
    return true;
  };
  if (!expect("{") || !expect("\"id\"") || !expect(":")) return out;
  skip();
  std::int64_t id = 0;
  const char* end = text.data() + text.size();
  auto [next, ec] = std::from_chars(text.data() + i, end, id);
  if (ec != std::errc()) return out;
  // A number that goes on (a fraction, an exponent) is no id.
  if (next != end && (*next == '.' || *next == 'e' || *next == 'E')) return out;
  out.id = id;
  i = static_cast<std::size_t>(next - text.data());
  if (expect(",") && expect("\"cmd\"") && expect(":") && expect("\"")) out.name_at = i;
  return out;
}

}  // namespace

std::int64_t leading_id(std::string_view text) {
  return leading_members(text).id;
}

std::optional<std::string_view> leading_command(std::string_view text) {
  const std::size_t at = leading_members(text).name_at;
  if (at == std::string_view::npos) return std::nullopt;
  // The plain characters of a name, to its closing quotation mark: what a
  // parser makes of them is those very bytes. No command's name comes near
  // the bound, which keeps this look at the start.
  constexpr std::size_t kLongestName = 128;
  for (std::size_t i = at; i < text.size() && i - at <= kLongestName; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') return text.substr(at, i - at);
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
  return std::nullopt;
}

Message read_message(std::string_view text, ValueRoom* room) {
  Message m;
  if (text.size() > kMaxMessageBytes) {
    m.id = leading_id(text);
    m.refusal = message_too_long_text();
    return m;
  }
  json root;
  Reader reader(root, text.size(), room);
  const bool parsed = json::sax_parse(text, &reader, json::input_format_t::json, true) && reader.finish();
  // The id is read before the arguments in the page's messages, so the
  // page's call still hears of a refusal on the way.
  if (reader.too_deep() || reader.too_many_values() || reader.out_of_room()) {
    m.id = reader.id().value_or(0);
    m.refusal = reader.too_deep()          ? message_too_deep_text()
                : reader.too_many_values() ? message_too_many_values_text()
                                           : room->refusal();
    return m;
  }
  if (!parsed || !root.is_object()) {
    m.refusal = "Invalid call: not a JSON object";
    return m;
  }
  auto id = root.find("id");
  // Without its id the answer could not find its caller, so nothing runs:
  // a command with effects would be done without anyone learning of it.
  if (id == root.end() || !id_fits(*id)) {
    m.refusal = "Invalid call: the id must be an integer";
    return m;
  }
  m.id = id->get<std::int64_t>();
  auto cmd = root.find("cmd");
  if (cmd == root.end() || !cmd->is_string()) {
    m.refusal = "Invalid call: no command name";
    return m;
  }
  m.cmd = std::move(cmd->get_ref<std::string&>());
  auto args = root.find("args");
  if (args == root.end()) {
    m.args = json::object();
  } else if (!args->is_object()) {
    m.refusal = "Invalid call: the arguments must be an object";
  } else {
    m.args = std::move(*args);
  }
  if (!m.refusal) m.value_bytes = reader.value_bytes();
  return m;
}

}  // namespace framework
