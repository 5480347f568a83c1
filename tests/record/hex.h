// Byte strings written as hex in test tables: hex("58 05 0A") and back.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testhex {

// Pairs of hex digits; spaces between pairs are ignored. "FF*9" repeats the
// byte FF nine times, for the ten-byte varints of negative values.
inline std::string hex(std::string_view text) {
  std::string out;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::invalid_argument("bad hex digit");
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) throw std::invalid_argument("odd hex digit count");
    const char byte = static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1]));
    i += 2;
    int count = 1;
    if (i < text.size() && text[i] == '*') {
      count = 0;
      for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        count = count * 10 + (text[i] - '0');
      }
    }
    out.append(static_cast<std::size_t>(count), byte);
  }
  return out;
}

inline std::string to_hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (const unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

}  // namespace testhex
