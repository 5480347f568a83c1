// The direct recorder-file commands: each answers at once from one file (or
// from its arguments alone), touches no shared state and writes nothing.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace commands {

// The record ids of a HAT file as written (text up to the first TAB of each
// data line), in file order, consecutive repeats dropped.
// Errors: "Failed to open file" (a NUL in the path), "Failed to open file: "
// + the cause (missing, a FIFO or device, a link loop), "Failed to read
// file: " + the cause (a folder, a read error, a header or a list past the
// bounds of recorder/recorder_header.h): the page shows why a chosen file gives
// no ids. A file that is no HAT file (recorder/file_kind.h) is refused with
// "Failed to open file: " + the cause; so are the files of other kinds by
// every command here, after its own error text.
base::Result<std::vector<std::string>> get_ids_from_hat(const std::string& filePath);

// The HAT header as compact JSON. Errors: "Error reading hat file" (+ ": "
// and the cause for a file that is no HAT file), "Error serializing hat
// header".
base::Result<std::string> get_header(const std::string& filePath);

// The whole DAT file as compact JSON. Errors: "Error reading dat file: " +
// the reader's text, "Error serializing dat data".
base::Result<std::string> get_dat_data(const std::string& filePath);

// The leading "#" lines of a DAT file, each trimmed of white space.
// Errors: "Failed to open file: " + the system's description; a read failure
// gives the system's description alone.
base::Result<std::vector<std::string>> get_dat_header_raw(const std::string& file);

// Seconds from `start` to `end`, both read with the recorder date format
// `format` (microsecond resolution; negative when end lies before start).
// Errors: "Failed to parse start time: " / "Failed to parse end time: " +
// the parser's text, "Duration too large", "Timestamps are identical;
// frequency is undefined" (recorder::duration_seconds).
base::Result<double> get_duration_of_record(const std::string& start, const std::string& end,
                                            const std::string& format);

// The record file as RecordList JSON; errors are those of the reader and the
// printer, unchanged.
base::Result<std::string> get_ecg_protobuf(const std::string& filePath);

}  // namespace commands
