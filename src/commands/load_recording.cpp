// get_ecg_from_file and the builders of a recording's RecordList.
#include "commands/load_recording.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/regular_file.h"
#include "commands_common/recording_load.h"
#include "record_file/record_file.h"
#include "recorder/file_kind.h"
#include "recorder/logger_info.h"

namespace commands {

namespace {

// Turns a recording's HAT and DAT files into a RecordList and its record file, and describes the
// loaded list to the page as JSON. get_ecg_from_file hands an EcgLoad to the shared load, whose
// members forward to the free functions here: reading the sources, building the list, sorting it.
// Each Record starts in new_record, which leaves ECG unset so that its caller can either copy the
// samples or move them.
record::Record new_record(const recorder::HatRecord& hat, const recorder::DatRecord* row) {
  record::Record r;
  r.ID = hat.id;
  r.Timestamp = hat.timestamp;
  r.Temperature = row ? row->temperature : 0.0f;
  r.BPM_logger = row ? row->bpm : 0;
  // Without a DAT row only QI turns negative; temperature and BPM become 0, which by themselves do
  // not show that the row was missing.
  r.QI_logger = row ? row->qi : -1;
  // ECG_len stays 0: the recorders' files never filled it and readers take
  // the sample count from ECG itself.
  r.QI_pc = -1;
  // calculate_sdnn and calculate_rmssd also give -1.0 for fewer than three locations, so this
  // value alone does not tell an unprocessed record from a processed one.
  r.HRV_SDNN_pc = -1.0f;
  r.HRV_RMSSD_pc = -1.0f;
  r.HRV_SDNN_human = -1.0f;
  r.HRV_RMSSD_human = -1.0f;
  return r;
}

}  // namespace

DatRows::DatRows(const recorder::DatFile& dat_file) : dat_(dat_file) {
  first_row_.reserve(dat_file.records.size());
  // try_emplace leaves an existing key alone: with ids 7, 9, 7 the map holds 7 -> 0 and 9 -> 1,
  // and row 2 is never found.
  for (std::size_t i = 0; i < dat_file.records.size(); ++i) first_row_.try_emplace(dat_file.records[i].id, i);
}

// The pointer leads into the DatFile given to the constructor, so that file must outlive it and
// keep its rows unchanged.
const recorder::DatRecord* DatRows::find(std::int32_t id) const {
  const auto it = first_row_.find(id);
  return it == first_row_.end() ? nullptr : &dat_.records[it->second];
}

record::Record record_from_hat_record(const recorder::HatRecord& hatRecord, const DatRows& datRows) {
  record::Record r = new_record(hatRecord, datRows.find(hatRecord.id));
  r.ECG = hatRecord.samples;
  return r;
}

base::Result<record::RecordList> create_record_list_file(recorder::HatFile hatFile, recorder::DatFile datFile,
                                                         const std::string& recordPath,
                                                         record_file::RecordFileStamp* stamp) {
  // Checked before any samples move or anything is written, so an unreadable recorder text leaves
  // no record file behind.
  auto info = recorder::parse_logger_info(hatFile.header.recorder);
  if (!info) return base::fail("Error parsing logger info: " + info.error());

  record::RecordList list;
  list.Logger = std::move(info->logger);
  list.Logger_ID = info->logger_id;
  list.Sequence_ID = info->sequence_id;
  list.Fs = hatFile.header.frequency;
  list.Recorder = hatFile.header.recorder;
  list.Records.reserve(hatFile.records.size());
  const DatRows rows(datFile);
  for (auto& hat : hatFile.records) {
    record::Record r = new_record(hat, rows.find(hat.id));
    // Moved only after new_record has read the other fields; `hat` has no samples from here on.
    r.ECG = std::move(hat.samples);
    list.Records.push_back(std::move(r));
  }

  if (auto written = record_file::replace_loaded_record_file(list, recordPath, stamp); !written)
    return base::fail(written.error());
  return list;
}

base::Result<RecorderSources> read_recorder_sources(const std::string& hatFile, base::OpenedFile hat,
                                                    std::string_view hatPrefix) {
  auto read = recorder::read_hat_file(hatFile, std::move(hat));
  if (!read) return base::fail(std::string(hatPrefix) + read.error());
  RecorderSources sources{std::move(*read), {}};
  const std::string dat_path = record_file::dat_file_path(hatFile);
  // A missing DAT file is no error: `dat` stays empty and every record gets the values for no row.
  // One that is there but unreadable fails the whole read.
  if (base::path_is_taken(dat_path)) {
    auto dat = recorder::read_dat_file(recorder::open_file_of_kind(dat_path, recorder::FileKind::kDat));
    if (!dat) return base::fail("Error reading DAT file: " + dat.error());
    sources.dat = std::move(*dat);
  }
  return sources;
}

// process_file sorts again before its runs; being stable, that leaves an already sorted list
// exactly as it was.
void sort_records_by_id(record::RecordList& list) {
  std::stable_sort(list.Records.begin(), list.Records.end(),
                   [](const record::Record& a, const record::Record& b) { return a.ID < b.ID; });
}

std::string ecg_metadata_json(const recorder::HatHeader& header, const record::RecordList& list) {
  base::json::SortedObject meta;
  meta.set("dateMonth", header.date_month);
  meta.set("dateSeparator", header.date_separator);
  meta.set("dateTimeFormat", header.date_time_format);
  meta.set("frequency", list.Fs);
  meta.set("logger", list.Logger);
  meta.set("numOfRecords", static_cast<std::int64_t>(list.Records.size()));
  meta.set("pcAnnotated", list.PcAnnotated);
  meta.set("timeSeparator", header.time_separator);
  meta.set("timeZoneHours", list.TimeZoneHours);
  meta.set("timeZoneLabel", list.TimeZoneLabel);
  // front() needs at least one record, so an empty list gives an empty timestamp.
  meta.set("timestamp",
           list.Records.empty() ? std::string_view() : std::string_view(list.Records.front().Timestamp));
  meta.set("userAnnotated", list.UserAnnotated);
  return meta.str();
}

base::Result<RecorderSources> EcgLoad::read_sources(const std::string& hatFile, base::OpenedFile hat) const {
  return read_recorder_sources(hatFile, std::move(hat), hatPrefix);
}

base::Result<record::RecordList> EcgLoad::build(RecorderSources sources, const std::string& recordPath,
                                                record_file::RecordFileStamp* stamp) const {
  return create_record_list_file(std::move(sources.hat), std::move(sources.dat), recordPath, stamp);
}

base::Result<recorder::HatHeader> EcgLoad::read_header(const std::string& hatFile,
                                                       base::OpenedFile hat) const {
  return recorder::read_hat_header(hatFile, std::move(hat));
}

base::Result<std::string> get_ecg_from_file(state::AppState& state, const std::string& hatFile,
                                            const std::string& workingDir) {
  auto header = commands_common::load_recording(EcgLoad{}, state.ecg, hatFile, workingDir);
  if (!header) return base::fail(header.error());
  // Reads the list the load has just put into the state, so it must follow the success check.
  return ecg_metadata_json(*header, state.ecg.list);
}

}  // namespace commands
