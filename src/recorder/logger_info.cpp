// The recorder text's sequence and logger ids.
#include "recorder/logger_info.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace recorder {

namespace {

// Unicode 15.0 General_Category Nd (decimal digits), as first and last code
// point of each run. Recorder texts are matched with "\d+" in its Unicode
// sense, so a run of Arabic-Indic digits is a digit group too (one that then
// fails to read as a number).
constexpr std::array<std::pair<char32_t, char32_t>, 64> kDecimalDigits{{
    {0x30, 0x39},       {0x660, 0x669},     {0x6F0, 0x6F9},     {0x7C0, 0x7C9},     {0x966, 0x96F},
    {0x9E6, 0x9EF},     {0xA66, 0xA6F},     {0xAE6, 0xAEF},     {0xB66, 0xB6F},     {0xBE6, 0xBEF},
    {0xC66, 0xC6F},     {0xCE6, 0xCEF},     {0xD66, 0xD6F},     {0xDE6, 0xDEF},     {0xE50, 0xE59},
    {0xED0, 0xED9},     {0xF20, 0xF29},     {0x1040, 0x1049},   {0x1090, 0x1099},   {0x17E0, 0x17E9},
    {0x1810, 0x1819},   {0x1946, 0x194F},   {0x19D0, 0x19D9},   {0x1A80, 0x1A89},   {0x1A90, 0x1A99},
    {0x1B50, 0x1B59},   {0x1BB0, 0x1BB9},   {0x1C40, 0x1C49},   {0x1C50, 0x1C59},   {0xA620, 0xA629},
    {0xA8D0, 0xA8D9},   {0xA900, 0xA909},   {0xA9D0, 0xA9D9},   {0xA9F0, 0xA9F9},   {0xAA50, 0xAA59},
    {0xABF0, 0xABF9},   {0xFF10, 0xFF19},   {0x104A0, 0x104A9}, {0x10D30, 0x10D39}, {0x11066, 0x1106F},
    {0x110F0, 0x110F9}, {0x11136, 0x1113F}, {0x111D0, 0x111D9}, {0x112F0, 0x112F9}, {0x11450, 0x11459},
    {0x114D0, 0x114D9}, {0x11650, 0x11659}, {0x116C0, 0x116C9}, {0x11730, 0x11739}, {0x118E0, 0x118E9},
    {0x11950, 0x11959}, {0x11C50, 0x11C59}, {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9}, {0x11F50, 0x11F59},
    {0x16A60, 0x16A69}, {0x16AC0, 0x16AC9}, {0x16B50, 0x16B59}, {0x1D7CE, 0x1D7FF}, {0x1E140, 0x1E149},
    {0x1E2F0, 0x1E2F9}, {0x1E4F0, 0x1E4F9}, {0x1E950, 0x1E959}, {0x1FBF0, 0x1FBF9},
}};

bool is_decimal_digit(char32_t c) {
  const auto it = std::upper_bound(kDecimalDigits.begin(), kDecimalDigits.end(), c,
                                   [](char32_t v, const auto& run) { return v < run.first; });
  return it != kDecimalDigits.begin() && c <= std::prev(it)->second;
}

struct Run {
  std::size_t begin;
  std::size_t end;  // one past the last byte
};

// The first `wanted` digit groups, left to right.
std::vector<Run> first_digit_runs(std::string_view text, std::size_t wanted) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::vector<Run> runs;
  std::size_t pos = 0;
  std::size_t start = kNone;  // of the group being read
  while (pos < text.size() && runs.size() < wanted) {
    // A byte that starts no valid sequence is one non-digit.
    const base::CodePointAt at = base::decode_utf8_at(text, pos);
    const std::size_t len = at.length == 0 ? 1 : at.length;
    const bool digit = at.length != 0 && is_decimal_digit(at.value);
    if (digit && start == kNone) start = pos;
    if (!digit && start != kNone) {
      runs.push_back({start, pos});
      start = kNone;
    }
    pos += len;
  }
  if (start != kNone && runs.size() < wanted) runs.push_back({start, text.size()});
  return runs;
}

// A digit group read as a signed 32-bit number, byte by byte from the left:
// a byte that is not 0-9 fails at once, a value past the range fails where it
// passes it, whichever comes first.
base::Result<std::int32_t> read_group(std::string_view digits) {
  std::int32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return base::fail("invalid digit found in string");
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return base::fail("number too large to fit in target type");
    }
  }
  return value;
}

}  // namespace

base::Result<LoggerInfo> parse_logger_info(std::string_view recorder) {
  const std::vector<Run> runs = first_digit_runs(recorder, 2);
  if (runs.size() < 2) return base::fail("Invalid seq_logger_id format - need at least 2 digit groups");
  auto sequence = read_group(recorder.substr(runs[0].begin, runs[0].end - runs[0].begin));
  if (!sequence) return base::fail(sequence.error());
  auto logger = read_group(recorder.substr(runs[1].begin, runs[1].end - runs[1].begin));
  if (!logger) return base::fail(logger.error());
  LoggerInfo info;
  info.sequence_id = *sequence;
  info.logger_id = *logger;
  info.logger =
      std::string(recorder.substr(runs[0].end, runs[1].begin - runs[0].end)) + std::to_string(*logger);
  return info;
}

}  // namespace recorder
