// The one shared application state: the ECG recording and the activity
// recording loaded last. It sits below the commands, which take it by
// reference; the shell creates the one instance at start-up, both lists
// empty, and guards it with its executor. Nothing here locks.
#pragma once

#include "act_record/act_record.h"
#include "record/record.h"
#include "record_file/loaded_recording.h"

namespace state {

struct AppState {
  record_file::LoadedRecording<record::RecordList> ecg;
  record_file::LoadedRecording<act_record::ActRecordList> act;
};

}  // namespace state
