// The ZEV, HRV, CQI and comments exports: golden files of the fixture
// recording for both sides, headers, refused names, failed writes and the
// one-median amplitudes.
#include "commands/zev_export.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/export_fixture.h"
#include "exports/peak_amplitude.h"
#include "recorder/recorder_fixtures.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using export_fixture::golden;
using export_fixture::slurp;

// Counts only the direct entries of the folder: files, links and subfolders each count as one, and
// nothing below a subfolder is seen. The iterator throws when the folder does not exist, so
// callers create it first.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Runs the export twice on one state and into one folder, first for the user side and then for the
// pc side. The second run therefore starts from records already sorted and from a folder that
// already holds the first run's five files.
TEST(ZevExport, GoldenFilesOfBothSides) {
  fixtures::TempDir dir;
  state::AppState state = export_fixture::recording();
  const std::string work = dir.root().string();

  auto user =
      commands::write_to_zev_hrv_cqi(state, "rec", work, "user", export_fixture::kDatetimeFormat, -14);
  ASSERT_TRUE(user.ok()) << user.error();
  EXPECT_EQ(*user, "");
  // The export sorts the records held in the state itself, not a copy, so the ascending ids are
  // visible to the caller afterwards.
  EXPECT_EQ(export_fixture::ids(state), (std::vector<std::int32_t>{1, 2, 4, 1234567}));
  for (const char* name :
       {"rec.ZEV", "rec-user.HRV", "rec-user-pc.HRV", "rec-user.CQI", "rec-comments.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(slurp(dir.root() / name), slurp(golden(std::string("zev/") + name)));
  }
  // The exact count shows that the call leaves nothing beside its five outputs, such as a
  // temporary file.
  EXPECT_EQ(entries(dir.root()), 5u);
  // The comments table wrote record 1234567's tab and line break as typed,
  // and the record keeps them.
  EXPECT_EQ(state.ecg.list.Records.back().Comment, "tab\there\nnext line");

  // Three of the five names (rec.ZEV, rec-user-pc.HRV and rec-comments.txt) carry no single side,
  // so this run writes them again. They are compared with the same golden files as before, so
  // their content must not depend on the chosen side.
  auto pc = commands::write_to_zev_hrv_cqi(state, "rec", work, "pc", export_fixture::kDatetimeFormat, -14);
  ASSERT_TRUE(pc.ok()) << pc.error();
  EXPECT_EQ(*pc, "");
  // The last two names belong to the user run. Checking them here shows that the pc run left them
  // as they were, and 5 files plus 2 new ones make the 7 counted below.
  for (const char* name : {"rec.ZEV", "rec-pc.HRV", "rec-user-pc.HRV", "rec-pc.CQI", "rec-comments.txt",
                           "rec-user.HRV", "rec-user.CQI"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(slurp(dir.root() / name), slurp(golden(std::string("zev/") + name)));
  }
  EXPECT_EQ(entries(dir.root()), 7u) << "both sides' HRV and CQI files stand side by side";
}

// With no records each file holds just its two header lines, and the call still succeeds.
TEST(ZevExport, NoRecordsGiveHeadersOnly) {
  fixtures::TempDir dir;
  state::AppState state;
  auto result =
      commands::write_to_zev_hrv_cqi(state, "empty", dir.root().string(), "pc", "dd.mm.yy HH:MM:SS", -14);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "");

  struct Case {
    const char* file;
    const char* golden;  // a golden file whose first two lines are this header
    std::size_t size;
  };
  // The sizes are in bytes and fix where the header ends, since the golden files go on with record
  // lines after it. Both HRV headers have the same 285 bytes.
  const Case cases[] = {
      {"empty.ZEV", "zev/rec.ZEV", 452},
      {"empty-pc.HRV", "zev/rec-pc.HRV", 285},
      {"empty-user-pc.HRV", "zev/rec-user-pc.HRV", 285},
      {"empty-pc.CQI", "zev/rec-pc.CQI", 49},
      {"empty-comments.txt", "zev/rec-comments.txt", 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = slurp(dir.root() / c.file);
    EXPECT_EQ(text.size(), c.size);
    // Cutting the golden file at the expected size leaves only its header, so the header text is
    // kept in one place and not repeated in this test.
    EXPECT_EQ(text, slurp(golden(c.golden)).substr(0, c.size));
    EXPECT_TRUE(text.ends_with("-\n"));
  }
}

// A bad file name, side or working folder gives one common error text and no file, but the records
// are sorted before the refusal.
TEST(ZevExport, RefusedNamesWriteNothing) {
  fixtures::TempDir dir;
  // The working folder lies one level below the temporary root. A name such as "../rec" would then
  // land in the root, where the entry count below would notice it.
  const std::string work = dir.path("work");
  fs::create_directories(work);
  struct Case {
    const char* name;
    std::string filename;
    std::string working_dir;
    std::string user_or_pc;
  };
  // The side becomes part of file names such as rec-pc.HRV, so it has to match "user" or "pc"
  // exactly, including case. Both text inputs and the folder must also be valid UTF-8: "\xff"
  // can't occur in it, and "\xc3" needs a byte after it.
  const Case cases[] = {
      {"empty filename", "", work, "user"},
      {"filename climbing out", "../rec", work, "user"},
      {"absolute filename", dir.path("rec"), work, "user"},
      {"filename with a folder", "sub/rec", work, "pc"},
      {"filename with a backslash", "sub\\rec", work, "pc"},
      {"side in upper case", "rec", work, "PC"},
      {"side capitalised", "rec", work, "User"},
      {"empty side", "rec", work, ""},
      {"side with a separator", "rec", work, "pc/../../x"},
      {"filename not UTF-8", "rec\xff", work, "user"},
      {"working folder not UTF-8", "rec", work + "/\xc3", "user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs a fresh state, because the call sorts the records. With a shared one only
    // the first case would prove that sorting happens on refusal.
    state::AppState state = export_fixture::recording();
    auto result = commands::write_to_zev_hrv_cqi(state, c.filename, c.working_dir, c.user_or_pc,
                                                 "dd.mm.yy HH:MM:SS", -14);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "error in file name");
    EXPECT_EQ(export_fixture::ids(state), (std::vector<std::int32_t>{1, 2, 4, 1234567}))
        << "sorted all the same";
    EXPECT_EQ(entries(dir.root()), 1u) << "only the working folder itself";
    EXPECT_EQ(entries(work), 0u);
  }
}

// The five files are written independently: a failure adds its line to the error text and the
// remaining files are still attempted. The lines come in the fixed order ZEV, HRV, HRV, CQI,
// comments.
TEST(ZevExport, FailedWritesFailWithOneLineEach) {
  fixtures::TempDir dir;
  struct Case {
    const char* name;
    // Entries made in the working folder before the call: a folder where a
    // file should go, or a link to a device (refused as no regular file).
    std::vector<std::string> folders;
    std::vector<std::string> device_links;
    bool missing_folder;
    // 0: none; else a write past this many bytes fails, as on a full disk.
    rlim_t size_limit;
    // The whole error text. Both HRV files use the same wording, so a line alone does not tell
    // which of the two failed.
    std::string expected;
    // Files that must still be complete and equal to their golden files although the call as a
    // whole fails.
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"working folder missing",
       {},
       {},
       true,
       0,
       "Error writing to ZEV file: No such file or directory\n"
       "Error writing to HRV file: No such file or directory\n"
       "Error writing to HRV file: No such file or directory\n"
       "Error writing to CQI file: No such file or directory\n"
       "Error writing to comments file: No such file or directory\n",
       {}},
      {"one file blocked by a folder",
       {"rec-user-pc.HRV"},
       {},
       false,
       0,
       "Error writing to HRV file: Is a directory\n",
       {"rec.ZEV", "rec-pc.HRV", "rec-pc.CQI", "rec-comments.txt"}},
      {"devices in place of the ZEV and comments files",
       {},
       {"rec.ZEV", "rec-comments.txt"},
       false,
       0,
       "Error writing to ZEV file: not a regular file\n"
       "Error writing to comments file: not a regular file\n",
       {"rec-pc.HRV", "rec-user-pc.HRV", "rec-pc.CQI"}},
      // The ZEV file (1293 bytes) and the user-pc HRV file (678) outgrow the
      // limit when they are closed; the smaller three fit.
      {"disk full for the two largest files",
       {},
       {},
       false,
       600,
       "Error writing to ZEV file: File too large\n"
       "Error writing to HRV file: File too large\n",
       {"rec-pc.HRV", "rec-pc.CQI", "rec-comments.txt"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder (w0, w1 and so on), so files of an earlier case can't satisfy
    // or block a later one.
    const fs::path work = dir.root() / ("w" + std::to_string(n++));
    // The export does not create the working folder. Left out here, it makes all five writes fail.
    if (!c.missing_folder) fs::create_directories(work);
    for (const auto& f : c.folders) fs::create_directories(work / f);
    // A write to /dev/null succeeds and stores nothing, so without the regular-file check this
    // case would be reported as a good export.
    for (const auto& l : c.device_links) fs::create_symlink("/dev/null", work / l);
    state::AppState state = export_fixture::recording();
    // The limit is set after the folders and the state are ready and lifted right after the call,
    // so it touches nothing but the export's own writes. Lifting it before the first assertion
    // also keeps it off when a check ends the test early.
    std::optional<fixtures::FileSizeLimit> limit;
    if (c.size_limit != 0) limit.emplace(c.size_limit);
    auto result = commands::write_to_zev_hrv_cqi(state, "rec", work.string(), "pc",
                                                 export_fixture::kDatetimeFormat, -14);
    limit.reset();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
    for (const auto& name : c.written) {
      SCOPED_TRACE(name);
      EXPECT_EQ(slurp(work / name), slurp(golden("zev/" + name))) << "the other files are still written";
    }
  }
}

// The system would read the folder only up to the NUL and write into the
// folder before it: every writer refuses the path instead, one line each.
TEST(ZevExport, AWorkingFolderWithANulWritesNothing) {
  fixtures::TempDir dir;
  const fs::path work = dir.root() / "w";
  fs::create_directories(work);
  state::AppState state = export_fixture::recording();
  // The length 11 counts the NUL and the ten characters of "/elsewhere". Without it the string
  // would be built up to the NUL, be empty, and turn this into an ordinary valid folder.
  auto result = commands::write_to_zev_hrv_cqi(state, "rec", work.string() + std::string("\0/elsewhere", 11),
                                               "user", export_fixture::kDatetimeFormat, -14);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "Error writing to ZEV file: path contains a NUL character\n"
            "Error writing to HRV file: path contains a NUL character\n"
            "Error writing to HRV file: path contains a NUL character\n"
            "Error writing to CQI file: path contains a NUL character\n"
            "Error writing to comments file: path contains a NUL character\n");
  EXPECT_EQ(entries(work), 0u);
  EXPECT_EQ(entries(dir.root()), 1u) << "only the working folder itself";
}

TEST(ZevExport, TimestampWidthCountsCharactersNotBytes) {
  fixtures::TempDir dir;
  state::AppState state;
  // The month holds one two-byte character, so counting bytes would pad with 15 spaces instead of
  // 16 and shift the columns after it.
  record::Record r = export_fixture::untouched(9, "17.M\xc3\xa4r.23", {});
  state.ecg.list.Records.push_back(r);
  auto result = commands::write_to_zev_hrv_cqi(state, "w", dir.root().string(), "user", "dd.mm.yy", -14);
  ASSERT_TRUE(result.ok()) << result.error();
  const std::string zev = slurp(dir.root() / "w.ZEV");
  // 9 characters in 10 bytes: 16 spaces fill the 25 places.
  EXPECT_NE(zev.find("9     \t17.M\xc3\xa4r.23" + std::string(16, ' ') + "\t0         \t"), std::string::npos)
      << zev;
}

TEST(ZevExport, TwoDecimalNumbers) {
  struct Case {
    const char* name;
    double value;
    const char* expected;
  };
  // Rounding follows the exact binary value, not the decimal text: 12.345f is slightly more than
  // 12.345 and gives 12.35, while 2.675 is stored slightly below and gives 2.67. A value that
  // rounds to zero loses its sign, so -0.004 gives "0.00" where plain printf formatting would give
  // "-0.00".
  const Case cases[] = {
      {"minus one", -1.0, "-1.00"},
      {"whole", 200.0, "200.00"},
      {"half", 35.5, "35.50"},
      {"float just above a half hundredth rounds up", static_cast<double>(12.345f), "12.35"},
      {"double just below a half hundredth rounds down", 2.675, "2.67"},
      {"small positive", 0.004, "0.00"},
      {"small negative is no negative zero", -0.004, "0.00"},
      {"negative rounds away", -0.006, "-0.01"},
      {"large", 1234567.891, "1234567.89"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::fixed_two_decimals(c.value), c.expected);
  }
}

// The export computes one median per record for both sides; it must give
// exactly what the amplitude helper gives for each side on its own.
TEST(ZevExport, OneMedianAmplitudesMatchThePerSideHelper) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> ecg;
    std::vector<std::int32_t> user;
    std::vector<std::int32_t> pc;
    std::int32_t offset;
  };
  // The fixed cases cover empty inputs, odd and even sample counts, one side without peaks, and
  // locations outside the samples. The last one pairs INT32_MIN as location with INT32_MIN as
  // offset, a sum that does not fit 32 bits.
  std::vector<Case> cases = {
      {"no peaks", {1, 2, 3}, {}, {}, -14},
      {"no samples", {}, {1, 2}, {20}, -14},
      {"odd count", {5, 1, 9, 3, 7}, {1, 3}, {15, 16}, -14},
      {"even count, half median", {10, 20, 30, 40, 50, 60, 70, 81}, {1, 8}, {14}, -14},
      {"user only", {3, 3, 9, 3}, {3}, {}, -14},
      {"computer only", {3, 3, 9, 3}, {}, {0, 2}, 0},
      {"peaks beyond the end", {4, 8, 1}, {-5, 100}, {1000}, -14},
      {"extreme locations and offset",
       {0, 1023, 512},
       {INT32_MIN, INT32_MAX},
       {INT32_MAX, INT32_MIN},
       INT32_MIN},
  };
  // The fixed seed and the plain remainders give the same 200 cases on every run and platform. The
  // standard's distributions would not, as their results differ between libraries.
  std::mt19937 rng(7);
  for (int k = 0; k < 200; ++k) {
    // The offset runs from -20 to 20.
    Case c{"random", {}, {}, {}, static_cast<std::int32_t>(rng() % 41) - 20};
    const std::size_t n = rng() % 700;
    for (std::size_t i = 0; i < n; ++i) c.ecg.push_back(static_cast<std::int32_t>(rng() % 1024));
    // Zero to seven peaks between -10 and 709. With at most 699 samples, some fall before the
    // start or past the end. The cast comes before the subtraction, so a remainder of 3 gives -7
    // and does not wrap around as an unsigned number.
    for (std::size_t i = rng() % 8; i > 0; --i) c.user.push_back(static_cast<std::int32_t>(rng() % 720) - 10);
    for (std::size_t i = rng() % 8; i > 0; --i) c.pc.push_back(static_cast<std::int32_t>(rng() % 720) - 10);
    cases.push_back(std::move(c));
  }
  // One buffer serves all the calls, so whatever a long recording leaves in it must not change the
  // result of the next, shorter one.
  std::vector<std::int32_t> scratch;
  int index = 0;
  for (const auto& c : cases) {
    // The number tells the 200 cases named "random" apart; the first of them is #8, after the
    // eight fixed ones.
    SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(index++));
    record::Record r;
    r.ECG = c.ecg;
    r.R_locations_human = c.user;
    r.R_locations_pc = c.pc;
    const auto got = commands::record_amplitudes(r, c.offset, scratch);
    // The flag passed to the helper is false for the user's peaks and true for the computer's. The
    // same offset goes in for both.
    EXPECT_EQ(got.user, exports::peak_amplitude_stats(c.user, false, c.ecg, c.offset));
    EXPECT_EQ(got.pc, exports::peak_amplitude_stats(c.pc, true, c.ecg, c.offset));
  }
}

}  // namespace
