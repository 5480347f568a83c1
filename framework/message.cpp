// The relay's messages, read by a SAX handler in front of the library's own
// tree builder: it counts the nesting, keeps the id and the command name as
// they pass, and gathers the byte list of a file write into one binary value.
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

namespace {

// The one command whose argument is a byte list, under "data".
constexpr std::string_view kByteListCommand = "plugin:fs|write_file";

class Reader {
 public:
  explicit Reader(json& root) : dom_(root, false) {}

  bool too_deep() const { return too_deep_; }
  std::optional<std::int64_t> id() const { return id_; }

  bool null() {
    return value([&] { return dom_.null(); });
  }
  bool boolean(bool v) {
    return value([&] { return dom_.boolean(v); });
  }
  bool number_integer(json::number_integer_t v) {
    if (depth_ == 1 && key1_ == "id") id_ = v;
    if (in_bytes_ && v >= 0 && v <= 255) return byte(static_cast<std::uint8_t>(v));
    return value([&] { return dom_.number_integer(v); });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (depth_ == 1 && key1_ == "id" &&
        v <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
      id_ = static_cast<std::int64_t>(v);
    if (in_bytes_ && v <= 255) return byte(static_cast<std::uint8_t>(v));
    return value([&] { return dom_.number_unsigned(v); });
  }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return value([&] { return dom_.number_float(v, s); });
  }
  bool string(json::string_t& v) {
    if (depth_ == 1 && key1_ == "cmd") byte_list_command_ = v == kByteListCommand;
    return value([&] { return dom_.string(v); });
  }
  bool binary(json::binary_t& v) {
    return value([&] { return dom_.binary(v); });
  }

  bool start_object(std::size_t n) {
    if (!flush_bytes() || !enter()) return false;
    return dom_.start_object(n);
  }
  bool key(json::string_t& k) {
    if (depth_ == 1) key1_ = k;
    if (depth_ == 2) key2_ = k;
    return dom_.key(k);
  }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    // The argument "data" of a write, as an array: held back until it
    // proves to be bytes only.
    if (depth_ == 2 && byte_list_command_ && key1_ == "args" && key2_ == "data") {
      if (!enter()) return false;
      in_bytes_ = true;
      bytes_.clear();
      return true;
    }
    if (!flush_bytes() || !enter()) return false;
    return dom_.start_array(n);
  }
  bool end_array() {
    --depth_;
    if (in_bytes_) {
      in_bytes_ = false;
      json::binary_t bytes(std::move(bytes_));
      bytes_ = {};
      return dom_.binary(bytes);
    }
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
    return dom_.parse_error(at, token, e);
  }

 private:
  bool enter() {
    if (++depth_ > kMaxMessageDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }
  bool byte(std::uint8_t b) {
    bytes_.push_back(b);
    return true;
  }
  // Anything but a byte in the held-back list: the list becomes an array
  // after all, with the bytes seen so far as its first values.
  bool flush_bytes() {
    if (!in_bytes_) return true;
    in_bytes_ = false;
    if (!dom_.start_array(bytes_.size())) return false;
    for (const std::uint8_t b : bytes_) {
      if (!dom_.number_unsigned(b)) return false;
    }
    bytes_ = {};
    return true;
  }
  template <class F>
  bool value(F&& add) {
    if (!flush_bytes()) return false;
    return add();
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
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

std::int64_t leading_id(std::string_view text) {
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
  if (!expect("{") || !expect("\"id\"") || !expect(":")) return 0;
  skip();
  std::int64_t id = 0;
  const char* end = text.data() + text.size();
  auto [next, ec] = std::from_chars(text.data() + i, end, id);
  if (ec != std::errc()) return 0;
  // A number that goes on (a fraction, an exponent) is no id.
  if (next != end && (*next == '.' || *next == 'e' || *next == 'E')) return 0;
  return id;
}

Message read_message(std::string_view text) {
  Message m;
  if (text.size() > kMaxMessageBytes) {
    m.id = leading_id(text);
    m.refusal = message_too_long_text();
    return m;
  }
  json root;
  Reader reader(root);
  const bool parsed = json::sax_parse(text, &reader, json::input_format_t::json, true);
  if (reader.too_deep()) {
    // The id is read before the arguments in the page's messages, so the
    // page's call still hears of its refusal.
    m.id = reader.id().value_or(0);
    m.refusal = message_too_deep_text();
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
  return m;
}

}  // namespace framework
