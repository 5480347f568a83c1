// Rewriting a record's time stamp in a DAT file's notation.
#include "exports/enhanced_dat_timestamp.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Builds the smallest header the rewrite can work with, as header keys mapped to lists of values.
// Each argument replaces one value, so a case can change the pattern, a separator or the combined
// flag and keep the rest. The defaults describe a dotted date with a four-digit year, a colon in
// the time and a tab between date and time.
recorder::HeaderFields dat_header(const std::string& date_format = "dd.mm.yyyy",
                                  const std::string& date_separator = ".",
                                  const std::string& time_separator = ":",
                                  const std::string& combined = "0") {
  // "Date def.:" holds two values in a fixed order, pattern first and separator second.
  // MissingValuesFail depends on this shape when it cuts the list down to one value.
  return {{"Date def.:", {date_format, date_separator}},
          {"Time def.:", {time_separator}},
          {"Date & Time:", {combined}},
          {"Recorder:", {"JVX"}}};
}

TEST(EnhancedDatTimestamp, Rewrites) {
  struct Case {
    const char* name;
    std::string timestamp;
    recorder::HeaderFields header;
    std::string expected;
  };
  // With the defaults, "17.03.23 10:15:22" is split at its space. The last date part "23" has two
  // bytes and the pattern contains "yyyy", so it becomes "2023"; "123" has three bytes and stays.
  // Two spaces in a row leave an empty piece between them, and that piece is taken as the time,
  // which is why the result ends in a bare tab.
  const Case cases[] = {
      {"two-digit year widened, tab between", "17.03.23 10:15:22", dat_header(), "17.03.2023\t10:15:22"},
      {"four-digit year unchanged", "17.03.2023 10:15:22", dat_header(), "17.03.2023\t10:15:22"},
      {"no time part gives midnight", "17.03.23", dat_header(), "17.03.2023\t00:00:00"},
      {"pieces after the time are dropped", "17.03.23 10:15:22 extra", dat_header(), "17.03.2023\t10:15:22"},
      {"two spaces give an empty time", "17.03.23  10:15:22", dat_header(), "17.03.2023\t"},
      {"pieces are trimmed", "\t17.03.23\xC2\xA0 10:15:22\r", dat_header(), "17.03.2023\t10:15:22"},
      {"combined flag 1 joins with a space", "17.03.23 10:15:22", dat_header("dd.mm.yyyy", ".", ":", "1"),
       "17.03.2023 10:15:22"},
      {"combined flag other than 1 is a tab", "17.03.23 10:15:22", dat_header("dd.mm.yyyy", ".", ":", "01"),
       "17.03.2023\t10:15:22"},
      {"time separator point", "17.03.23 10:15:22", dat_header("dd.mm.yyyy", ".", "."),
       "17.03.2023\t10.15.22"},
      {"midnight takes the time separator", "17.03.23", dat_header("dd.mm.yyyy", ".", "."),
       "17.03.2023\t00.00.00"},
      {"two-digit pattern leaves the year", "17.03.23 10:15:22", dat_header("dd.mm.yy"),
       "17.03.23\t10:15:22"},
      {"upper-case YYYY does not count", "17.03.23 10:15:22", dat_header("dd.mm.YYYY"), "17.03.23\t10:15:22"},
      {"other separator leaves a dotted date", "17.03.23 10:15:22", dat_header("dd/mm/yyyy", "/"),
       "17.03.23\t10:15:22"},
      {"slash date widened", "17/03/23 10:15:22", dat_header("dd/mm/yyyy", "/"), "17/03/2023\t10:15:22"},
      {"a bare two-byte date is its own year", "23 10:15:22", dat_header(), "2023\t10:15:22"},
      {"a three-digit last part is kept", "17.03.123 1:2:3", dat_header(), "17.03.123\t1:2:3"},
      {"multi-byte separator", "17--03--23 10:15:22", dat_header("dd--mm--yyyy", "--"),
       "17--03--2023\t10:15:22"},
      {"empty separator widens nothing", "23 10:15:22", dat_header("yyyy", ""), "23\t10:15:22"},
      {"empty time stamp", "", dat_header(), "\t00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy is taken before the call so that the last check can show that rewriting a time
    // stamp leaves the caller's header as it was.
    const recorder::HeaderFields before = c.header;
    auto out = exports::enhanced_dat_timestamp(c.timestamp, c.header);
    // This has to stop the test on failure, because the next line reads the value, which exists
    // only in a successful result.
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, c.expected);
    EXPECT_EQ(c.header, before);
  }
}

TEST(EnhancedDatTimestamp, MissingValuesFail) {
  struct Case {
    const char* name;
    recorder::HeaderFields header;
    std::string error;
  };
  // Starts from a complete header on each call and removes one key, so the expected message can
  // only be about that key.
  auto without = [](const std::string& key) {
    recorder::HeaderFields h = dat_header();
    h.erase(key);
    return h;
  };
  // Here the key is present but its list is too short, which must give a different message from a
  // missing key.
  recorder::HeaderFields one_date_value = dat_header();
  one_date_value["Date def.:"] = {"dd.mm.yyyy"};
  // An empty list under an existing key is reported as having no value, not as a missing key.
  recorder::HeaderFields no_time_value = dat_header();
  no_time_value["Time def.:"] = {};
  const Case cases[] = {
      {"no date def", without("Date def.:"), "Missing header key \"Date def.:\""},
      {"date def with one value", one_date_value, "Header key \"Date def.:\" has no second value"},
      {"no time def", without("Time def.:"), "Missing header key \"Time def.:\""},
      {"time def without value", no_time_value, "Header key \"Time def.:\" has no value"},
      {"no date and time flag", without("Date & Time:"), "Missing header key \"Date & Time:\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same header error is expected for a well-formed, an empty and a meaningless time stamp,
    // so the outcome for a faulty header must not depend on the stamp.
    for (const char* stamp : {"17.03.23 10:15:22", "", "garbage"}) {
      auto out = exports::enhanced_dat_timestamp(stamp, c.header);
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), c.error);
    }
  }
}

}  // namespace
