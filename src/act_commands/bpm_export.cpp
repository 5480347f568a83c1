// The BPM and comments tables of an activity recording.
#include "act_commands/bpm_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/regular_file.h"
#include "exports/export_names.h"
#include "exports/export_text.h"
#include "recorder/date_format.h"

namespace act_commands {
namespace {

// Turns the loaded recording into two text tables, one row per record with user peaks and one row
// per record with a comment, and writes them as two files. write_to_bpm_file checks the name,
// sorts the shared list, builds both texts in memory and only then touches the disk. The table
// builders follow the list's current order, so the sort must come before them for rows to stand in
// ID order.
constexpr std::size_t kBpmRuleWidth = 107;
constexpr std::size_t kCommentsRuleWidth = 35;

// The tab follows the padding. The comment column bypasses this helper, so a row ends right after
// the comment text.
void append_cell(std::string& out, std::string_view value, std::size_t width) {
  exports::append_padded(out, value, width);
  out.push_back('\t');
}

// An empty workingDir leaves the name as it is; "/data" and "/data/" both give "/data/x" for "x".
std::string base_path(const std::string& workingDir, const std::string& filename) {
  if (workingDir.empty()) return filename;
  std::string out = workingDir;
  if (out.back() != '/') out.push_back('/');
  return out + filename;
}

}  // namespace

std::string bpm_float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits come from the scientific form ("-3.4028235e+38");
  // they are laid out plainly here, since the library's fixed form writes
  // every digit of a large value exactly instead of the shortest ones.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";  // cannot happen with this buffer
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  // The mantissa lies before the 'e' and the exponent after it: 72.5 arrives as "7.25e+01", giving
  // digits "725" and exponent 1.
  const std::size_t e = text.find('e');
  std::string out;
  std::size_t pos = 0;
  if (text[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a '+' is stepped over first.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  // The value is 0.<digits> x 10^point.
  const long point = static_cast<long>(exponent) + 1;
  const long n = static_cast<long>(digits.size());
  // Whole value: 1200 is "1.2e+03", so digits "12" with point 4 get two zeros appended.
  if (point >= n) {
    out.append(digits).append(static_cast<std::size_t>(point - n), '0');
  } else if (point <= 0) {
    // Below one: 0.05 is "5e-02", so point is -1 and one zero goes between "0." and "5".
    out.append("0.").append(static_cast<std::size_t>(-point), '0').append(digits);
  } else {
    // The point falls inside the digits: "725" with point 2 becomes "72.5".
    out.append(digits, 0, static_cast<std::size_t>(point))
        .append(".")
        .append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::int64_t bpm_unix_time(std::string_view timestamp, std::string_view pattern, float timeZoneHours) {
  const auto parsed = recorder::parse_date_time_to_unix(timestamp, pattern);
  // Returning before the offset is applied keeps an unreadable time stamp at exactly 0 instead of
  // a shifted value.
  if (!parsed || *parsed == 0) return 0;
  // The stored hours are outside input: any float, so the offset saturates
  // and the subtraction must not overflow.
  const float seconds = std::round(timeZoneHours * 3600.0f);
  std::int64_t offset = 0;
  // 2^63 is exact as a float while the largest int64 is not, so the upper test uses >= and the
  // lower one <, -2^63 itself being valid. Casting a float outside this range would be undefined.
  constexpr float kTwo63 = 9223372036854775808.0f;
  if (std::isnan(seconds)) {
    offset = 0;
  } else if (seconds >= kTwo63) {
    offset = std::numeric_limits<std::int64_t>::max();
  } else if (seconds < -kTwo63) {
    offset = std::numeric_limits<std::int64_t>::min();
  } else {
    offset = static_cast<std::int64_t>(seconds);
  }
  std::int64_t unix_time = 0;
  // With 5.5 hours the offset is 19800, so 1700000000 becomes 1699980200. On overflow, a positive
  // offset means the result fell below the range, a negative one that it rose above it.
  if (__builtin_sub_overflow(*parsed, offset, &unix_time)) {
    return offset > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return unix_time;
}

std::string bpm_table_text(const act_record::ActRecordList& list, std::string_view datetimeFormat) {
  std::string out;
  out.append(
      "Rnr   \tTimestamp               \tUnix time \tBPM/TBF \tHz    \tNo. of "
      "peaks\tVariance\tACT\tComment\n");
  out.append(kBpmRuleWidth, '-').push_back('\n');
  // Translated once here, as every row is read with the same pattern.
  const std::string pattern = recorder::translate_date_format(datetimeFormat);
  for (const act_record::ActRecord& r : list.Records) {
    // A record with a comment but no user peaks is left out here and appears only in the comments
    // table.
    if (r.Peaks_user.empty()) continue;
    append_cell(out, std::to_string(r.ID), 6);
    append_cell(out, r.Timestamp, 24);
    append_cell(out, std::to_string(bpm_unix_time(r.Timestamp, pattern, list.TimeZoneHours)), 10);
    append_cell(out, bpm_float_text(r.BPM_user), 8);
    append_cell(out, bpm_float_text(r.Hz_user), 6);
    append_cell(out, std::to_string(r.Peaks_user.size()), 12);
    append_cell(out, bpm_float_text(r.Variance), 8);
    append_cell(out, std::to_string(r.ACT), 3);
    // The comment as stored, tabs and line breaks included: the format
    // carries it unchanged, as the comments table does.
    out.append(r.Comment);
    out.push_back('\n');
  }
  return out;
}

std::string comments_table_text(const act_record::ActRecordList& list) {
  std::string out;
  out.append("Rnr   \tComment\n");
  out.append(kCommentsRuleWidth, '-').push_back('\n');
  for (const act_record::ActRecord& r : list.Records) {
    if (r.Comment.empty()) continue;
    append_cell(out, std::to_string(r.ID), 6);
    out.append(r.Comment);
    out.push_back('\n');
  }
  return out;
}

base::Result<std::string> write_to_bpm_file(state::AppState& state, const std::string& filename,
                                            const std::string& workingDir,
                                            const std::string& datetimeFormat) {
  // Checked before the sort, because the sort changes the shared state.
  if (!exports::check_export_file_name(filename)) return base::fail("error in file name");
  const std::string base = base_path(workingDir, filename);

  auto& records = state.act.list.Records;
  // Stability keeps records with equal IDs in their order, so a lookup for the first record with
  // an ID still finds the same one. Positions in the list can change, however, so an index taken
  // before the export may afterwards point at another record.
  std::stable_sort(
      records.begin(), records.end(),
      [](const act_record::ActRecord& a, const act_record::ActRecord& b) { return a.ID < b.ID; });

  const std::string bpm = bpm_table_text(state.act.list, datetimeFormat);
  const std::string comments = comments_table_text(state.act.list);
  auto bpm_written = exports::write_whole_file(base + ".BPM", bpm);
  if (!bpm_written) return base::fail("Error writing to BPM file: " + bpm_written.error());
  auto comments_written = exports::write_whole_file(base + "-comments.txt", comments);
  if (!comments_written) return base::fail("Error writing to comments file: " + comments_written.error());
  return std::string("success");
}

}  // namespace act_commands
