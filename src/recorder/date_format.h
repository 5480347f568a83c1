// The recorders' date-time vocabulary: their format letters turned into a
// %-letter pattern, and a time stamp read with such a pattern into Unix seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace recorder {

// Replaces, one step after the other and each everywhere, "dd" by "%d", "mm"
// by "%m", "yyyy" by "%Y", "yy" by "%y", "HH" by "%H", "MM" by "%M", "SS" by
// "%S" and "f" by "%3f"; every other character stays. Never fails.
std::string translate_date_format(std::string_view format);

// Whole seconds since 1970-01-01 00:00:00 of `text` read with `pattern` as
// UTC, the fraction dropped. Pattern letters: %d %m %Y %y %H %M %S and %3f;
// every other pattern character must stand as it is in the text, and the
// whole text must be used. Fails with "Parse error: " and the cause.
base::Result<std::int64_t> parse_date_time_to_unix(std::string_view text, std::string_view pattern);

// Microseconds since 1970-01-01 00:00:00 of `text` read with `pattern` as
// UTC, the %3f fraction kept (as milliseconds). Same pattern letters and
// whole-text rule as above; the text must give a full date, the hour and the
// minutes. The error text is the parser's description alone, no prefix:
// "input is out of range", "no possible date and time matching input",
// "input is not enough for unique date and time", "input contains invalid
// characters", "premature end of input", "trailing input", or "bad or
// unsupported format string" (checked before any of the text is read).
base::Result<std::int64_t> parse_date_time_to_unix_micros(std::string_view text, std::string_view pattern);

// Seconds from `start` to `end`, both read with the recorder date format
// `format` (microsecond resolution; negative when end lies before start).
// Errors: "Failed to parse start time: " / "Failed to parse end time: " +
// the parser's text, "Duration too large", "Timestamps are identical;
// frequency is undefined". The page's duration command and the activity
// loader both answer with it.
base::Result<double> duration_seconds(std::string_view start, std::string_view end, std::string_view format);

}  // namespace recorder
