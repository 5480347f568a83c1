// The enhanced DAT export: a copy of a recording's DAT file whose rows carry
// the user's or the computer's heart rate and QI from the loaded recording.
#pragma once

#include <string>

#include "base/result.h"
#include "state/app_state.h"

namespace commands {

// Sorts the loaded records by ID (stable, in place; kept also on failure),
// reads datFile and writes workingFolder / (its stem + "-uenhanced.DAT") for
// userOrPc exactly "user", "-cenhanced.DAT" for any other text: the DAT
// header unchanged, then one row per DAT row. Records and rows are matched in
// lock step, both in ID order; a matched row takes the record's ID, time stamp
// (in the DAT file's notation), temperature and chosen BPM/QI pair, an
// unmatched row keeps the DAT file's values.
// Result "success". Errors: "Error reading dat file: " + the reader's text
// (also for a header without a "Decimal point:" value, before any file is
// created), "Error creating enhanced DAT file: ", "Error writing to enhanced
// DAT: " (each + the system's text), "Error with DAT time format: " + cause.
// A path holding a NUL fails under the prefix of the step that would use it
// ("Error reading dat file: ", "Error creating enhanced DAT file: "), before
// any file is touched.
base::Result<std::string> write_to_enhanced_dat(state::AppState& state, const std::string& userOrPc,
                                                const std::string& datFile, const std::string& workingFolder);

}  // namespace commands
