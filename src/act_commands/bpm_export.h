// The BPM export of an activity recording: the ".BPM" table of the records
// with user peaks and the "-comments.txt" table of the records with comments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "act_record/act_record.h"
#include "base/result.h"
#include "state/app_state.h"

namespace act_commands {

// A 32-bit float as the tables write it: the shortest digits that read back
// as the same float, never an exponent, no decimal point for a whole value;
// "NaN", "inf", "-inf".
std::string bpm_float_text(float value);

// The row's Unix time: `timestamp` read with the translated `pattern` as
// UTC, minus the time zone offset (hours x 3600 in single precision, rounded
// half away from zero; NaN counts as no offset). 0 when the time stamp does
// not read or reads as 0.
std::int64_t bpm_unix_time(std::string_view timestamp, std::string_view pattern, float timeZoneHours);

// The two tables' texts for the list in its current order.
std::string bpm_table_text(const act_record::ActRecordList& list, std::string_view datetimeFormat);
std::string comments_table_text(const act_record::ActRecordList& list);

// Sorts the loaded records by ID (stable, in place; the order stays whatever
// follows) and writes <workingDir>/<filename>.BPM, then
// <workingDir>/<filename>-comments.txt. Answers "success".
// Errors: "error in file name" (an empty, absolute or path-climbing
// filename, nothing sorted or written), "Error writing to BPM file: " (the
// comments file untouched), "Error writing to comments file: " (the BPM file
// written), each + the system's text.
base::Result<std::string> write_to_bpm_file(state::AppState& state, const std::string& filename,
                                            const std::string& workingDir, const std::string& datetimeFormat);

}  // namespace act_commands
