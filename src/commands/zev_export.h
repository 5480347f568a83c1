// The text exports of a loaded ECG recording: the ZEV table (user, computer
// and logger values side by side), two HRV tables, the CQI table and the
// comments table, written into the working folder after every save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "exports/peak_amplitude.h"
#include "record/record.h"
#include "state/app_state.h"

namespace commands {

// Sorts the loaded records by ID (stable, in place; the state keeps the
// order) and writes, each whole in one write, base + ".ZEV", base + "-" +
// userOrPc + ".HRV", base + "-user-pc.HRV", base + "-" + userOrPc + ".CQI"
// and base + "-comments.txt", where base is workingDir joined with filename.
// userOrPc is exactly "user" or "pc"; datetimeFormat is in the recorders'
// pattern vocabulary; pcPointOffset shifts the computer's peaks for the
// amplitude search (the page sends -14).
// Result: the empty text when all five files were written. Errors: "error in
// file name" (a filename that would leave workingDir, a userOrPc that is not
// "user" or "pc", a workingDir holding a NUL, or a path that is not valid
// UTF-8), before anything is written; otherwise one line per failed file
// ("Error writing to ZEV file: ", "Error writing to HRV file: ", "Error
// writing to CQI file: ", "Error writing to comments file: ", each + the
// system's text + LF), after the other files were still written.
base::Result<std::string> write_to_zev_hrv_cqi(state::AppState& state, const std::string& filename,
                                               const std::string& workingDir, const std::string& userOrPc,
                                               const std::string& datetimeFormat, std::int32_t pcPointOffset);

// Both sides' amplitudes of one record from a single median, the same values
// exports::peak_amplitude_stats gives for each side. `scratch` is reused from
// record to record so the median costs no allocation.
struct RecordAmplitudes {
  exports::PeakAmplitudeStats user;
  exports::PeakAmplitudeStats pc;
};
RecordAmplitudes record_amplitudes(const record::Record& record, std::int32_t pcPointOffset,
                                   std::vector<std::int32_t>& scratch);

// Fixed notation with exactly two decimals, to the nearest hundredth of the
// exact binary value (a value that rounds to zero is "0.00", never "-0.00").
// The enhanced DAT export writes temperatures the same way.
std::string fixed_two_decimals(double value);

}  // namespace commands
