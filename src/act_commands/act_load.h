// The activity loading commands: the ACT header as JSON, loading a recording
// into the shared state (ActMetaData), and one loaded record (ActRecordView).
#pragma once

#include <cstdint>
#include <string>

#include "act_record/act_record.h"
#include "base/result.h"
#include "recorder/act_header.h"
#include "state/app_state.h"

namespace act_commands {

// What get_act_from_file answers, from the loaded list and the ACT header.
struct ActMetaData {
  std::string dateMonth;
  std::string dateSeparator;
  std::string datetimeFormat;  // date format, one space, time format
  std::string logger;
  std::int64_t numOfRecords = 0;
  std::string timeSeparator;
  float timeZoneHours = 0.0f;
  std::string timeZoneLabel;
  std::string timestamp;  // the first record's in list order; "" for none
  std::int32_t userAnnotated = 0;
};

ActMetaData make_act_meta_data(const act_record::ActRecordList& list, const recorder::ActHeader& header);

// Compact, members in byte order of their keys.
std::string act_meta_data_json(const ActMetaData& meta);

// ActRecordView: the record's fields, with `id` as the caller sent it and
// `idx` the position used; compact, members (nested ones too) in byte order.
std::string act_record_view_json(const act_record::ActRecord& record, std::int32_t id, std::int64_t idx);

// Error: "Failed to read ACT file header: " + the reader's text, or + the
// cause of a file that is no ACT file (recorder/file_kind.h).
base::Result<std::string> get_act_header(const std::string& filePath);

// Loads the recording of `actFile`: its activity record file in `workingDir`
// when there is one (the ACT header still supplies the date and time
// formats), else the ACT file, creating that record file (unless one
// appeared meanwhile, which is then read instead: record-file rule R4). Only
// a load that succeeds replaces the state's list, its remembered record-file
// path and its stamp (R6).
// Errors: "Error reading protobuf: ", "Failed to read ACT file header: ",
// "Failed to read ACT file: " (each + the cause), "Error creating protobuf
// for " + actFile + ": " + the cause.
base::Result<std::string> get_act_from_file(state::AppState& state, const std::string& actFile,
                                            const std::string& workingDir);

// With idx -1 the first record whose ID is `id`, else the record at `idx`
// whatever its ID. Error: "Could not locate record" (no such ID, or an idx
// outside the list).
base::Result<std::string> get_act_record(const state::AppState& state, std::int32_t id, std::int64_t idx);

}  // namespace act_commands
