// One record of the loaded ECG recording: finding it (extending the list from
// the HAT file when it lacks the record) and its view for the chart
// (EcgRecordView).
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "record/record.h"
#include "state/app_state.h"

namespace commands {

// Position of the first record whose ID is `id`, in list order; -1 if none.
std::int64_t find_record_index(const record::RecordList& list, std::int32_t id);

// The list sorted by ID with the HAT records it lacks (by ID) appended, in ID
// order, and written to the record file of `hatFile` in `workingDir` when
// anything was appended; with nothing to append it is only sorted and
// nothing is written. Fails when the HAT file, or a DAT file that exists,
// cannot be read, or the write fails (the cause in the text). The write is
// record_file::replace_loaded_record_file's, with `stamp` the loaded list's
// (record-file rules R2 and R3).
base::Result<record::RecordList> extend_record_list_from_hat(record::RecordList list,
                                                             const std::string& hatFile,
                                                             const std::string& workingDir,
                                                             record_file::RecordFileStamp* stamp = nullptr);

// EcgRecordView of one record: compact, members in byte order of their names;
// `id` and `idx` are written as given.
std::string ecg_record_view_json(const record::Record& r, std::int32_t id, std::int64_t idx);

// The record at position `idx`, or with `idx` -1 the first whose ID is `id`
// (extending the state's list from the HAT file when it has none), as
// EcgRecordView. The extension writes only the loaded recording's own record
// file (record-file rule R1): when nothing is loaded, or the record file of
// `hatFile` in `workingDir` is not the loaded one, it fails with "Record file
// does not match the loaded recording: " + that path and writes nothing.
// record_file::kRecordFileChanged + that path tells a file another program changed
// (R2). Every other
// failure, a position outside the list included, is "Could not locate
// record". The caller holds the state's lock.
base::Result<std::string> get_record(state::AppState& state, std::int32_t id, std::int64_t idx,
                                     const std::string& hatFile, const std::string& workingDir);

}  // namespace commands
