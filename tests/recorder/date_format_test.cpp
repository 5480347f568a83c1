// Recorder date formats: the translation to %-letters and the strict parse
// to Unix seconds.
#include "recorder/date_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using recorder::parse_date_time_to_unix;
using recorder::translate_date_format;

// Unix seconds computed independently of the parser, from the calendar.
std::int64_t unix_seconds(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  const auto days = sys_days(year_month_day{year(y), month(m), day(d)});
  return duration_cast<seconds>(days.time_since_epoch()).count() + hh * 3600 + mm * 60 + ss;
}

TEST(TranslateDateFormat, ReplacesEachLetterGroupInOrder) {
  struct Case {
    const char* name;
    std::string format;
    std::string pattern;
  };
  const Case cases[] = {
      {"day first with fraction", "dd.mm.yyyy HH:MM:SS.f", "%d.%m.%Y %H:%M:%S.%3f"},
      {"month first, two-digit year, comma fraction", "mm/dd/yy HH.MM.SS,f", "%m/%d/%y %H.%M.%S,%3f"},
      {"three y: two-letter step takes the first pair", "yyy", "%yy"},
      {"five y: four-letter step runs first", "yyyyy", "%Yy"},
      {"three d leaves one d", "ddd", "%dd"},
      {"every f is replaced, inserted text not rescanned", "fff", "%3f%3f%3f"},
      {"lower-case hours and seconds are not letters of the vocabulary", "hh:mm:ss", "hh:%m:ss"},
      {"empty", "", ""},
      {"separators and percent signs stay", "dd-mm-yy %x", "%d-%m-%y %x"},
      {"upper-case MM is minutes, lower mm month", "MMmm", "%M%m"},
      {"f inside other text", "of", "o%3f"},
      {"inserted %d is not matched by later steps", "dddd", "%d%d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translate_date_format(c.format), c.pattern);
  }
}

TEST(ParseDateTimeToUnix, ReadsValidTimeStamps) {
  struct Case {
    const char* name;
    std::string text;
    std::string pattern;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"fraction is dropped", "01.02.2023 12:34:56.789", "%d.%m.%Y %H:%M:%S.%3f",
       unix_seconds(2023, 2, 1, 12, 34, 56)},
      {"two-digit 69 is 2069", "31.12.69 23:59:59", "%d.%m.%y %H:%M:%S",
       unix_seconds(2069, 12, 31, 23, 59, 59)},
      {"two-digit 70 is 1970", "01.01.70 00:00:00", "%d.%m.%y %H:%M:%S", 0},
      {"two-digit 00 is 2000", "01.01.00 00:00:00", "%d.%m.%y %H:%M:%S", unix_seconds(2000, 1, 1, 0, 0, 0)},
      {"before the epoch is negative", "31.12.1969 23:59:59", "%d.%m.%Y %H:%M:%S", -1},
      {"epoch", "01.01.1970 00:00:00", "%d.%m.%Y %H:%M:%S", 0},
      {"month first with slashes", "02/29/24 08.15.30,123", "%m/%d/%y %H.%M.%S,%3f",
       unix_seconds(2024, 2, 29, 8, 15, 30)},
      {"seconds may be absent", "05.06.2021 07:08", "%d.%m.%Y %H:%M", unix_seconds(2021, 6, 5, 7, 8, 0)},
      {"single-digit fields", "1.2.2023 3:04:05", "%d.%m.%Y %H:%M:%S", unix_seconds(2023, 2, 1, 3, 4, 5)},
      {"literal letters must match", "T01x02x2023 10:11", "T%dx%mx%Y %H:%M",
       unix_seconds(2023, 2, 1, 10, 11, 0)},
      {"same field twice with same value", "01 01.02.2023 10:11", "%d %d.%m.%Y %H:%M",
       unix_seconds(2023, 2, 1, 10, 11, 0)},
      {"leap day 2000", "29.02.2000 00:00:00", "%d.%m.%Y %H:%M:%S", unix_seconds(2000, 2, 29, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_date_time_to_unix(c.text, c.pattern);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(ParseDateTimeToUnix, LastSecondOf2069IsThatYear) {
  auto r = parse_date_time_to_unix("31.12.69 23:59:59", "%d.%m.%y %H:%M:%S");
  ASSERT_TRUE(r.ok()) << r.error();
  // One second before 2070 starts, not one before 1970.
  EXPECT_EQ(*r + 1, unix_seconds(2070, 1, 1, 0, 0, 0));
}

TEST(ParseDateTimeToUnix, RejectsWithParserDescription) {
  struct Case {
    const char* name;
    std::string text;
    std::string pattern;
    std::string error;
  };
  const Case cases[] = {
      {"text stops before the fraction", "01.02.2023 12:34:56", "%d.%m.%Y %H:%M:%S.%3f",
       "Parse error: premature end of input"},
      {"text left over", "01.02.2023 12:34:56.789", "%d.%m.%Y %H:%M:%S", "Parse error: trailing input"},
      {"month 13", "01.13.2023 12:34:56", "%d.%m.%Y %H:%M:%S", "Parse error: input is out of range"},
      {"day 0", "00.01.2023 12:34:56", "%d.%m.%Y %H:%M:%S", "Parse error: input is out of range"},
      {"hour 24", "01.01.2023 24:00:00", "%d.%m.%Y %H:%M:%S", "Parse error: input is out of range"},
      {"minute 60", "01.01.2023 23:60:00", "%d.%m.%Y %H:%M:%S", "Parse error: input is out of range"},
      {"30 February", "30.02.2023 12:00:00", "%d.%m.%Y %H:%M:%S", "Parse error: input is out of range"},
      {"29 February of a common year", "29.02.2023 12:00:00", "%d.%m.%Y %H:%M:%S",
       "Parse error: input is out of range"},
      {"wrong separator", "01-02-2023 12:34:56", "%d.%m.%Y %H:%M:%S",
       "Parse error: input contains invalid characters"},
      {"letter in a number", "x1.02.2023 12:34:56", "%d.%m.%Y %H:%M:%S",
       "Parse error: input contains invalid characters"},
      {"fraction of two digits", "01.02.2023 12:34:56.78", "%d.%m.%Y %H:%M:%S.%3f",
       "Parse error: premature end of input"},
      {"fraction with a letter", "01.02.2023 12:34:56.7a9", "%d.%m.%Y %H:%M:%S.%3f",
       "Parse error: input contains invalid characters"},
      {"no time", "01.02.2023", "%d.%m.%Y", "Parse error: input is not enough for unique date and time"},
      {"no minutes", "01.02.2023 12", "%d.%m.%Y %H",
       "Parse error: input is not enough for unique date and time"},
      {"no year", "01.02 12:34", "%d.%m %H:%M", "Parse error: input is not enough for unique date and time"},
      {"empty text", "", "%d.%m.%Y %H:%M:%S", "Parse error: premature end of input"},
      {"empty text and pattern", "", "", "Parse error: input is not enough for unique date and time"},
      {"same field twice, different values", "01 02.02.2023 10:11", "%d %d.%m.%Y %H:%M",
       "Parse error: input has conflicting values"},
      {"unknown pattern letter", "01.02.2023 10:11", "%d.%m.%Y %H:%M%q",
       "Parse error: unsupported pattern letter"},
      {"pattern ends in a percent sign", "01.02.2023 10:11", "%d.%m.%Y %H:%M%",
       "Parse error: unsupported pattern letter"},
      {"%3 without f", "01.02.2023 10:11:12.123", "%d.%m.%Y %H:%M:%S.%3",
       "Parse error: unsupported pattern letter"},
      {"three-digit day", "011.02.2023 10:11", "%d.%m.%Y %H:%M",
       "Parse error: input contains invalid characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_date_time_to_unix(c.text, c.pattern);
    ASSERT_FALSE(r.ok()) << *r;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ParseDateTimeToUnix, TranslatedRecorderFormatsParse) {
  struct Case {
    const char* name;
    std::string format;
    std::string text;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"day first", "dd.mm.yyyy HH:MM:SS.f", "24.12.2023 08:15:30.500",
       unix_seconds(2023, 12, 24, 8, 15, 30)},
      {"month first", "mm/dd/yy HH.MM.SS,f", "12/24/23 08.15.30,500", unix_seconds(2023, 12, 24, 8, 15, 30)},
      {"dashes, no fraction", "dd-mm-yyyy HH:MM:SS", "24-12-2023 08:15:30",
       unix_seconds(2023, 12, 24, 8, 15, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_date_time_to_unix(c.text, translate_date_format(c.format));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.expected);
  }
}

}  // namespace
