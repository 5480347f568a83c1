// The one shared application state: the ECG recording and the activity
// recording loaded last. It sits below the commands, which take it by
// reference; the shell creates the one instance at start-up, both lists
// empty, and guards it with its executor. Nothing here locks.
#pragma once

#include <string>

#include "act_record/act_record.h"
#include "record/record.h"
#include "record_file/record_file.h"

namespace state {

struct AppState {
  record::RecordList record_list;
  act_record::ActRecordList act_record_list;
  // The record file each list was read from or created at, normalised
  // (commands::normalized_record_path); empty while nothing is loaded. Kept
  // beside the lists, not in them: the lists are exactly the files' messages.
  // Writers of a list check their target against it (record-file rule R1,
  // src/record_file/record_file.h).
  std::string record_list_path;
  std::string act_record_list_path;
  // What each record file held when this program last read or wrote it for
  // the list (record-file rule R2).
  util::RecordFileStamp record_list_stamp;
  util::RecordFileStamp act_record_list_stamp;
};

}  // namespace state
