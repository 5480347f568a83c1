// Test helper: ACT activity files built from small tables (header keys and
// TAB-joined data rows) in a temporary folder that the test owns.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/recorder_fixtures.h"

namespace act_fixtures {

using fixtures::TempDir;

struct Key {
  std::string key;
  std::vector<std::string> values;
};

// A logger's header: decimal comma, dates dd.mm.yyyy with ".", time with
// ":", date and time in one field, and the five columns right after it:
// id, time stamp, x, y, z, variance, activity.
inline std::vector<Key> default_keys() {
  return {
      {"Recorder:", {"ACT 7-0101 Test"}},
      {"Field separation:", {"0"}},
      {"Decimal point:", {","}},
      {"Date def.:", {"dd.mm.yyyy", "."}},
      {"Time def.:", {":"}},
      {"Date & Time:", {"1"}},
      {"Series", {"0", "Xn"}},
      {"Series", {"1", "Yn"}},
      {"Series", {"2", "Zn"}},
      {"Series", {"3", "VAR(Minute)"}},
      {"Series", {"4", "ACT"}},
  };
}

// Replaces the values of the first entry of `key`, or appends the key.
inline std::vector<Key> with(std::vector<Key> keys, std::string_view key, std::vector<std::string> values) {
  for (auto& k : keys) {
    if (k.key == key) {
      k.values = std::move(values);
      return keys;
    }
  }
  keys.push_back({std::string(key), std::move(values)});
  return keys;
}

// Drops every entry of `key`; for "Series", only the one whose marker is
// `marker`.
inline std::vector<Key> without(std::vector<Key> keys, std::string_view key, std::string_view marker = {}) {
  std::vector<Key> out;
  for (auto& k : keys) {
    const bool match = k.key == key && (marker.empty() || (k.values.size() >= 2 && k.values[1] == marker));
    if (!match) out.push_back(std::move(k));
  }
  return out;
}

inline std::string header_text(const std::vector<Key>& keys) {
  std::string out;
  int n = 1;
  for (const auto& k : keys) {
    out.append("#").append(std::to_string(n++)).append("\t").append(k.key);
    for (const auto& v : k.values) out.append("\t").append(v);
    out.append("\n");
  }
  return out;
}

// One data line: the fields joined by TAB, with a line feed.
inline std::string row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back('\t');
    out.append(fields[i]);
  }
  out.push_back('\n');
  return out;
}

// `count` lines of one id in the default layout, 0.25 s apart from
// "01.02.2023 10:00:00,000", with x = 10 + k, y = 20 + k, z = 30 + k, the
// variance "0,5" and the activity "12".
inline std::string record_rows(int id, int count, int first_quarter = 0) {
  std::string out;
  for (int k = 0; k < count; ++k) {
    const int quarter = first_quarter + k;
    const int ms = (quarter % 4) * 250;
    const int sec = (quarter / 4) % 60;
    const int min = quarter / 240;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "01.02.2023 10:%02d:%02d,%03d", min, sec, ms);
    out += row({std::to_string(id), stamp, std::to_string(10 + k), std::to_string(20 + k),
                std::to_string(30 + k), "0,5", "12"});
  }
  return out;
}

}  // namespace act_fixtures
