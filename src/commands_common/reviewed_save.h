// The save of one record the user reviewed, for the ECG and the activity
// commands alike, around the one way a loaded recording is written back
// (record_file::save_loaded_recording).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "record_file/loaded_recording.h"

namespace commands_common {

// Saves `review` (a SaveData of either kind: peaks, timeZoneLabel,
// timeZoneHours) into the loaded recording and writes it to `target`. The
// recording takes the review's time zone (kept even when the record is then
// not found); the first record whose ID is `id` takes the review's peaks
// into its member `user_peaks`, UserAnnotated following whether it has any
// (record_file::user_annotated_after), and `store(record)` takes the rest of the
// review. Errors: those of record_file::save_loaded_recording (R1, R2, a NUL),
// "Could not locate record in protobuf" (nothing written), a failed write
// as `write_failed` tells it (the edits stay in memory): the ECG save gives
// "Error writing data to protobuf file" alone, the ACT save that text, ": "
// and the writer's.
template <class List, class Review, class Record, class Store>
base::Status save_reviewed_record(record_file::LoadedRecording<List>& loaded, const std::string& target,
                                  const record_file::WriteFailedText& write_failed, std::int32_t id,
                                  const Review& review, std::vector<std::int32_t> Record::*user_peaks,
                                  Store&& store) {
  return record_file::save_loaded_recording(loaded, target, write_failed, [&](List& list) {
    list.TimeZoneLabel = review.timeZoneLabel;
    list.TimeZoneHours = review.timeZoneHours;
    Record* r = record_file::find_record(list, id);
    if (r == nullptr) return base::Status(base::fail("Could not locate record in protobuf"));
    std::vector<std::int32_t>& peaks = r->*user_peaks;
    list.UserAnnotated =
        record_file::user_annotated_after(list.UserAnnotated, !peaks.empty(), !review.peaks.empty());
    peaks = review.peaks;
    store(*r);
    return base::Status();
  });
}

}  // namespace commands_common
