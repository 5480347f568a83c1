// The sequence and logger ids of a recorder text: its first two groups of
// Unicode decimal digits, read as 32-bit numbers.
#include "recorder/logger_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Checks both ids and the logger text, which is made of whatever stands between the first two
// digit groups followed by the second number printed anew. "JVX 12-0345 Test" gives sequence 12,
// logger id 345 and logger "-345": the text before the first group and after the second is
// dropped, and so are the zeros in front of 345.
TEST(ParseLoggerInfo, DigitGroupsOfTheRecorderText) {
  struct Case {
    const char* name;
    std::string recorder;
    // Signed 32-bit values, so 2147483647 is the largest id a row can expect; one more belongs in
    // the table of failures.
    std::int32_t sequence, logger_id;
    std::string logger;
  };
  const Case cases[] = {
      {"groups side by side with letters", "3TZB0042", 3, 42, "TZB42"},
      {"spaces kept, later groups ignored", "12 TZB 0345 x9", 12, 345, " TZB 345"},
      {"punctuation between the groups", "JVX 12-0345 Test", 12, 345, "-345"},
      {"nothing between the groups but a space", "1 2", 1, 2, " 2"},
      {"leading zeros of the second group dropped", "5-0007", 5, 7, "-7"},
      {"second group at the top of the range", "1 2147483647", 1, 2147483647, " 2147483647"},
      {"a group of zeros", "0x0", 0, 0, "x0"},
      {"superscript two is no decimal digit",
       "1\xC2\xB2"
       "2",
       1, 2,
       "\xC2\xB2"
       "2"},
      {"an invalid byte ends a group",
       "1\xff"
       "2",
       1, 2,
       "\xff"
       "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = recorder::parse_logger_info(c.recorder);
    // info is read through -> below, which needs a value, so a failed parse ends the test here
    // with its error text.
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->sequence_id, c.sequence);
    EXPECT_EQ(info->logger_id, c.logger_id);
    EXPECT_EQ(info->logger, c.logger);
  }
}

// The groups are counted before a number is read, then the first number is read before the second.
// Within a number the first problem from the left counts: in "1 99999999999" with an Arabic-Indic
// digit behind it the range is exceeded before that digit is reached, so the answer is too_large.
TEST(ParseLoggerInfo, FailuresNameTheCause) {
  struct Case {
    const char* name;
    std::string recorder;
    std::string error;
  };
  const std::string too_few = "Invalid seq_logger_id format - need at least 2 digit groups";
  const std::string too_large = "number too large to fit in target type";
  const std::string invalid = "invalid digit found in string";
  const Case cases[] = {
      {"one group", "TZB0042", too_few},
      {"no group", "Recorder", too_few},
      {"empty text", "", too_few},
      {"second group past the range", "1 2147483648", too_large},
      {"first group past the range, read first", "99999999999 x 5", too_large},
      {"Arabic-Indic digits form groups but do not read", "\xD9\xA1\xD9\xA2 TZB \xD9\xA3\xD9\xA4", invalid},
      {"an ASCII digit next to an Arabic-Indic one", "1\xD9\xA3 2", invalid},
      {"fullwidth digits", "\xEF\xBC\x91 \xEF\xBC\x92", invalid},
      {"mathematical bold digit as second group", "7 \xF0\x9D\x9F\x8E", invalid},
      {"first group invalid, second too large: the first counts", "\xD9\xA3 99999999999", invalid},
      {"overflow before the invalid digit", "1 99999999999\xD9\xA3", too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = recorder::parse_logger_info(c.recorder);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), c.error);
  }
}

}  // namespace
