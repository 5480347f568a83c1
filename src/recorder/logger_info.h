// The ids a recorder writes into its recorder text: the sequence and the
// logger, the first two groups of decimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace recorder {

// What the recorder text says about the recording: "3TZB0042" gives sequence
// 3, logger 42 and the logger text "TZB42".
struct LoggerInfo {
  std::int32_t sequence_id = 0;  // the first digit group
  std::int32_t logger_id = 0;    // the second digit group
  std::string logger;            // text between the groups + logger_id in decimal
};

// Finds the digit groups (maximal runs of Unicode decimal digits) of the
// recorder text. Errors (the bare cause): "Invalid seq_logger_id format -
// need at least 2 digit groups", and for a group that is no 32-bit number
// "number too large to fit in target type" or "invalid digit found in
// string" (a digit other than 0-9); the first group is read before the second.
base::Result<LoggerInfo> parse_logger_info(std::string_view recorder);

}  // namespace recorder
