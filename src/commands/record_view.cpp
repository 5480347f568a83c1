// get_record with its extension from the HAT file, and save_record.
#include "commands/record_view.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/json_writer.h"
#include "base/regular_file.h"
#include "commands/load_recording.h"
#include "commands_common/path_guard.h"
#include "record/codec.h"
#include "recorder/dat_file.h"
#include "recorder/file_kind.h"
#include "recorder/hat_file.h"
#include "record_file/record_file.h"

namespace commands {

namespace {

void pc_user(base::json::Writer& w, float pc, float user) {
  w.begin_object().key("pc").value(pc).key("user").value(user).end_object();
}

}  // namespace

std::int64_t find_record_index(const record::RecordList& list, std::int32_t id) {
  for (std::size_t i = 0; i < list.Records.size(); ++i) {
    if (list.Records[i].ID == id) return static_cast<std::int64_t>(i);
  }
  return -1;
}

base::Result<record::RecordList> extend_record_list_from_hat(record::RecordList list,
                                                             const std::string& hatFile,
                                                             const std::string& workingDir,
                                                             util::RecordFileStamp* stamp) {
  sort_records_by_id(list);
  if (base::has_nul(hatFile) || base::has_nul(workingDir)) return base::nul_refusal();
  if (auto kind = util::check_file_kind(hatFile, util::FileKind::kHat); !kind)
    return base::fail("Error reading .HAT file: " + kind.error());
  auto hat = util::read_hat_file(hatFile);
  if (!hat) return base::fail("Error reading .HAT file: " + hat.error());
  std::stable_sort(hat->records.begin(), hat->records.end(),
                   [](const util::HatRecord& a, const util::HatRecord& b) { return a.id < b.id; });

  const std::string dat_path = util::dat_file_path(hatFile);
  util::DatFile dat;
  if (path_is_taken(dat_path)) {
    if (auto kind = util::check_file_kind(dat_path, util::FileKind::kDat); !kind)
      return base::fail("Error reading DAT file: " + kind.error());
    auto read = util::read_dat_file(dat_path);
    if (!read) return base::fail("Error reading DAT file: " + read.error());
    dat = std::move(*read);
  }

  // Records are added by ID, never by position: a list that is not the
  // first part of the HAT file (records saved from another state of it)
  // must not gain a second record of an ID it holds.
  std::unordered_set<std::int32_t> held;
  held.reserve(list.Records.size());
  for (const auto& r : list.Records) held.insert(r.ID);
  const DatRows rows(dat);
  const std::size_t before = list.Records.size();
  for (auto& hat_record : hat->records) {
    if (held.contains(hat_record.id)) continue;
    record::Record r = record_from_hat_record(hat_record, rows);
    list.Records.push_back(std::move(r));
  }
  if (list.Records.size() == before) return list;

  // When the list held the HAT file's first records this changes nothing;
  // otherwise the added IDs take their places among the held ones.
  sort_records_by_id(list);
  const std::string record_path = util::record_file_path(hatFile, workingDir);
  auto written = stamp ? util::replace_loaded_record_file(list, record_path, *stamp)
                       : util::write_protobuf_file(list, record_path);
  if (!written) return base::fail(written.error());
  return list;
}

std::string ecg_record_view_json(const record::Record& r, std::int32_t id, std::int64_t idx) {
  base::json::Writer w;
  w.reserve(64 + 6 * (r.ECG.size() + r.Highpass.size()));
  w.begin_object();
  w.key("bandpass").int_array(r.Highpass);
  w.key("bpm").begin_object();
  w.key("logger").value(r.BPM_logger).key("pc").value(r.BPM_pc).key("user").value(r.BPM_human);
  w.end_object();
  w.key("comment").value(r.Comment);
  w.key("ecg").int_array(r.ECG);
  w.key("filterId").value(r.Filter_ID);
  w.key("filterPeriod").value(r.Filter_period);
  w.key("hrv").begin_object();
  w.key("rmssd");
  pc_user(w, r.HRV_RMSSD_pc, r.HRV_RMSSD_human);
  w.key("sdnn");
  pc_user(w, r.HRV_SDNN_pc, r.HRV_SDNN_human);
  w.end_object();
  w.key("id").value(id);
  w.key("idx").value(idx);
  w.key("qi").begin_object();
  w.key("logger").value(r.QI_logger).key("pc").value(r.QI_pc).key("user").value(r.QI_human);
  w.end_object();
  w.key("rPoints").begin_object();
  w.key("pc").int_array(r.R_locations_pc);
  w.key("rejects").int_array(r.R_locations_pc_rejects);
  w.key("user").int_array(r.R_locations_human);
  w.end_object();
  w.key("temperature").value(r.Temperature);
  w.key("timestamp").value(r.Timestamp);
  w.end_object();
  return w.take();
}

base::Result<std::string> get_record(state::AppState& state, std::int32_t id, std::int64_t idx,
                                     const std::string& hatFile, const std::string& workingDir) {
  const char* const kNotFound = "Could not locate record";
  std::int64_t position = idx;
  if (idx == -1) {
    position = find_record_index(state.record_list, id);
    if (position == -1) {
      // R1: the extension writes the record file of hatFile only when it is
      // the loaded recording's own (not even one the load refused as
      // damaged).
      const std::string target = util::record_file_path(hatFile, workingDir);
      if (auto match = check_record_file(state.record_list_path, target); !match)
        return base::fail(match.error());
      // The stamp follows the write even when the record is not found
      // after it: the file then holds what this program wrote.
      auto extended = extend_record_list_from_hat(record::clone_record_list(state.record_list), hatFile,
                                                  workingDir, &state.record_list_stamp);
      // Another program's change is worth telling: the page reloads (R5).
      if (!extended && extended.error().starts_with(util::kRecordFileChanged))
        return base::fail(extended.error());
      if (!extended) return base::fail(kNotFound);
      position = find_record_index(*extended, id);
      if (position == -1) return base::fail(kNotFound);
      // Found only among appended records, so the extension wrote the file.
      state.record_list = std::move(*extended);
      state.record_list_path = normalized_record_path(target);
    }
  }
  if (position < 0 || static_cast<std::uint64_t>(position) >= state.record_list.Records.size()) {
    return base::fail(kNotFound);
  }
  return ecg_record_view_json(state.record_list.Records[static_cast<std::size_t>(position)], id, position);
}

std::string save_result_json(const record::RecordList& list) {
  base::json::SortedObject result;
  result.set("TimeZoneHours", list.TimeZoneHours);
  result.set("TimeZoneLabel", list.TimeZoneLabel);
  result.set("userAnnotated", list.UserAnnotated);
  return result.str();
}

base::Result<std::string> save_record(state::AppState& state, const std::string& protobufFile,
                                      std::int32_t recordId, const SaveData& saveData) {
  if (base::has_nul(protobufFile)) return base::fail("Error writing data to protobuf file");
  // R1, before anything changes: the page believes another recording is
  // loaded, and even its time zone belongs to that one.
  if (auto match = check_record_file(state.record_list_path, protobufFile); !match)
    return base::fail(match.error());
  // R2 under the lock held to the write (R3).
  const util::RecordFileLock lock(protobufFile);
  if (auto unchanged = util::check_record_file_unchanged(lock, state.record_list_stamp); !unchanged)
    return base::fail(unchanged.error());

  record::RecordList& list = state.record_list;
  list.TimeZoneLabel = saveData.timeZoneLabel;
  list.TimeZoneHours = saveData.timeZoneHours;
  const std::int64_t position = find_record_index(list, recordId);
  if (position == -1) return base::fail("Could not locate record in protobuf");
  record::Record& r = list.Records[static_cast<std::size_t>(position)];

  // The count follows the change of this one record; the list is never
  // recounted.
  if (!saveData.peaks.empty() && r.R_locations_human.empty()) ++list.UserAnnotated;
  if (saveData.peaks.empty() && !r.R_locations_human.empty()) --list.UserAnnotated;
  r.BPM_human = saveData.bpm;
  r.QI_human = saveData.qi_user;
  r.HRV_SDNN_human = saveData.hrv_sdnn;
  r.HRV_RMSSD_human = saveData.hrv_rmssd;
  r.R_locations_human = saveData.peaks;
  r.Comment = saveData.comment;

  if (!util::write_protobuf_file(list, lock, &state.record_list_stamp))
    return base::fail("Error writing data to protobuf file");
  return save_result_json(list);
}

}  // namespace commands
