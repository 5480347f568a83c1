// ZEV, HRV, CQI and comments tables of the loaded ECG recording: all five
// built in memory, then each written with one call.
#include "commands/zev_export.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "base/regular_file.h"
#include "commands/load_recording.h"
#include "exports/export_names.h"
#include "exports/export_text.h"
#include "recorder/date_format.h"
#include "recorder/recorder_header.h"

namespace commands {
namespace {

// A record longer than the loggers' standard 600 samples is a long record.
constexpr std::size_t kStandardSamples = 600;

constexpr std::string_view kHrvHeader =
    "Rnr   \tTimestamp               \tUnix Time \tHR   \tQI\tHRV (SDNN)\tHRV (RMSSD)\tMin. Amplitude\t"
    "Avg. Amplitude\tMax. Amplitude\tNr. QRS\tLong EKG\n";
constexpr std::size_t kHrvDashes = 147;
constexpr std::string_view kCqiHeader = "Rnr   \tHR  \tQI\n";
constexpr std::size_t kCqiDashes = 33;
constexpr std::string_view kCommentsHeader = "Rnr   \tComment\n";
constexpr std::size_t kCommentsDashes = 34;

void start_table(std::string& table, std::string_view titles, std::size_t dashes) {
  table.append(titles);
  table.append(dashes, '-');
  table.push_back('\n');
}

void padded_int(std::string& out, std::int64_t value, std::size_t width) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 24 bytes hold every int64
  exports::append_padded(out, std::string_view(buf, static_cast<std::size_t>(end - buf)), width);
}

void padded_fixed(std::string& out, double value, std::size_t width) {
  exports::append_padded(out, fixed_two_decimals(value), width);
}

// The parts of a row that every table with a time stamp shares.
struct RowCommon {
  std::int32_t id = 0;
  std::string_view timestamp;
  std::int64_t unix_time = 0;
  char long_ecg = '0';
};

// One column of the ZEV table: its title, the width its values are padded
// to, and how a record's value is written. Most values are as wide as their
// title; the time stamps take one place more than theirs, and the last
// column is never padded.
struct ZevColumn {
  std::string_view title;
  std::size_t width;
  void (*write)(std::string& out, const RowCommon& c, const record::Record& r, std::size_t width);
};

constexpr std::size_t kTitleWidth = static_cast<std::size_t>(-1);  // the title's own length
constexpr std::size_t kUnpadded = 0;

constexpr std::size_t width_of(const ZevColumn& column) {
  return column.width == kTitleWidth ? column.title.size() : column.width;
}

template <std::int32_t record::Record::*kField>
void int_field(std::string& out, const RowCommon&, const record::Record& r, std::size_t width) {
  padded_int(out, r.*kField, width);
}

template <float record::Record::*kField>
void fixed_field(std::string& out, const RowCommon&, const record::Record& r, std::size_t width) {
  padded_fixed(out, r.*kField, width);
}

template <std::vector<std::int32_t> record::Record::*kField>
void count_of(std::string& out, const RowCommon&, const record::Record& r, std::size_t width) {
  padded_int(out, static_cast<std::int64_t>((r.*kField).size()), width);
}

constexpr ZevColumn kZevColumns[] = {
    {"Rnr   ", kTitleWidth,
     [](std::string& out, const RowCommon& c, const record::Record&, std::size_t w) {
       padded_int(out, c.id, w);
     }},
    {"Timestamp               ", 25,
     [](std::string& out, const RowCommon& c, const record::Record&, std::size_t w) {
       exports::append_padded(out, c.timestamp, w);
     }},
    {"Unix Time ", kTitleWidth,
     [](std::string& out, const RowCommon& c, const record::Record&, std::size_t w) {
       padded_int(out, c.unix_time, w);
     }},
    {"User HR", kTitleWidth, int_field<&record::Record::BPM_human>},
    {"Computer HR", kTitleWidth, int_field<&record::Record::BPM_pc>},
    {"Logger HR", kTitleWidth, int_field<&record::Record::BPM_logger>},
    {"User HRV (SDNN)", kTitleWidth, fixed_field<&record::Record::HRV_SDNN_human>},
    {"Computer HRV (SDNN)", kTitleWidth, fixed_field<&record::Record::HRV_SDNN_pc>},
    {"User HRV (RMSSD)", kTitleWidth, fixed_field<&record::Record::HRV_RMSSD_human>},
    {"Computer HRV (RMSSD)", kTitleWidth, fixed_field<&record::Record::HRV_RMSSD_pc>},
    {"User QI", kTitleWidth, int_field<&record::Record::QI_human>},
    {"Computer QI", kTitleWidth, int_field<&record::Record::QI_pc>},
    {"Logger QI", kTitleWidth, int_field<&record::Record::QI_logger>},
    {"Nr. user QRS", kTitleWidth, count_of<&record::Record::R_locations_human>},
    {"Nr. computer QRS", kTitleWidth, count_of<&record::Record::R_locations_pc>},
    {"Long EKG", kUnpadded,
     [](std::string& out, const RowCommon& c, const record::Record&, std::size_t) {
       out.push_back(c.long_ecg);
     }},
};

// The rule under the titles is as long as the format has always made it; it
// follows from no count of the titles, so it is stated, and the header's
// total (titles, TABs, rule and two LFs) pins it against the titles.
constexpr std::size_t kZevDashes = 235;

constexpr std::size_t zev_header_bytes() {
  std::size_t n = 0;
  for (const ZevColumn& c : kZevColumns) n += c.title.size() + 1;  // + TAB, the last one's LF
  return n + kZevDashes + 1;
}
static_assert(zev_header_bytes() == 452);

std::string zev_titles() {
  std::string out;
  for (const ZevColumn& c : kZevColumns) out.append(c.title).push_back('\t');
  out.back() = '\n';
  return out;
}

// The record number, time stamp and Unix time an HRV row opens with, as
// wide as in the ZEV table.
void append_row_start(std::string& table, const RowCommon& c) {
  padded_int(table, c.id, 6);
  table.push_back('\t');
  exports::append_padded(table, c.timestamp, 25);
  table.push_back('\t');
  padded_int(table, c.unix_time, 10);
  table.push_back('\t');
}

// One HRV-table row of one side.
struct Side {
  std::int32_t bpm = 0;
  std::int32_t qi = 0;
  float sdnn = 0.0f;
  float rmssd = 0.0f;
  exports::PeakAmplitudeStats amplitudes;
  std::size_t peaks = 0;
};

void append_hrv_row(std::string& table, const RowCommon& c, const Side& s) {
  append_row_start(table, c);
  padded_int(table, s.bpm, 5);
  table.push_back('\t');
  padded_int(table, s.qi, 2);
  table.push_back('\t');
  padded_fixed(table, s.sdnn, 10);
  table.push_back('\t');
  padded_fixed(table, s.rmssd, 11);
  table.push_back('\t');
  padded_fixed(table, s.amplitudes.min, 14);
  table.push_back('\t');
  padded_fixed(table, s.amplitudes.mean, 14);
  table.push_back('\t');
  padded_fixed(table, s.amplitudes.max, 14);
  table.push_back('\t');
  padded_int(table, static_cast<std::int64_t>(s.peaks), 7);
  table.push_back('\t');
  table.push_back(c.long_ecg);
  table.push_back('\n');
}

void append_zev_row(std::string& table, const RowCommon& c, const record::Record& r) {
  for (const ZevColumn& column : kZevColumns) {
    column.write(table, c, r, width_of(column));
    table.push_back('\t');
  }
  table.back() = '\n';
}

// The CQI table pads the computer's QI but not the user's.
void append_cqi_row(std::string& table, std::int32_t id, std::int32_t bpm, std::int32_t qi, bool pad_qi) {
  padded_int(table, id, 6);
  table.push_back('\t');
  padded_int(table, bpm, 5);
  table.push_back('\t');
  padded_int(table, qi, pad_qi ? 2 : 0);
  table.push_back('\n');
}

void append_comment_row(std::string& table, std::int32_t id, std::string_view comment) {
  padded_int(table, id, 5);
  table.push_back('\t');
  // As typed, tabs and line breaks included: the file format carries the
  // comment unchanged, and the tools that read it expect it so.
  table.append(comment);
  table.push_back('\n');
}

}  // namespace

