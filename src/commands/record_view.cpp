// get_record with its extension from the HAT file, and save_record.
#include "commands/record_view.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/regular_file.h"
#include "commands/load_recording.h"
#include "record/codec.h"
#include "record_file/loaded_recording.h"
#include "record_file/record_file.h"
#include "recorder/file_kind.h"
#include "recorder/hat_file.h"

namespace commands {

namespace {

void pc_user(base::json::Writer& w, float pc, float user) {
  w.begin_object().key("pc").value(pc).key("user").value(user).end_object();
}

}  // namespace

std::int64_t find_record_index(const record::RecordList& list, std::int32_t id) {
  return record_file::find_record_index(list, id);
}

base::Result<record::RecordList> extend_record_list_from_hat(record::RecordList list,
                                                             const std::string& hatFile,
                                                             const std::string& workingDir,
                                                             record_file::RecordFileStamp* stamp) {
  sort_records_by_id(list);
  auto sources = read_recorder_sources(
      hatFile, recorder::open_file_of_kind(hatFile, recorder::FileKind::kHat), "Error reading .HAT file: ");
  if (!sources) return base::fail(sources.error());
  std::vector<recorder::HatRecord>& hat_records = sources->hat.records;
  std::stable_sort(hat_records.begin(), hat_records.end(),
                   [](const recorder::HatRecord& a, const recorder::HatRecord& b) { return a.id < b.id; });

  // Records are added by ID, never by position: a list that is not the
  // first part of the HAT file (records saved from another state of it)
  // must not gain a second record of an ID it holds.
  std::unordered_set<std::int32_t> held;
  held.reserve(list.Records.size());
  for (const auto& r : list.Records) held.insert(r.ID);
  const DatRows rows(sources->dat);
  const std::size_t before = list.Records.size();
  for (auto& hat_record : hat_records) {
    if (held.contains(hat_record.id)) continue;
    record::Record r = record_from_hat_record(hat_record, rows);
    list.Records.push_back(std::move(r));
  }
  if (list.Records.size() == before) return list;

  // When the list held the HAT file's first records this changes nothing;
  // otherwise the added IDs take their places among the held ones.
  sort_records_by_id(list);
  const std::string record_path = record_file::record_file_path(hatFile, workingDir);
  if (auto written = record_file::replace_loaded_record_file(list, record_path, stamp); !written)
    return base::fail(written.error());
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
    position = find_record_index(state.ecg.list, id);
    if (position == -1) {
      // R1: the extension writes the record file of hatFile only when it is
      // the loaded recording's own (not even one the load refused as
      // damaged).
      const std::string target = record_file::record_file_path(hatFile, workingDir);
      if (auto match = record_file::check_record_file(state.ecg.path, target); !match)
        return base::fail(match.error());
      // The stamp follows the write even when the record is not found
      // after it: the file then holds what this program wrote.
      auto extended = extend_record_list_from_hat(record::RecordList(state.ecg.list), hatFile, workingDir,
                                                  &state.ecg.stamp);
      // Another program's change is worth telling: the page reloads (R5).
      if (!extended && extended.error().starts_with(record_file::kRecordFileChanged))
        return base::fail(extended.error());
      if (!extended) return base::fail(kNotFound);
      position = find_record_index(*extended, id);
      if (position == -1) return base::fail(kNotFound);
      // Found only among appended records, so the extension wrote the file.
      state.ecg.take(std::move(*extended), target, state.ecg.stamp);
    }
  }
  if (position < 0 || static_cast<std::uint64_t>(position) >= state.ecg.list.Records.size()) {
    return base::fail(kNotFound);
  }
  return ecg_record_view_json(state.ecg.list.Records[static_cast<std::size_t>(position)], id, position);
}

}  // namespace commands
