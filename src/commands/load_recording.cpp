// get_ecg_from_file and the builders of a recording's RecordList.
#include "commands/load_recording.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/regular_file.h"
#include "commands_common/path_guard.h"
#include "commands_common/record_file_steps.h"
#include "record_file/record_file.h"
#include "recorder/file_kind.h"

namespace commands {

namespace {

// Unicode 15.0 General_Category Nd (decimal digits), as first and last code
// point of each run. Recorder texts are matched with "\d+" in its Unicode
// sense, so a run of Arabic-Indic digits is a digit group too (one that then
// fails to read as a number).
constexpr std::array<std::pair<char32_t, char32_t>, 64> kDecimalDigits{{
    {0x30, 0x39},       {0x660, 0x669},     {0x6F0, 0x6F9},     {0x7C0, 0x7C9},     {0x966, 0x96F},
    {0x9E6, 0x9EF},     {0xA66, 0xA6F},     {0xAE6, 0xAEF},     {0xB66, 0xB6F},     {0xBE6, 0xBEF},
    {0xC66, 0xC6F},     {0xCE6, 0xCEF},     {0xD66, 0xD6F},     {0xDE6, 0xDEF},     {0xE50, 0xE59},
    {0xED0, 0xED9},     {0xF20, 0xF29},     {0x1040, 0x1049},   {0x1090, 0x1099},   {0x17E0, 0x17E9},
    {0x1810, 0x1819},   {0x1946, 0x194F},   {0x19D0, 0x19D9},   {0x1A80, 0x1A89},   {0x1A90, 0x1A99},
    {0x1B50, 0x1B59},   {0x1BB0, 0x1BB9},   {0x1C40, 0x1C49},   {0x1C50, 0x1C59},   {0xA620, 0xA629},
    {0xA8D0, 0xA8D9},   {0xA900, 0xA909},   {0xA9D0, 0xA9D9},   {0xA9F0, 0xA9F9},   {0xAA50, 0xAA59},
    {0xABF0, 0xABF9},   {0xFF10, 0xFF19},   {0x104A0, 0x104A9}, {0x10D30, 0x10D39}, {0x11066, 0x1106F},
    {0x110F0, 0x110F9}, {0x11136, 0x1113F}, {0x111D0, 0x111D9}, {0x112F0, 0x112F9}, {0x11450, 0x11459},
    {0x114D0, 0x114D9}, {0x11650, 0x11659}, {0x116C0, 0x116C9}, {0x11730, 0x11739}, {0x118E0, 0x118E9},
    {0x11950, 0x11959}, {0x11C50, 0x11C59}, {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9}, {0x11F50, 0x11F59},
    {0x16A60, 0x16A69}, {0x16AC0, 0x16AC9}, {0x16B50, 0x16B59}, {0x1D7CE, 0x1D7FF}, {0x1E140, 0x1E149},
    {0x1E2F0, 0x1E2F9}, {0x1E4F0, 0x1E4F9}, {0x1E950, 0x1E959}, {0x1FBF0, 0x1FBF9},
}};

bool is_decimal_digit(char32_t c) {
  const auto it = std::upper_bound(kDecimalDigits.begin(), kDecimalDigits.end(), c,
                                   [](char32_t v, const auto& run) { return v < run.first; });
  return it != kDecimalDigits.begin() && c <= std::prev(it)->second;
}

// One code point at `pos`; its byte length, or 1 with no code point for a
// byte that starts no valid sequence (it then counts as a non-digit).
std::size_t decode_at(std::string_view s, std::size_t pos, std::optional<char32_t>& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  cp.reset();
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t value = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 1;
  }
  if (pos + len > s.size()) return 1;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 1;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  cp = value;
  return len;
}

struct Run {
  std::size_t begin;
  std::size_t end;  // one past the last byte
};

// The first `wanted` digit groups, left to right.
std::vector<Run> first_digit_runs(std::string_view text, std::size_t wanted) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::vector<Run> runs;
  std::size_t pos = 0;
  std::size_t start = kNone;  // of the group being read
  while (pos < text.size() && runs.size() < wanted) {
    std::optional<char32_t> cp;
    const std::size_t len = decode_at(text, pos, cp);
    const bool digit = cp && is_decimal_digit(*cp);
    if (digit && start == kNone) start = pos;
    if (!digit && start != kNone) {
      runs.push_back({start, pos});
      start = kNone;
    }
    pos += len;
  }
  if (start != kNone && runs.size() < wanted) runs.push_back({start, text.size()});
  return runs;
}

// A digit group read as a signed 32-bit number, byte by byte from the left:
// a byte that is not 0-9 fails at once, a value past the range fails where it
// passes it, whichever comes first.
base::Result<std::int32_t> read_group(std::string_view digits) {
  std::int32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return base::fail("invalid digit found in string");
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return base::fail("number too large to fit in target type");
    }
  }
  return value;
}

record::Record new_record(const recorder::HatRecord& hat, const recorder::DatRecord* row) {
  record::Record r;
  r.ID = hat.id;
  r.Timestamp = hat.timestamp;
  r.Temperature = row ? row->temperature : 0.0f;
  r.BPM_logger = row ? row->bpm : 0;
  r.QI_logger = row ? row->qi : -1;
  // ECG_len stays 0: the recorders' files never filled it and readers take
  // the sample count from ECG itself.
  r.QI_pc = -1;
  r.HRV_SDNN_pc = -1.0f;
  r.HRV_RMSSD_pc = -1.0f;
  r.HRV_SDNN_human = -1.0f;
  r.HRV_RMSSD_human = -1.0f;
  return r;
}

}  // namespace

