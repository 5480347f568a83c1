// The EDF export of the loaded ECG recording: every record one data record
// of a single ECG signal, written by the EDF writer.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "state/app_state.h"

namespace commands {

// Sorts the loaded records by ID (stable, in place; the state keeps the
// order) and writes outputFilePath: the samples of all records in ID order,
// each saturated to 16 bits; start date and time from the first record's
// time stamp (date pieces split at dateSep, day first when isDdMm, a
// four-digit year cut to two; time pieces split at timeSep and joined by
// "."); the first record's sample count per data record, lasting that count
// divided by the recording's Fs. When the records differ in length and the
// total is not a whole number of data records, the last data record is
// filled up by repeating the last sample.
// Result "success". Errors, all "Error writing to .edf file: " + cause: the
// writer's own texts, and, before any file is touched, no records, a first
// time stamp without a time part or with fewer than three date pieces, a
// sampling frequency that is not positive, and an output path holding a NUL
// ("Error creating .edf file: path contains a NUL character") or one whose
// name does not end in ".edf", letter case aside (kNotEdfName).
inline constexpr std::string_view kNotEdfName = "the file name does not end in .edf";
base::Result<std::string> export_to_edf(state::AppState& state, bool isDdMm, const std::string& dateSep,
                                        const std::string& timeSep, const std::string& outputFilePath);

}  // namespace commands
