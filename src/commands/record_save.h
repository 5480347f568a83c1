// Saving the user's review of one record into the loaded ECG recording and
// its record file.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "commands/save_data.h"
#include "record/record.h"
#include "state/app_state.h"

namespace commands {

// SaveResult: {"TimeZoneHours":..,"TimeZoneLabel":..,"userAnnotated":..}.
std::string save_result_json(const record::RecordList& list);

// Stores the user's values of record `recordId` and the recording's time zone
// in the state's list, writes the list to `protobufFile` and answers
// SaveResult. Errors: "Record file does not match the loaded recording: " +
// protobufFile (R1, nothing changed), record_file::kRecordFileChanged +
// protobufFile (R2 and R3, nothing changed), "Could not locate record in
// protobuf", "Error writing data to protobuf file" (a NUL in protobufFile, or
// any failed write: the writer's cause is not passed on; the edits stay in
// memory). The caller holds the state's lock.
base::Result<std::string> save_record(state::AppState& state, const std::string& protobufFile,
                                      std::int32_t recordId, const SaveData& saveData);

}  // namespace commands
