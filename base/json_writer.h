// The writer of every JSON text the native side answers: compact (no white
// space), integers in plain decimal, floats widened to double and written in
// the shortest form that reads back, null for a value that is not finite.
// Reading JSON is nlohmann's job; its number output is not shortest, so all
// output goes through here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::json {

// A quoted, escaped JSON string: '"' and '\\' escaped, control characters as
// \b \f \n \r \t or \u00XX, everything else (UTF-8 included) as it is.
void append_string(std::string& out, std::string_view text);
void append_int(std::string& out, std::int64_t value);
// The shortest digits that read back as the double, laid out in plain
// notation with ".0" for a whole value (72.0, 0.10000000149011612) while the
// decimal point lies within 16 digits, otherwise as "1e16" / "2.5e-7"; null
// when the value is not finite.
void append_double(std::string& out, double value);
// A single-precision value widened to double first, so the page receives the
// exact stored value (0.1f arrives as 0.10000000149011612).
inline void append_float(std::string& out, float value) {
  append_double(out, static_cast<double>(value));
}

// Each of those as one whole JSON value of its own: a command's or a
// service's answer, an event's payload.
std::string string_value(std::string_view text);
std::string int_value(std::int64_t value);
std::string double_value(double value);
// A text from the system (a file name: bytes on this platform) as a JSON
// string, which carries only UTF-8: each invalid sequence becomes U+FFFD.
std::string lossy_string_value(std::string_view bytes);

// A text that is already one whole JSON value (a JSON string with its
// quotes, say): an answer passes it on as it is, quoting nothing again.
struct Encoded {
  std::string json;
};

// Streaming writer that places the commas itself.
class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& value(std::int64_t v);
  Writer& value(std::int32_t v) { return value(static_cast<std::int64_t>(v)); }
  Writer& value(std::uint32_t v) { return value(static_cast<std::int64_t>(v)); }
  Writer& value(double v);
  Writer& value(float v) { return value(static_cast<double>(v)); }
  Writer& value(bool v);
  Writer& value(std::string_view v);
  Writer& value(const char* v) { return value(std::string_view(v)); }
  Writer& value(const std::string& v) { return value(std::string_view(v)); }
  Writer& null();
  // An already written JSON value.
  Writer& raw(std::string_view json);
  Writer& int_array(std::span<const std::int32_t> values);

  std::string& buffer() { return out_; }
  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  void separate();

  std::string out_;
  std::vector<bool> first_;  // one entry per open container
  bool after_key_ = false;
};

// An object whose members come out in byte order of their keys, whatever the
// order in which they were set; a key set twice keeps its last value.
class SortedObject {
 public:
  SortedObject& set_raw(std::string_view key, std::string json);
  SortedObject& set(std::string_view key, std::int64_t v);
  SortedObject& set(std::string_view key, std::int32_t v) { return set(key, static_cast<std::int64_t>(v)); }
  SortedObject& set(std::string_view key, double v);
  SortedObject& set(std::string_view key, float v) { return set(key, static_cast<double>(v)); }
  SortedObject& set(std::string_view key, bool v);
  SortedObject& set(std::string_view key, std::string_view v);
  SortedObject& set(std::string_view key, const char* v) { return set(key, std::string_view(v)); }
  SortedObject& set(std::string_view key, const std::string& v) { return set(key, std::string_view(v)); }
  SortedObject& set_null(std::string_view key);
  SortedObject& set(std::string_view key, std::span<const std::int32_t> values);

  std::string str() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace base::json
