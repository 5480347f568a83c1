// save_act_record: the user's values into the loaded activity recording.
#include "act_commands/act_save.h"

#include "base/json_writer.h"
#include "base/regular_file.h"
#include "commands_common/path_guard.h"
#include "record_file/record_file.h"

namespace act_commands {

std::string act_save_result_json(const act_record::ActRecordList& list) {
  base::json::SortedObject o;
  o.set("TimeZoneHours", list.TimeZoneHours)
      .set("TimeZoneLabel", list.TimeZoneLabel)
      .set("userAnnotated", list.UserAnnotated);
  return o.str();
}

base::Result<std::string> save_act_record(state::AppState& state, const std::string& protobufFile,
                                          std::int32_t recordId, const SaveData& saveData) {
  if (base::has_nul(protobufFile)) {
    return base::nul_refusal("Error writing data to protobuf file: ");
  }
  // R1, then R2 under the lock held to the write (R3).
  auto same = commands::check_record_file(state.act_record_list_path, protobufFile);
  if (!same) return base::fail(same.error());
  const util::RecordFileLock lock(protobufFile);
  auto unchanged = util::check_record_file_unchanged(lock, state.act_record_list_stamp);
  if (!unchanged) return base::fail(unchanged.error());

  act_record::ActRecordList& list = state.act_record_list;
  list.TimeZoneLabel = saveData.timeZoneLabel;
  list.TimeZoneHours = saveData.timeZoneHours;

  act_record::ActRecord* record = nullptr;
  for (auto& r : list.Records) {
    if (r.ID == recordId) {
      record = &r;
      break;
    }
  }
  if (record == nullptr) return base::fail("Could not locate record in protobuf");

  // The count comes from a file; at the ends of its range it stays put
  // rather than wrap.
  const bool had_peaks = !record->Peaks_user.empty();
  const bool has_peaks = !saveData.peaks.empty();
  std::int32_t count = list.UserAnnotated;
  if (!had_peaks && has_peaks && !__builtin_add_overflow(count, 1, &count)) list.UserAnnotated = count;
  if (had_peaks && !has_peaks && !__builtin_sub_overflow(count, 1, &count)) list.UserAnnotated = count;

  record->Peaks_user = saveData.peaks;
  record->BPM_user = saveData.bpm_user;
  record->Hz_user = saveData.hz_user;
  record->Comment = saveData.comment;

  auto written = util::write_protobuf_file(list, lock, &state.act_record_list_stamp);
  if (!written) return base::fail("Error writing data to protobuf file: " + written.error());
  return act_save_result_json(list);
}

}  // namespace act_commands
