// Creation of a recording's activity record file from its ACT file: one
// ActRecord per ACT record, with its sampling frequency from its time stamps.
#pragma once

#include <string>

#include "act_record/act_record.h"
#include "base/result.h"
#include "record_file/record_file.h"
#include "recorder/act_file.h"

namespace act_commands {

// Builds the list (Logger "NaN", the records in the file's order, every
// count and the time zone at zero) and writes it to `path` through the
// atomic record-file writer, replacing an existing file only once the new one
// is complete. Errors: "Failed to calculate duration of record: " + the
// duration's text (a record of one measurement, or whose first and last time
// stamps agree, has no frequency and fails the whole list), "Failed to create
// protobuf file: " / "Failed to open .protobuf file: " + the system's text.
// Nothing is written on any failure before the file step.
// `stamp`, when given, is what the caller last saw at `path`
// (record_file::RecordFileStamp::nothing() when it saw no file, record-file rule
// R4): the write (record_file::replace_loaded_record_file) is then refused with
// record_file::kRecordFileChanged + path when something else is there by now, and
// the stamp receives that of the file written.
base::Result<act_record::ActRecordList> create_act_record_list(recorder::ActFile file,
                                                               const std::string& path,
                                                               record_file::RecordFileStamp* stamp = nullptr);

}  // namespace act_commands
