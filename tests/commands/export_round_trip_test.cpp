// Exports after a save: a recording loaded from HAT and DAT files, one record
// saved with the user's values, then the text exports and the enhanced DAT;
// and the same exports from the record file read back in a fresh state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/enhanced_dat.h"
#include "commands/export_fixture.h"
#include "commands/load_recording.h"
#include "commands/record_save.h"
#include "commands/record_view.h"
#include "commands/save_data.h"
#include "commands/zev_export.h"
#include "record_file/record_file.h"
#include "recorder/recorder_fixtures.h"

namespace {

namespace fs = std::filesystem;
using export_fixture::slurp;

constexpr const char* kFormat = "dd.mm.yy HH:MM:SS";

// The line of `table` that starts with `prefix`, or "" when none does.
std::string line_starting(const std::string& table, const std::string& prefix) {
  std::size_t start = 0;
  while (start < table.size()) {
    const std::size_t nl = table.find('\n', start);
    const std::string line = table.substr(start, nl - start);
    if (line.starts_with(prefix)) return line;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return "";
}

TEST(ExportRoundTrip, SaveThenExport) {
  fixtures::TempDir dir;
  // Records 1 to 3 at 10:00:00, :01, :02 with samples 500 + (7 i + k) % 50;
  // DAT rows with 36.5 degrees, heart rate 60 + i and QI i % 4.
  const auto records = fixtures::generated_records(3, 600);
  fixtures::HatFixture hat_fixture;
  hat_fixture.records = records;
  fixtures::DatFixture dat_fixture;
  dat_fixture.rows = fixtures::generated_rows(records);
  const std::string hat = dir.write("R0101.HAT", fixtures::hat_text(hat_fixture));
  const std::string dat = dir.write("R0101.DAT", fixtures::dat_text(dat_fixture));
  const fs::path work = dir.root() / "work";
  fs::create_directories(work);

  state::AppState state;
  auto meta = commands::get_ecg_from_file(state, hat, work.string());
  ASSERT_TRUE(meta.ok()) << meta.error();

  commands::SaveData save;
  save.bpm = 75;
  save.qi_user = 1;
  save.hrv_sdnn = 42.5f;
  save.hrv_rmssd = 21.25f;
  save.peaks = {10, 200, 400};
  save.comment = "saved";
  const std::string record_file = record_file::record_file_path(hat, work.string());
  auto saved = commands::save_record(state, record_file, 2, save);
  ASSERT_TRUE(saved.ok()) << saved.error();

  auto exported = commands::write_to_zev_hrv_cqi(state, "R0101", work.string(), "user", kFormat, -14);
  ASSERT_TRUE(exported.ok()) << exported.error();

  // Record 2: logger 61 and QI 1 from its DAT row, never processed (computer
  // 0, QI -1, HRV -1); Unix seconds of 17.03.2023 10:00:01.
  EXPECT_EQ(
      line_starting(slurp(work / "R0101.ZEV"), "2 "),
      "2     \t17.03.23 10:00:01        \t1679047201\t75     \t0          \t61       \t42.50          \t"
      "-1.00              \t21.25           \t-1.00               \t1      \t-1         \t1        \t"
      "3           \t0               \t0");
  // Samples 500 + (7 + k) % 50: twelve of each value 500..549, median 524.5.
  // Peak 10 searches indexes 3..14 (510..521, farthest 510: 14.5); peaks 200
  // and 400 each find 500 at the start of their window (24.5).
  const std::string user_row =
      "2     \t17.03.23 10:00:01        \t1679047201\t75   \t1 \t42.50     \t21.25      \t14.50         \t"
      "21.17         \t24.50         \t3      \t0";
  EXPECT_EQ(line_starting(slurp(work / "R0101-user.HRV"), "2 "), user_row);
  EXPECT_EQ(line_starting(slurp(work / "R0101-user-pc.HRV"), "2 "), user_row);
  EXPECT_EQ(slurp(work / "R0101-user.CQI"),
            "Rnr   \tHR  \tQI\n" + std::string(33, '-') + "\n2     \t75   \t1\n");
  EXPECT_EQ(slurp(work / "R0101-comments.txt"),
            "Rnr   \tComment\n" + std::string(34, '-') + "\n2    \tsaved\n");

  auto enhanced = commands::write_to_enhanced_dat(state, "user", dat, work.string());
  ASSERT_TRUE(enhanced.ok()) << enhanced.error();
  std::string header;
  for (const auto& line : dat_fixture.header_lines) header += line + "\n";
  // Unsaved records take the untouched computer pair 0 and -1 on the user side.
  EXPECT_EQ(slurp(work / "R0101-uenhanced.DAT"), header +
                                                     "1\t17.03.2023 10:00:00\t36.50\t0\t-1\n"
                                                     "2\t17.03.2023 10:00:01\t36.50\t75\t1\n"
                                                     "3\t17.03.2023 10:00:02\t36.50\t0\t-1\n");

  // The record file holds everything the exports read: a fresh load exports
  // the same bytes.
  state::AppState reloaded;
  ASSERT_TRUE(commands::get_ecg_from_file(reloaded, hat, work.string()).ok());
  const fs::path again = dir.root() / "again";
  fs::create_directories(again);
  auto second = commands::write_to_zev_hrv_cqi(reloaded, "R0101", again.string(), "user", kFormat, -14);
  ASSERT_TRUE(second.ok()) << second.error();
  for (const char* name :
       {"R0101.ZEV", "R0101-user.HRV", "R0101-user-pc.HRV", "R0101-user.CQI", "R0101-comments.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(slurp(again / name), slurp(work / name));
  }
}

}  // namespace
