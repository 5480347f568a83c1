// save_record: the user's values into the loaded ECG recording.
#include "commands/record_save.h"

#include "base/json_writer.h"
#include "commands_common/reviewed_save.h"
#include "record_file/loaded_recording.h"

namespace commands {

std::string save_result_json(const record::RecordList& list) {
  base::json::SortedObject result;
  result.set("TimeZoneHours", list.TimeZoneHours);
  result.set("TimeZoneLabel", list.TimeZoneLabel);
  result.set("userAnnotated", list.UserAnnotated);
  return result.str();
}

base::Result<std::string> save_record(state::AppState& state, const std::string& protobufFile,
                                      std::int32_t recordId, const SaveData& saveData) {
  // R1 comes before anything changes: the page believes another recording
  // is loaded, and even its time zone belongs to that one.
  // The writer's cause is not passed on.
  const record_file::WriteFailedText write_failed{"Error writing data to protobuf file", false};
  auto saved =
      commands_common::save_reviewed_record(state.ecg, protobufFile, write_failed, recordId, saveData,
                                            &record::Record::R_locations_human, [&](record::Record& r) {
                                              r.BPM_human = saveData.bpm;
                                              r.QI_human = saveData.qi_user;
                                              r.HRV_SDNN_human = saveData.hrv_sdnn;
                                              r.HRV_RMSSD_human = saveData.hrv_rmssd;
                                              r.Comment = saveData.comment;
                                            });
  if (!saved) return base::fail(saved.error());
  return save_result_json(state.ecg.list);
}

}  // namespace commands
