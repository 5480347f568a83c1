// The one shared application state: the ECG recording and the activity
// recording loaded last. The shell creates one instance at start-up, both
// lists empty, and guards it with its mutex; nothing here locks.
#pragma once

#include "act_record/act_record.h"
#include "record/record.h"

namespace lib {

struct AppState {
  record::RecordList record_list;
  act_record::ActRecordList act_record_list;
};

}  // namespace lib
