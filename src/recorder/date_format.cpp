// Translation of recorder date formats and a small strict time-stamp parser
// for the %-letters that translation produces.
#include "recorder/date_format.h"

#include <array>
#include <chrono>
#include <optional>
#include <utility>

namespace recorder {

namespace {

// Replace-all that does not rescan what it inserted, so "f" -> "%3f" cannot
// loop and "yyyy" -> "%Y" leaves nothing for the "yy" step.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

// One field of a time stamp; nullopt until the pattern has read it.
struct Fields {
  std::optional<int> year, month, day, hour, minute, second;
};

int as_read(int value) {
  return value;
}

// Two-digit years pivot at 70: 00-69 are this century, 70-99 the last.
int pivot_two_digit_year(int value) {
  return value < 70 ? 2000 + value : 1900 + value;
}

// What one %-letter reads: up to `digits` digits, turned into the field's
// value by `value_of` and stored if it lies in [low, high]. "%3f" is no rule
// of this kind: it reads exactly three digits and stores no field.
struct LetterRule {
  char letter;
  int digits;
  std::optional<int> Fields::*field;
  int low, high;
  int (*value_of)(int);
};

constexpr LetterRule kLetterRules[] = {
    {'d', 2, &Fields::day, 1, 31, as_read},    {'m', 2, &Fields::month, 1, 12, as_read},
    {'Y', 4, &Fields::year, 0, 9999, as_read}, {'y', 2, &Fields::year, 0, 9999, pivot_two_digit_year},
    {'H', 2, &Fields::hour, 0, 23, as_read},   {'M', 2, &Fields::minute, 0, 59, as_read},
    {'S', 2, &Fields::second, 0, 59, as_read},
};

const LetterRule* rule_for(char letter) {
  for (const LetterRule& rule : kLetterRules) {
    if (rule.letter == letter) return &rule;
  }
  return nullptr;
}

// How a parse ended: kEnd to kConflict come from reading a field, the rest
// from the pattern and from what the text gave once it was all read.
enum class Step { kOk, kEnd, kInvalid, kRange, kConflict, kBadPattern, kTrailing, kNotEnough };

// The texts the two public parses share; they differ only in the conflict
// and the bad-pattern case (see describe_seconds and describe_micros).
const char* describe_common(Step step) {
  switch (step) {
    case Step::kEnd:
      return "premature end of input";
    case Step::kInvalid:
      return "input contains invalid characters";
    case Step::kRange:
      return "input is out of range";
    case Step::kTrailing:
      return "trailing input";
    case Step::kNotEnough:
      return "input is not enough for unique date and time";
    case Step::kConflict:
    case Step::kBadPattern:
    case Step::kOk:
      break;
  }
  return "";
}

// The descriptions of parse_date_time_to_unix (after its "Parse error: ").
const char* describe_seconds(Step step) {
  if (step == Step::kConflict) return "input has conflicting values";
  if (step == Step::kBadPattern) return "unsupported pattern letter";
  return describe_common(step);
}

// The descriptions of parse_date_time_to_unix_micros.
const char* describe_micros(Step step) {
  if (step == Step::kConflict) return "no possible date and time matching input";
  if (step == Step::kBadPattern) return "bad or unsupported format string";
  return describe_common(step);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads between 1 and max_digits digits (as many as stand there); at most
// four digits, so the value cannot overflow.
Step read_number(std::string_view text, std::size_t& pos, int max_digits, int& value) {
  if (pos >= text.size()) return Step::kEnd;
  if (!is_digit(text[pos])) return Step::kInvalid;
  value = 0;
  int count = 0;
  while (pos < text.size() && count < max_digits && is_digit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  return Step::kOk;
}

// Stores a field; a pattern that names the same field twice must see the
// same value both times.
Step store(std::optional<int>& field, int value, int low, int high) {
  if (value < low || value > high) return Step::kRange;
  if (field && *field != value) return Step::kConflict;
  field = value;
  return Step::kOk;
}

// Whether every "%" of the pattern starts one of the letters we read.
bool pattern_is_supported(std::string_view pattern) {
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '%') continue;
    if (p + 1 >= pattern.size()) return false;
    const char letter = pattern[++p];
    if (letter == '3') {
      if (p + 1 >= pattern.size() || pattern[p + 1] != 'f') return false;
      ++p;
    } else if (!rule_for(letter)) {
      return false;
    }
  }
  return true;
}

// The one strict reader behind both public parses: whole seconds since the
// epoch and the %3f milliseconds. An unsupported pattern letter is found only
// when the reading gets to it, so a text fault before it is reported first.
Step parse_stamp(std::string_view text, std::string_view pattern, std::int64_t& seconds, int& millis) {
  Fields f;
  millis = 0;
  std::size_t pos = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    Step step = Step::kOk;
    const char c = pattern[p];
    if (c != '%') {
      if (pos >= text.size()) {
        step = Step::kEnd;
      } else if (text[pos] != c) {
        step = Step::kInvalid;
      } else {
        ++pos;
      }
    } else {
      if (p + 1 >= pattern.size()) return Step::kBadPattern;
      const char letter = pattern[++p];
      if (const LetterRule* rule = rule_for(letter)) {
        int v = 0;
        step = read_number(text, pos, rule->digits, v);
        if (step == Step::kOk) step = store(f.*(rule->field), rule->value_of(v), rule->low, rule->high);
      } else if (letter == '3') {
        // Exactly three fraction digits, read as milliseconds.
        if (p + 1 >= pattern.size() || pattern[p + 1] != 'f') return Step::kBadPattern;
        ++p;
        millis = 0;
        for (int i = 0; i < 3 && step == Step::kOk; ++i) {
          if (pos >= text.size()) {
            step = Step::kEnd;
          } else if (!is_digit(text[pos])) {
            step = Step::kInvalid;
          } else {
            millis = millis * 10 + (text[pos] - '0');
            ++pos;
          }
        }
      } else {
        return Step::kBadPattern;
      }
    }
    if (step != Step::kOk) return step;
  }
  if (pos != text.size()) return Step::kTrailing;
  if (!f.year || !f.month || !f.day || !f.hour || !f.minute) return Step::kNotEnough;
  const std::chrono::year_month_day date{std::chrono::year(*f.year),
                                         std::chrono::month(static_cast<unsigned>(*f.month)),
                                         std::chrono::day(static_cast<unsigned>(*f.day))};
  if (!date.ok()) return Step::kRange;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  seconds = days * 86400 + std::int64_t{*f.hour} * 3600 + std::int64_t{*f.minute} * 60 + f.second.value_or(0);
  return Step::kOk;
}

}  // namespace

