// The activity loading commands and the JSON texts they answer with.
#include "act_commands/act_load.h"

#include <utility>

#include "act_commands/act_record_list.h"
#include "base/json_writer.h"
#include "base/regular_file.h"
#include "commands_common/recording_load.h"
#include "record_file/loaded_recording.h"
#include "record_file/record_file.h"
#include "recorder/act_file.h"
#include "recorder/file_kind.h"

namespace act_commands {
namespace {

// The result is finished JSON text, so callers embed it with set_raw as a nested object.
std::string pc_user(float pc, float user) {
  base::json::SortedObject o;
  o.set("pc", pc).set("user", user);
  return o.str();
}

// Returns JSON array text for set_raw; take() hands over the writer's text, so the writer is
// finished with after this.
std::string int_array(const std::vector<std::int32_t>& values) {
  base::json::Writer w;
  w.int_array(values);
  return w.take();
}

// The activity recording's row of the shared load: the ACT file alone, its
// header, the list in the record file's order.
struct ActLoad {
  using List = act_record::ActRecordList;
  using Sources = recorder::ActFile;
  using Header = recorder::ActHeader;
  static constexpr recorder::FileKind source_kind = recorder::FileKind::kAct;

  // The opened file is moved into the reader, so the caller's handle is used up whether or not the
  // read succeeds. The prefix added here is the wording the command passes on unchanged.
  base::Result<Sources> read_sources(const std::string& actFile, base::OpenedFile act) const {
    auto file = recorder::read_act_file(actFile, std::move(act));
    if (!file) return base::fail("Failed to read ACT file: " + file.error());
    return file;
  }
  // The reference points into file and is good only while that object lives and has not been moved
  // into build.
  const Header& header_of(const Sources& file) const { return file.header; }
  // Consumes the sources: whatever is needed from the header has to be copied out before file is
  // moved in here.
  base::Result<List> build(Sources file, const std::string& recordPath,
                           record_file::RecordFileStamp* stamp) const {
    return create_act_record_list(std::move(file), recordPath, stamp);
  }
  base::Result<Header> read_header(const std::string& actFile, base::OpenedFile act) const {
    auto header = recorder::read_act_header(actFile, std::move(act));
    if (!header) return base::fail("Failed to read ACT file header: " + header.error());
    return header;
  }
  void arrange(List&) const {}
};

}  // namespace

// Combines two sources: the date and time notation comes from the file header, the rest from the
// record list, so both must belong to the same recording.
ActMetaData make_act_meta_data(const act_record::ActRecordList& list, const recorder::ActHeader& header) {
  ActMetaData meta;
  meta.dateMonth = header.date_month;
  meta.dateSeparator = header.date_separator;
  // A single space joins the two, so "dd/MM/yyyy" and "HH:mm" would give "dd/MM/yyyy HH:mm".
  meta.datetimeFormat = header.date_format + " " + header.time_format;
  meta.logger = list.Logger;
  meta.numOfRecords = static_cast<std::int64_t>(list.Records.size());
  meta.timeSeparator = header.time_separator;
  meta.timeZoneHours = list.TimeZoneHours;
  meta.timeZoneLabel = list.TimeZoneLabel;
  // front() on an empty vector is undefined, so a list without records gets an empty timestamp.
  meta.timestamp = list.Records.empty() ? std::string() : list.Records.front().Timestamp;
  meta.userAnnotated = list.UserAnnotated;
  return meta;
}

std::string act_meta_data_json(const ActMetaData& meta) {
  base::json::SortedObject o;
  o.set("dateMonth", meta.dateMonth)
      .set("dateSeparator", meta.dateSeparator)
      .set("datetimeFormat", meta.datetimeFormat)
      .set("logger", meta.logger)
      .set("numOfRecords", meta.numOfRecords)
      .set("timeSeparator", meta.timeSeparator)
      .set("timeZoneHours", meta.timeZoneHours)
      .set("timeZoneLabel", meta.timeZoneLabel)
      .set("timestamp", meta.timestamp)
      .set("userAnnotated", meta.userAnnotated);
  return o.str();
}

// id and idx are echoed as passed and not compared with the record, so the caller must supply the
// pair that belongs to it.
std::string act_record_view_json(const act_record::ActRecord& record, std::int32_t id, std::int64_t idx) {
  // The 64 bytes per sample leave slack over the usual size and the 2 cover the brackets: 300
  // samples reserve 19202 bytes.
  base::json::Writer measurements;
  // A record holds a few hundred samples of some 50 bytes each.
  measurements.reserve(record.Measurements.size() * 64 + 2);
  measurements.begin_array();
  for (const act_record::ActSample& s : record.Measurements) {
    recorder::write_act_measurement(measurements, s.Timestamp, s.X, s.Y, s.Z);
  }
  measurements.end_array();

  base::json::SortedObject peaks;
  peaks.set_raw("pc", int_array(record.Peaks_pc)).set_raw("user", int_array(record.Peaks_user));

  base::json::SortedObject o;
  // The "bandpass" key carries the record's Highpass values; the key and the field differ in name,
  // so renaming either changes what readers of the JSON find.
  o.set("act", record.ACT)
      .set_raw("bandpass", int_array(record.Highpass))
      .set_raw("bpm", pc_user(record.BPM_pc, record.BPM_user))
      .set("comment", record.Comment)
      .set("filterId", record.Filter_ID)
      .set("filterPeriod", record.Filter_period)
      .set("frequency", record.Frequency)
      .set_raw("hz", pc_user(record.Hz_pc, record.Hz_user))
      .set("id", id)
      .set("idx", idx)
      .set_raw("measurements", measurements.take())
      .set_raw("peaks", peaks.str())
      .set("timestamp", record.Timestamp)
      .set("variance", record.Variance);
  return o.str();
}

// Answers from the file alone and leaves the application state untouched, so a header can be
// inspected without replacing the loaded recording.
base::Result<std::string> get_act_header(const std::string& filePath) {
  auto header =
      recorder::read_act_header(filePath, recorder::open_file_of_kind(filePath, recorder::FileKind::kAct));
  if (!header) return base::fail("Failed to read ACT file header: " + header.error());
  return recorder::serialize_act_header(*header);
}

base::Result<std::string> get_act_from_file(state::AppState& state, const std::string& actFile,
                                            const std::string& workingDir) {
  // Must run before the metadata is built, since that reads state.act.list. The header comes back
  // separately as the result.
  auto header = commands_common::load_recording(ActLoad{}, state.act, actFile, workingDir);
  if (!header) return base::fail(header.error());
  return act_meta_data_json(make_act_meta_data(state.act.list, *header));
}

// An idx of -1 asks for a lookup by id; any other idx is used directly as the position, and id is
// then only echoed in the answer.
base::Result<std::string> get_act_record(const state::AppState& state, std::int32_t id, std::int64_t idx) {
  const auto& records = state.act.list.Records;
  const std::int64_t position = idx == -1 ? record_file::find_record_index(state.act.list, id) : idx;
  // The sign is tested first because a negative position cast to unsigned would become huge. With
  // 10 records, 0 to 9 pass and 10 fails; an empty list rejects every position.
  if (position < 0 || static_cast<std::uint64_t>(position) >= records.size())
    return base::fail("Could not locate record");
  // Passes position rather than idx, so a lookup by id reports where the record was found instead
  // of -1.
  return act_record_view_json(records[static_cast<std::size_t>(position)], id, position);
}

}  // namespace act_commands
