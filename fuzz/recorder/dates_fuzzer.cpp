// Fuzz target: a recorder format, a newline, then a time stamp. The format is
// translated and the stamp parsed with the result and with the raw format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "recorder/date_format.h"

namespace {

// Bounds of what four-digit years can give: 0000-01-01 to 9999-12-31 23:59:59.
constexpr std::int64_t kFirst = -62'167'219'200;
constexpr std::int64_t kLast = 253'402'300'799;

void check(std::string_view text, std::string_view pattern) {
  auto r = recorder::parse_date_time_to_unix(text, pattern);
  if (!r) {
    if (r.error().rfind("Parse error: ", 0) != 0) std::abort();
    return;
  }
  if (*r < kFirst || *r > kLast) std::abort();
  // A text the pattern used up completely cannot take one more character.
  std::string longer(text);
  longer.push_back('x');
  if (recorder::parse_date_time_to_unix(longer, pattern)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view format = input.substr(0, nl);
  const std::string_view text = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
  const std::string pattern = recorder::translate_date_format(format);
  check(text, pattern);
  check(text, format);
  return 0;
}