std::string translate_date_format(std::string_view format) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSteps{{
      {"dd", "%d"},
      {"mm", "%m"},
      {"yyyy", "%Y"},
      {"yy", "%y"},
      {"HH", "%H"},
      {"MM", "%M"},
      {"SS", "%S"},
      {"f", "%3f"},
  }};
  std::string text(format);
  for (const auto& [from, to] : kSteps) text = replace_all(text, from, to);
  return text;
}

base::Result<std::int64_t> parse_date_time_to_unix(std::string_view text, std::string_view pattern) {
  std::int64_t seconds = 0;
  int millis = 0;
  const Step step = parse_stamp(text, pattern, seconds, millis);
  if (step != Step::kOk) return base::fail(std::string("Parse error: ") + describe_seconds(step));
  return seconds;
}

base::Result<std::int64_t> parse_date_time_to_unix_micros(std::string_view text, std::string_view pattern) {
  // This parse judges the whole pattern before reading any of the text.
  if (!pattern_is_supported(pattern)) return base::fail(describe_micros(Step::kBadPattern));
  std::int64_t seconds = 0;
  int millis = 0;
  const Step step = parse_stamp(text, pattern, seconds, millis);
  if (step != Step::kOk) return base::fail(describe_micros(step));
  // Years 0 to 9999 keep this far inside 64 bits.
  return seconds * 1'000'000 + std::int64_t{millis} * 1000;
}

base::Result<double> duration_seconds(std::string_view start, std::string_view end, std::string_view format) {
  const std::string pattern = translate_date_format(format);
  auto from = parse_date_time_to_unix_micros(start, pattern);
  if (!from) return base::fail("Failed to parse start time: " + from.error());
  auto to = parse_date_time_to_unix_micros(end, pattern);
  if (!to) return base::fail("Failed to parse end time: " + to.error());
  std::int64_t micros = 0;
  // The parser's four-digit years keep every span far inside 64 bits; the
  // check stays so the contract holds whatever the parser grows into.
  if (__builtin_sub_overflow(*to, *from, &micros)) return base::fail("Duration too large");
  if (micros == 0) return base::fail("Timestamps are identical; frequency is undefined");
  return static_cast<double>(micros) / 1'000'000.0;
}

}  // namespace recorder
