// The processing commands: the ECG filter program over one record, the loaded
// recording or the recordings of a folder, storing the computer's values in
// the record files and reporting progress to the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "commands/app_handle.h"
#include "commands/filter.h"
#include "record/record.h"
#include "state/app_state.h"

namespace commands {

// The causes after "Error creating filter path: " when filterDir is not the
// application's filter folder (AppHandle::filter_folder), or when there is
// none; nothing is written or removed then.
inline constexpr std::string_view kNotFilterFolder =
    "the folder is not the filter folder in the application's data folder";
inline constexpr std::string_view kNoFilterFolder = "the application's data folder is not known";

// The stores after a successful run of the record at `position`: a record
// that no filter had processed (Filter_ID 0) raises PcAnnotated, then the new
// record takes its place.
void store_filter_result(record::RecordList& list, std::size_t position, record::Record processed);

// Runs the filter program on the record at position `idx` of the loaded list
// (with `idx` -1: the first record whose ID is `id`, the list not sorted),
// stores the result, writes the list to `protobufPath` and answers the list's
// JSON as one JSON string (record_file::record_list_to_json_string: the answer the
// page gets, passed on unquoted). Sends no event. Errors, each leaving the state as it was unless
// said: "Record file does not match the loaded recording: " + protobufPath
// (record-file rule R1); record_file::kRecordFileChanged + protobufPath (R2,
// checked before the run, so no record runs, and again under the lock at the
// write, R3, which then writes nothing and keeps the result stored); "Error creating filter path" (a
// filterDir no file name can hold), or that text + ": " + kNotFilterFolder (any folder but the filter folder
// of the data folder, by its real location), kNoFilterFolder or the system's text for a folder that cannot be
// resolved; "Could not locate record" (no record at that position or with that ID); the runner's texts
// unchanged; the record-file writer's texts unchanged (the result stays stored); the JSON printer's text. The
// caller holds the state's lock.
base::Result<base::json::Encoded> process_record_command(state::AppState& state, AppHandle& app,
                                                         std::int32_t id, const Filter& filter,
                                                         const std::string& filterDir,
                                                         const std::string& protobufPath, std::int64_t idx);

// Sorts the loaded records by ID and runs the first `recordCount` of them
// (0 or less runs none; more than the list holds runs them all), skipping a
// record whose run fails and sending "filter_progress" with its position + 1
// as a JSON string after each stored success; then writes the list to
// `protobufPath` and answers its JSON. When records were run and every run
// failed, the file is still written and the command fails with the first
// run's error text. Other errors as process_record_command's; a record file
// changed before the call is refused before the sort and the first run. The
// caller holds the state's lock.
base::Result<base::json::Encoded> process_file(state::AppState& state, AppHandle& app,
                                               std::int64_t recordCount, const Filter& filter,
                                               const std::string& filterDir, const std::string& protobufPath);

// Makes the record file of every HAT file that has none in `workingDir` (one
// that a window made meanwhile is read instead, record-file rule R4),
// sends "num_of_records_in_folder" with the total of records, then runs every
// record of every recording in file order, sending "process_folder_progress"
// with the running count of successes, and writes each recording's record
// file back before the next. Answers "success". Errors: "Error reading
// protobuf: ", "Error reading DAT file: " (each + cause), "Error reading
// .HAT file: " and "Error creating protobuf for " (each + HAT path + ": " +
// cause; a path holding a NUL is refused without it) (first pass, before
// any event); "Error creating filter path"; the writer's text,
// record_file::kRecordFileChanged + the record file's path among them when a window
// saved in it during its runs (R2; that file and the later ones are not
// written); and, when records were run
// and every run failed, the first run's error text once all files are
// written. Takes no state.
base::Result<std::string> process_folder(AppHandle& app, const std::vector<std::string>& hatFiles,
                                         const std::string& workingDir, const Filter& filter,
                                         const std::string& filterDir);

}  // namespace commands