std::string fixed_two_decimals(double value) {
  char buf[512];  // %.2f of the largest double needs 312 bytes
  const int n = std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (text == "-0.00") text.erase(0, 1);
  return text;
}

RecordAmplitudes record_amplitudes(const record::Record& record, std::int32_t pcPointOffset,
                                   std::vector<std::int32_t>& scratch) {
  RecordAmplitudes out;
  if (record.R_locations_human.empty() && record.R_locations_pc.empty()) return out;
  // With no samples every window is empty; the median is never read.
  const double median = exports::sample_median(record.ECG, scratch);
  out.user =
      exports::peak_amplitude_stats(record.R_locations_human, false, record.ECG, median, pcPointOffset);
  out.pc = exports::peak_amplitude_stats(record.R_locations_pc, true, record.ECG, median, pcPointOffset);
  return out;
}

base::Result<std::string> write_to_zev_hrv_cqi(state::AppState& state, const std::string& filename,
                                               const std::string& workingDir, const std::string& userOrPc,
                                               const std::string& datetimeFormat,
                                               std::int32_t pcPointOffset) {
  auto& records = state.ecg.list.Records;
  sort_records_by_id(state.ecg.list);

  // Both texts end up in file names: nothing may land outside workingDir.
  if (auto st = exports::check_export_file_name(filename); !st) return base::fail(st.error());
  const bool pc = userOrPc == "pc";
  if (!pc && userOrPc != "user") return base::fail("error in file name");
  const std::string base = (std::filesystem::path(workingDir) / filename).string();
  if (!base::is_valid_utf8(base)) return base::fail("error in file name");

  std::string zev, side_hrv, user_pc_hrv, cqi, comments;
  start_table(zev, zev_titles(), kZevDashes);
  start_table(side_hrv, kHrvHeader, kHrvDashes);
  start_table(user_pc_hrv, kHrvHeader, kHrvDashes);
  start_table(cqi, kCqiHeader, kCqiDashes);
  start_table(comments, kCommentsHeader, kCommentsDashes);
  // About 240 bytes a ZEV row and 150 an HRV row: one allocation per table.
  zev.reserve(zev.size() + records.size() * 240);
  side_hrv.reserve(side_hrv.size() + records.size() * 150);
  user_pc_hrv.reserve(user_pc_hrv.size() + records.size() * 150);
  cqi.reserve(cqi.size() + records.size() * 20);

  const std::string pattern = recorder::translate_date_format(datetimeFormat);
  std::vector<std::int32_t> scratch;
  for (const record::Record& r : records) {
    RowCommon common;
    common.id = r.ID;
    common.timestamp = r.Timestamp;
    const auto unix_time = recorder::parse_date_time_to_unix(r.Timestamp, pattern);
    common.unix_time = unix_time ? *unix_time : 0;
    common.long_ecg = r.ECG.size() > kStandardSamples ? '1' : '0';

    const RecordAmplitudes amplitudes = record_amplitudes(r, pcPointOffset, scratch);
    const Side user{r.BPM_human,       r.QI_human,      r.HRV_SDNN_human,
                    r.HRV_RMSSD_human, amplitudes.user, r.R_locations_human.size()};
    const Side computer{r.BPM_pc,       r.QI_pc,       r.HRV_SDNN_pc,
                        r.HRV_RMSSD_pc, amplitudes.pc, r.R_locations_pc.size()};
    const bool has_user = !r.R_locations_human.empty();
    const bool has_pc = r.Filter_ID != 0;

    append_zev_row(zev, common, r);
    if (has_user) {
      append_hrv_row(user_pc_hrv, common, user);
    } else if (has_pc) {
      append_hrv_row(user_pc_hrv, common, computer);
    }
    if (pc && has_pc) {
      append_hrv_row(side_hrv, common, computer);
      append_cqi_row(cqi, r.ID, r.BPM_pc, r.QI_pc, true);
    } else if (!pc && has_user) {
      append_hrv_row(side_hrv, common, user);
      append_cqi_row(cqi, r.ID, r.BPM_human, r.QI_human, false);
    }
    if (!r.Comment.empty()) append_comment_row(comments, r.ID, r.Comment);
  }

  struct Output {
    std::string path;
    const std::string* table;
    std::string_view error_prefix;
  };
  const Output outputs[] = {
      {base + ".ZEV", &zev, "Error writing to ZEV file: "},
      {base + "-" + userOrPc + ".HRV", &side_hrv, "Error writing to HRV file: "},
      {base + "-user-pc.HRV", &user_pc_hrv, "Error writing to HRV file: "},
      {base + "-" + userOrPc + ".CQI", &cqi, "Error writing to CQI file: "},
      {base + "-comments.txt", &comments, "Error writing to comments file: "},
  };
  std::string failures;
  for (const Output& o : outputs) {
    if (auto st = exports::write_whole_file(o.path, *o.table); !st) {
      failures.append(o.error_prefix).append(st.error()).push_back('\n');
    }
  }
  // A failed write is an error, not a success the page would never show.
  if (!failures.empty()) return base::fail(failures);
  return std::string();
}

}  // namespace commands
