// Strict readers of the whole numbers and decimals written in recorder files:
// the whole text must be the number, nothing is trimmed, and a value out of
// the type's range is no number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

// An optional "+" or "-" and one or more decimal digits, within range.
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
// An optional "+" (no "-") and one or more decimal digits, within 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text);
// Decimal digits with an optional sign, decimal point and exponent: "36.5",
// "-.5", "1.", "2e-3". No "inf" or "nan" words. A value beyond the float
// range reads as infinity, one below it as zero, as IEEE rounding gives.
std::optional<float> parse_f32(std::string_view text);

}  // namespace base
