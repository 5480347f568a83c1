// Enhanced DAT files: the DAT file's own header and rows, with the loaded
// recording's values in the rows that belong to one of its records.
#include "commands/enhanced_dat.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/regular_file.h"
#include "base/system_error.h"
#include "commands/load_recording.h"
#include "commands/zev_export.h"
#include "exports/enhanced_dat_timestamp.h"
#include "recorder/dat_file.h"
#include "recorder/file_kind.h"
#include "recorder/recorder_header.h"

namespace commands {
namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

void append_int(std::string& out, std::int64_t value) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 24 bytes hold every int64
  out.append(buf, end);
}

// Two decimals, then the file's own decimal point in place of ".".
void append_temperature(std::string& out, float temperature, std::string_view decimal_point) {
  for (const char c : fixed_two_decimals(temperature)) {
    if (c == '.') {
      out.append(decimal_point);
    } else {
      out.push_back(c);
    }
  }
}

struct Pair {
  std::int32_t bpm;
  std::int32_t qi;
};

// The two sides test the computer's pair differently: an untouched record
// (BPM_pc 0, QI_pc -1) counts as rated for the user side but not for the
// computer side.
Pair chosen_pair(const record::Record& r, bool user) {
  if (user) {
    if (r.BPM_human != 0 || r.QI_human != 0) return {r.BPM_human, r.QI_human};
    if (r.BPM_pc != 0 || r.QI_pc != 0) return {r.BPM_pc, r.QI_pc};
    return {r.BPM_logger, r.QI_logger};
  }
  if (r.BPM_pc != 0 || r.QI_pc != -1) return {r.BPM_pc, r.QI_pc};
  return {r.BPM_logger, r.QI_logger};
}

base::Failure write_failure(int error) {
  return base::fail("Error writing to enhanced DAT: " + base::system_error_text(error != 0 ? error : EIO));
}

base::Status write_text(std::FILE* file, std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) return write_failure(errno);
  return {};
}

}  // namespace

base::Result<std::string> write_to_enhanced_dat(state::AppState& state, const std::string& userOrPc,
                                                const std::string& datFile,
                                                const std::string& workingFolder) {
  auto& records = state.ecg.list.Records;
  sort_records_by_id(state.ecg.list);

  auto dat = recorder::read_dat_file(recorder::open_file_of_kind(datFile, recorder::FileKind::kDat));
  if (!dat) return base::fail("Error reading dat file: " + dat.error());

  // Taken as written; the header's code table is not applied here. An empty
  // value would glue the decimals to the whole degrees, so it counts as none.
  const auto point_entry = dat->header.find("Decimal point:");
  if (point_entry == dat->header.end() || point_entry->second.empty() ||
      point_entry->second.front().empty()) {
    return base::fail("Error reading dat file: the header has no \"Decimal point:\" value");
  }
  const std::string& decimal_point = point_entry->second.front();
  const std::string unmatched_fraction = decimal_point + "000";

  const bool user = userOrPc == "user";
  const std::string stem = std::filesystem::path(datFile).stem().string();
  const std::string out_path =
      (std::filesystem::path(workingFolder) / (stem + (user ? "-uenhanced.DAT" : "-cenhanced.DAT"))).string();

  auto opened = base::open_stream_for_writing(out_path);
  if (!opened) return base::fail("Error creating enhanced DAT file: " + opened.error());
  File file(opened->release());
  if (auto st = write_text(file.get(), dat->raw_header); !st) return base::fail(st.error());

  std::size_t position = 0;
  std::string row;
  for (const recorder::DatRecord& dat_row : dat->records) {
    row.clear();
    // Lock step: only the record at the position can match, so a record
    // without a row of its ID holds every later row unmatched.
    if (position < records.size() && records[position].ID == dat_row.id) {
      const record::Record& r = records[position];
      auto stamp = exports::enhanced_dat_timestamp(r.Timestamp, dat->header);
      if (!stamp) return base::fail("Error with DAT time format: " + stamp.error());
      const Pair pair = chosen_pair(r, user);
      append_int(row, r.ID);
      row.push_back('\t');
      row.append(*stamp);
      row.push_back('\t');
      append_temperature(row, r.Temperature, decimal_point);
      row.push_back('\t');
      append_int(row, pair.bpm);
      row.push_back('\t');
      append_int(row, pair.qi);
      ++position;
    } else {
      std::string_view stamp = dat_row.timestamp;
      if (stamp.ends_with(unmatched_fraction)) stamp.remove_suffix(unmatched_fraction.size());
      append_int(row, dat_row.id);
      row.push_back('\t');
      row.append(stamp);
      row.push_back('\t');
      append_temperature(row, dat_row.temperature, decimal_point);
      row.push_back('\t');
      append_int(row, dat_row.bpm);
      row.push_back('\t');
      append_int(row, dat_row.qi);
    }
    row.push_back('\n');
    if (auto st = write_text(file.get(), row); !st) return base::fail(st.error());
  }

  // Buffered rows reach the disk at close; a full disk shows up only here.
  errno = 0;
  if (std::fclose(file.release()) != 0) return write_failure(errno);
  return std::string("success");
}

}  // namespace commands
