// Rewrites a record's HAT time stamp ('17.03.23 10:15:22') in the notation of
// a DAT file's header, for the enhanced DAT export.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "recorder/recorder_header.h"

namespace exports {

// Uses the header values as written (no code tables): "Date def.:" (date
// pattern, separator), "Time def.:" (time separator) and "Date & Time:"
// (exactly "1": date and time joined by a space, else by a TAB). A two-digit
// year becomes "20" + year when the date pattern ends in "yyyy". Fails only
// when one of those values is missing.
base::Result<std::string> enhanced_dat_timestamp(std::string_view timestamp,
                                                 const recorder::HeaderFields& header);

}  // namespace exports
