// Compact JSON output with shortest round-trip numbers.
#include "base/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace base::json {

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of characters that stand as they are go out in one append; a long
  // text (a record's JSON answered as a string) is mostly one run.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_int(std::string& out, std::int64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 24 bytes always hold an int64
  out.append(buf, end);
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Scientific shortest form gives the digits and the exponent in one go:
  // "-d.ddde+XX". Re-lay them out in the plain/exponent layout.
  char sci[40];
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  (void)ec;  // 40 bytes hold every double's shortest scientific form
  const char* p = sci;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  int length = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[length++] = *p;
    ++p;
  }
  // to_chars writes no terminator: the exponent is read from the characters
  // it wrote and nothing past them, whatever an earlier call left in `sci`.
  // from_chars takes a "-" but no "+".
  int exp10 = 0;  // value = d.ddd * 10^exp10
  const char* exponent = p + 1;
  if (exponent < end && *exponent == '+') ++exponent;
  std::from_chars(exponent, end, exp10);
  // Position of the decimal point counted from the first digit.
  const int point = exp10 + 1;
  if (length == 1 && digits[0] == '0') {
    out += "0.0";
  } else if (point >= length && point <= 16) {
    out.append(digits, length);
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(digits, point);
    out.push_back('.');
    out.append(digits + point, length - point);
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, length);
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, length - 1);
    }
    out.push_back('e');
    append_int(out, point - 1);
  }
}

std::string string_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_string(out, text);
  return out;
}

std::string int_value(std::int64_t value) {
  std::string out;
  append_int(out, value);
  return out;
}

std::string double_value(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

std::string lossy_string_value(std::string_view bytes) {
  return string_value(decode_utf8_lossy(bytes));
}

void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::begin_object() {
  separate();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_object() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  separate();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  separate();
  append_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

Writer& Writer::value(std::int64_t v) {
  separate();
  append_int(out_, v);
  return *this;
}

Writer& Writer::value(double v) {
  separate();
  append_double(out_, v);
  return *this;
}

Writer& Writer::value(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::value(std::string_view v) {
  separate();
  append_string(out_, v);
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

Writer& Writer::int_array(std::span<const std::int32_t> values) {
  begin_array();
  if (!values.empty()) first_.back() = false;
  // The numbers are laid out in a block on the stack and appended a block
  // at a time: at most 11 characters and a comma each.
  constexpr std::size_t kBlock = 1024;
  char block[kBlock * 12];
  for (std::size_t at = 0; at < values.size(); at += kBlock) {
    const std::size_t end = std::min(values.size(), at + kBlock);
    char* p = block;
    for (std::size_t i = at; i < end; ++i) {
      if (i != 0) *p++ = ',';
      p = std::to_chars(p, p + 11, values[i]).ptr;
    }
    out_.append(block, static_cast<std::size_t>(p - block));
  }
  return end_array();
}

SortedObject& SortedObject::set_raw(std::string_view key, std::string json) {
  for (auto& member : members_) {
    if (member.first == key) {
      member.second = std::move(json);
      return *this;
    }
  }
  members_.emplace_back(std::string(key), std::move(json));
  return *this;
}

SortedObject& SortedObject::set(std::string_view key, std::int64_t v) {
  std::string s;
  append_int(s, v);
  return set_raw(key, std::move(s));
}

SortedObject& SortedObject::set(std::string_view key, double v) {
  std::string s;
  append_double(s, v);
  return set_raw(key, std::move(s));
}

SortedObject& SortedObject::set(std::string_view key, bool v) {
  return set_raw(key, v ? "true" : "false");
}

SortedObject& SortedObject::set(std::string_view key, std::string_view v) {
  std::string s;
  append_string(s, v);
  return set_raw(key, std::move(s));
}

SortedObject& SortedObject::set_null(std::string_view key) {
  return set_raw(key, "null");
}

SortedObject& SortedObject::set(std::string_view key, std::span<const std::int32_t> values) {
  Writer w;
  w.reserve(values.size() * 5 + 2);
  w.int_array(values);
  return set_raw(key, w.take());
}

std::string SortedObject::str() const {
  std::vector<const std::pair<std::string, std::string>*> order;
  order.reserve(members_.size());
  std::size_t bytes = 2;
  for (const auto& m : members_) {
    order.push_back(&m);
    bytes += m.first.size() + m.second.size() + 4;
  }
  // std::string compares as unsigned bytes through char_traits<char>::compare
  // only for equal-signedness chars; compare explicitly as unsigned.
  std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return std::lexicographical_compare(
        a->first.begin(), a->first.end(), b->first.begin(), b->first.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  std::string out;
  out.reserve(bytes);
  out.push_back('{');
  bool first = true;
  for (const auto* m : order) {
    if (!first) out.push_back(',');
    first = false;
    append_string(out, m->first);
    out.push_back(':');
    out += m->second;
  }
  out.push_back('}');
  return out;
}

}  // namespace base::json