base::Result<LoggerInfo> parse_logger_info(std::string_view recorder) {
  const std::vector<Run> runs = first_digit_runs(recorder, 2);
  if (runs.size() < 2) return base::fail("Invalid seq_logger_id format - need at least 2 digit groups");
  auto sequence = read_group(recorder.substr(runs[0].begin, runs[0].end - runs[0].begin));
  if (!sequence) return base::fail(sequence.error());
  auto logger = read_group(recorder.substr(runs[1].begin, runs[1].end - runs[1].begin));
  if (!logger) return base::fail(logger.error());
  LoggerInfo info;
  info.sequence_id = *sequence;
  info.logger_id = *logger;
  info.logger =
      std::string(recorder.substr(runs[0].end, runs[1].begin - runs[0].end)) + std::to_string(*logger);
  return info;
}

DatRows::DatRows(const recorder::DatFile& dat_file) : dat_(dat_file) {
  first_row_.reserve(dat_file.records.size());
  for (std::size_t i = 0; i < dat_file.records.size(); ++i) first_row_.try_emplace(dat_file.records[i].id, i);
}

const recorder::DatRecord* DatRows::find(std::int32_t id) const {
  const auto it = first_row_.find(id);
  return it == first_row_.end() ? nullptr : &dat_.records[it->second];
}

record::Record record_from_hat_record(const recorder::HatRecord& hatRecord,
                                      const recorder::DatFile& datFile) {
  const recorder::DatRecord* row = nullptr;
  for (const auto& candidate : datFile.records) {
    if (candidate.id == hatRecord.id) {
      row = &candidate;
      break;
    }
  }
  record::Record r = new_record(hatRecord, row);
  r.ECG = hatRecord.samples;
  return r;
}

record::Record record_from_hat_record(const recorder::HatRecord& hatRecord, const DatRows& datRows) {
  record::Record r = new_record(hatRecord, datRows.find(hatRecord.id));
  r.ECG = hatRecord.samples;
  return r;
}

base::Result<record::RecordList> create_record_list_file(recorder::HatFile hatFile, recorder::DatFile datFile,
                                                         const std::string& recordPath,
                                                         record_file::RecordFileStamp* stamp) {
  auto info = parse_logger_info(hatFile.header.recorder);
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
    r.ECG = std::move(hat.samples);
    list.Records.push_back(std::move(r));
  }

  // Refused here: the record file's lock opens its folder before the writer
  // would refuse the path.
  if (base::has_nul(recordPath)) return base::nul_refusal("Failed to create .protobuf file: ");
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
  if (path_is_taken(dat_path)) {
    auto dat = recorder::read_dat_file(recorder::open_file_of_kind(dat_path, recorder::FileKind::kDat));
    if (!dat) return base::fail("Error reading DAT file: " + dat.error());
    sources.dat = std::move(*dat);
  }
  return sources;
}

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
  meta.set("timestamp",
           list.Records.empty() ? std::string_view() : std::string_view(list.Records.front().Timestamp));
  meta.set("userAnnotated", list.UserAnnotated);
  return meta.str();
}

base::Result<std::string> get_ecg_from_file(state::AppState& state, const std::string& hatFile,
                                            const std::string& workingDir) {
  const std::string record_path = record_file::record_file_path(hatFile, workingDir);

  // R6: loaded aside, taken into the state only at the end.
  record::RecordList list;
  record_file::RecordFileStamp stamp;
  recorder::HatHeader header;
  // Of the three files only those of their kinds are opened, each once: the
  // HAT file is read whole for a new record file, else for its header.
  base::OpenedFile hat = recorder::open_file_of_kind(hatFile, recorder::FileKind::kHat);
  bool created = false;
  bool have_header = false;
  if (!path_is_taken(record_path)) {
    auto sources = read_recorder_sources(hatFile, std::move(hat), "Error reading HAT file: ");
    if (!sources) return base::fail(sources.error());
    header = sources->hat.header;
    have_header = true;
    // Another window or a folder run may have made the file since the look.
    auto made =
        create_where_nothing_is<record::RecordList>(hatFile, stamp, [&](record_file::RecordFileStamp* s) {
          return create_record_list_file(std::move(sources->hat), std::move(sources->dat), record_path, s);
        });
    if (!made) return base::fail(made.error());
    if (*made) {
      list = std::move(**made);
      created = true;
    }
  }
  if (!created) {
    auto read = record_file::read_protobuf_file<record::RecordList>(
        recorder::open_file_of_kind(record_path, recorder::FileKind::kRecord), &stamp);
    if (!read) return base::fail("Error reading protobuf: " + read.error());
    list = std::move(*read);
    // In hand already when another window made the record file while the
    // HAT file was read.
    if (!have_header) {
      auto hat_header = recorder::read_hat_header(hatFile, std::move(hat));
      if (!hat_header) return base::fail(hat_header.error());
      header = std::move(*hat_header);
    }
  }

  sort_records_by_id(list);
  state.ecg.take(std::move(list), record_path, stamp);
  return ecg_metadata_json(header, state.ecg.list);
}

}  // namespace commands
