// save_act_record: the user's values into the loaded activity recording.
#include "act_commands/act_save.h"

#include "base/json_writer.h"
#include "commands_common/reviewed_save.h"

namespace act_commands {

// Passes the user's values to the shared reviewed-save routine, supplying what is particular to
// activity records, and answers with JSON built from the list in state after the save.
std::string act_save_result_json(const act_record::ActRecordList& list) {
  base::json::SortedObject o;
  o.set("TimeZoneHours", list.TimeZoneHours)
      .set("TimeZoneLabel", list.TimeZoneLabel)
      .set("userAnnotated", list.UserAnnotated);
  return o.str();
}

base::Result<std::string> save_act_record(state::AppState& state, const std::string& protobufFile,
                                          std::int32_t recordId, const SaveData& saveData) {
  auto saved = commands_common::save_reviewed_record(
      state.act, protobufFile, {"Error writing data to protobuf file: "}, recordId, saveData,
      &act_record::ActRecord::Peaks_user, [&](act_record::ActRecord& r) {
        // The callback covers only these three members; the peaks are reached through the
        // Peaks_user member pointer passed beside it.
        r.BPM_user = saveData.bpm_user;
        r.Hz_user = saveData.hz_user;
        r.Comment = saveData.comment;
      });
  // On failure the error goes back unchanged and no answer is built.
  if (!saved) return base::fail(saved.error());
  return act_save_result_json(state.act.list);
}

}  // namespace act_commands
