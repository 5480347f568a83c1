// Saving the user's work on one activity record into the loaded recording and
// its activity record file.
#pragma once

#include <cstdint>
#include <string>

#include "act_commands/save_data.h"
#include "base/result.h"
#include "state/app_state.h"

namespace act_commands {

// SaveResult: {"TimeZoneHours":..,"TimeZoneLabel":..,"userAnnotated":..}.
std::string act_save_result_json(const act_record::ActRecordList& list);

// Refuses a `protobufFile` that is not the loaded recording's own record file
// (record-file rule R1: "Record file does not match the loaded recording: " +
// protobufFile; one holding a NUL: "Error writing data to protobuf file: path
// contains a NUL character"), changing nothing; likewise a file another
// writer replaced since this program last read or wrote it (R2 and R3:
// record_file::kRecordFileChanged + protobufFile).
// Otherwise sets the recording's time zone (kept even when
// the record is then not found), then the first record whose ID is
// `recordId`: its user peaks, BPM, Hz and comment, with UserAnnotated
// following whether it has user peaks; then writes the whole list.
// Errors: "Could not locate record in protobuf", "Error writing data to
// protobuf file: " + the writer's text (the edits stay in memory).
base::Result<std::string> save_act_record(state::AppState& state, const std::string& protobufFile,
                                          std::int32_t recordId, const SaveData& saveData);

}  // namespace act_commands
