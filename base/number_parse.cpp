// Strict number readers for recorder-file pieces.
#include "base/number_parse.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace base {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Magnitude of the unsigned digit run, saturated just above `limit` so that
// any number of leading zeros or digits stays cheap and safe.
std::optional<std::uint64_t> digits_value(std::string_view digits, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

template <class Int>
std::optional<Int> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
  const auto magnitude = digits_value(text, negative ? max + 1 : max);
  if (!magnitude) return std::nullopt;
  if (negative) {
    // -(max + 1) is representable; negate in unsigned space to avoid overflow.
    return static_cast<Int>(static_cast<std::int64_t>(0 - *magnitude));
  }
  return static_cast<Int>(*magnitude);
}

}  // namespace

std::optional<std::int32_t> parse_i32(std::string_view text) {
  return parse_signed<std::int32_t>(text);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  return parse_signed<std::int64_t>(text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return digits_value(text, std::numeric_limits<std::uint64_t>::max());
}

std::optional<float> parse_f32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Check the grammar first: from_chars would also take "inf", "nan" and
  // hexadecimal-looking forms that a recorder never writes.
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t leading_zeros = 0;  // zeros before the first non-zero digit
  bool seen_nonzero = false;
  while (i < text.size() && is_digit(text[i])) {
    if (text[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
    ++i;
  }
  const std::size_t int_part = i;
  std::size_t frac_part = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) {
      if (!seen_nonzero) {
        if (text[i] == '0') {
          ++leading_zeros;
        } else {
          seen_nonzero = true;
        }
      }
      ++i;
    }
    frac_part = i - start;
  }
  if (int_part == 0 && frac_part == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) {
      // Saturate: any exponent this large already decides over- or underflow.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  float value = 0.0f;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Only values beyond the float range get here, so the decimal magnitude
    // tells overflow (infinity) from underflow (zero).
    const std::int64_t magnitude = int_digits > 0 ? exponent + static_cast<std::int64_t>(int_digits)
                                                  : exponent - static_cast<std::int64_t>(leading_zeros);
    value = magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace base
