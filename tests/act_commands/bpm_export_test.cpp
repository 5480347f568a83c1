// Tests of the BPM export: both tables against hand-written golden files,
// the number forms, the Unix time with the time zone, the sort it leaves in
// the state, and its failures.
#include "act_commands/bpm_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>

#include "act_commands/act_load.h"
#include "act_commands/act_save.h"
#include "record_file/record_file.h"
#include "recorder/act_fixtures.h"
#include "recorder/recorder_header.h"

namespace {

// This is the format as the export call takes it. The bpm_unix_time test below passes a
// percent-style pattern instead, so the two strings can't be swapped.
const std::string kFormat = "dd.mm.yyyy HH:MM:SS,f";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Reads raw bytes, so a changed line ending in a golden file counts as a difference. A fatal
// ASSERT can't be used in a function that returns a value. A file that can't be read is therefore
// reported with EXPECT and yields an empty string, and the calling test goes on.
std::string golden(const std::string& name) {
  const auto path = std::filesystem::path(QV_GOLDEN_DIR) / name;
  auto bytes = base::read_file_bytes(path.string());
  EXPECT_TRUE(bytes.ok()) << path << ": " << bytes.error();
  return bytes.ok() ? *bytes : std::string();
}

// Works like golden() but takes the path as given, for the files a test has just produced.
std::string contents(const std::string& path) {
  auto bytes = base::read_file_bytes(path);
  EXPECT_TRUE(bytes.ok()) << path << ": " << bytes.error();
  return bytes.ok() ? *bytes : std::string();
}

// Fields without a parameter, such as Measurements, keep their defaults. The two neighbouring
// floats and the following variance are easy to mix up: the order is BPM_user, Hz_user, Variance,
// then ACT.
act_record::ActRecord rec(std::int32_t id, std::string stamp, std::vector<std::int32_t> peaks, float bpm,
                          float hz, float variance, std::int32_t act, std::string comment) {
  act_record::ActRecord r;
  r.ID = id;
  r.Timestamp = std::move(stamp);
  r.Peaks_user = std::move(peaks);
  r.BPM_user = bpm;
  r.Hz_user = hz;
  r.Variance = variance;
  r.ACT = act;
  r.Comment = std::move(comment);
  return r;
}

// The recording of the golden files, in list order 7, 3, 5, 4, 6.
state::AppState golden_state() {
  state::AppState state;
  auto& list = state.act.list;
  // Two hours take 7200 seconds off each time stamp that reads as a nonzero time. Record 7 reads
  // as 1675245610 and so becomes 1675238410.
  list.TimeZoneHours = 2.0f;
  // The highest ID stands first, so the golden tables can only match after a sort. The tab and the
  // CR LF in the comment must reach the files unchanged.
  list.Records.push_back(
      rec(7, "01.02.2023 10:00:10,000", {1, 2, 3}, 72.0f, 1.2f, -1.0f, 1234, "tab\there\r\nnext line"));
  list.Records.push_back(rec(3, "01.02.2023 10:00:00,000", {5}, 72.5f, 0.1f, 0.25f, 12, "walk"));
  // With no user peaks this record gets no row in the BPM table. Its comment still belongs in the
  // comments table, since the two tables choose their records by different fields.
  list.Records.push_back(rec(5, "bad stamp", {}, 80.0f, 2.0f, 1.0f, 1, "no peaks here"));
  // This stamp reads as exactly 0, the value that takes no time zone offset, and the three floats
  // need the NaN, inf and -inf forms. The empty comment keeps the record out of the comments
  // table.
  list.Records.push_back(rec(4, "01.01.1970 00:00:00,000", {9, 10}, kNaN, kInf, -kInf, -1, ""));
  // The stamp has 32 characters, more than the 24 columns of its field, and doesn't match the
  // format. The floats cover zero, a negative fraction and a large value that must be written
  // without an exponent.
  list.Records.push_back(rec(6, "this timestamp is longer than 24", {1}, 0.0f, -0.5f, 100000.0f, 0, "x"));
  return state;
}

// Lists the IDs in list order without sorting them, so a test can see whether an export has
// reordered the state.
std::vector<std::int32_t> ids(const state::AppState& state) {
  std::vector<std::int32_t> out;
  for (const auto& r : state.act.list.Records) out.push_back(r.ID);
  return out;
}

TEST(WriteToBpmFile, BothTablesMatchTheGoldenFiles) {
  act_fixtures::TempDir dir;
  state::AppState state = golden_state();
  auto answer = act_commands::write_to_bpm_file(state, "REC01", dir.root().string(), kFormat);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "success");
  EXPECT_EQ(contents(dir.path("REC01.BPM")), golden("REC01.BPM"));
  EXPECT_EQ(contents(dir.path("REC01-comments.txt")), golden("REC01-comments.txt"));
  // The export sorts the caller's own list by ID and not a private copy, so later commands see the
  // new order too.
  EXPECT_EQ(ids(state), (std::vector<std::int32_t>{3, 4, 5, 6, 7}));

  // A second run leaves the same two files, and a folder given with its
  // separator gives the same names.
  auto again = act_commands::write_to_bpm_file(state, "REC01", dir.root().string() + "/", kFormat);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(contents(dir.path("REC01.BPM")), golden("REC01.BPM"));
  EXPECT_EQ(contents(dir.path("REC01-comments.txt")), golden("REC01-comments.txt"));
}

TEST(WriteToBpmFile, NoAnnotatedRecordsGiveTheHeaderLinesOnly) {
  act_fixtures::TempDir dir;
  state::AppState state;
  // Empty peaks keep the record out of the BPM table, and the empty comment keeps it out of the
  // other one.
  state.act.list.Records.push_back(rec(1, "01.02.2023 10:00:00,000", {}, 1, 1, 1, 1, ""));
  ASSERT_TRUE(act_commands::write_to_bpm_file(state, "R", dir.root().string(), kFormat).ok());
  const std::string bpm = contents(dir.path("R.BPM"));
  const std::string comments = contents(dir.path("R-comments.txt"));
  // The golden file starts with the same header, so its first bytes serve as the expected text. An
  // empty result would also pass this comparison; the count of two line ends below rules that out.
  EXPECT_EQ(bpm, golden("REC01.BPM").substr(0, bpm.size()));
  EXPECT_EQ(std::count(bpm.begin(), bpm.end(), '\n'), 2);
  EXPECT_EQ(comments, "Rnr   \tComment\n-----------------------------------\n");
}

TEST(WriteToBpmFile, TheSortStaysAndTheNextSaveWritesIt) {
  act_fixtures::TempDir dir;
  const std::string work = dir.path("work");
  std::filesystem::create_directory(work);
  // ID 3 occurs in two separate blocks of rows. Loading must join them into one record at the
  // place of the first block, giving 7, 3, 5 and not a fourth entry.
  const std::string act =
      dir.write("REC01.ACT", act_fixtures::header_text(act_fixtures::default_keys()) +
                                 act_fixtures::record_rows(7, 3) + act_fixtures::record_rows(3, 3) +
                                 act_fixtures::record_rows(5, 3) + act_fixtures::record_rows(3, 3, 8));
  state::AppState state;
  // Keeps anything the load prints out of the test log. The capture has to be ended with
  // GetCapturedStdout before another one can start.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(act_commands::get_act_from_file(state, act, work).ok());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ids(state), (std::vector<std::int32_t>{7, 3, 5}));

  ASSERT_TRUE(act_commands::write_to_bpm_file(state, "REC01", work, kFormat).ok());
  EXPECT_EQ(ids(state), (std::vector<std::int32_t>{3, 5, 7}));
  // An index now refers to the sorted list.
  auto first = act_commands::get_act_record(state, 0, 0);
  ASSERT_TRUE(first.ok());
  EXPECT_NE(first->find(R"("measurements":[{"timestamp":"01.02.2023 10:00:00,000")"), std::string::npos);
  // Three rows from each block of ID 3 make six measurements, which shows that the joined record
  // is now at index 0, where record 7 was before.
  EXPECT_EQ(state.act.list.Records[0].Measurements.size(), 6u);

  act_commands::SaveData data;
  data.peaks = {1};
  // The 5 is a record ID and not an index, as the list has only three entries. Saving one record
  // writes the whole list in its current order, and that is how the sort reaches the file.
  ASSERT_TRUE(act_commands::save_act_record(state, work + "/REC01.protobuf", 5, data).ok());
  auto stored = record_file::read_protobuf_file<act_record::ActRecordList>(work + "/REC01.protobuf");
  ASSERT_TRUE(stored.ok());
  std::vector<std::int32_t> stored_ids;
  for (const auto& r : stored->Records) stored_ids.push_back(r.ID);
  EXPECT_EQ(stored_ids, (std::vector<std::int32_t>{3, 5, 7}));
}

TEST(WriteToBpmFile, EqualIdsKeepTheirOrder) {
  act_fixtures::TempDir dir;
  state::AppState state;
  // IDs 2, 1, 2 must come out as 1, 2, 2 with "second b" still ahead of "second a". Only a stable
  // sort promises this, and breaking ties by comment text would turn the pair round.
  state.act.list.Records.push_back(rec(2, "", {}, 0, 0, 0, 0, "second b"));
  state.act.list.Records.push_back(rec(1, "", {}, 0, 0, 0, 0, "one"));
  state.act.list.Records.push_back(rec(2, "", {}, 0, 0, 0, 0, "second a"));
  ASSERT_TRUE(act_commands::write_to_bpm_file(state, "R", dir.root().string(), kFormat).ok());
  EXPECT_EQ(contents(dir.path("R-comments.txt")),
            "Rnr   \tComment\n-----------------------------------\n1     \tone\n2     \tsecond b\n2     "
            "\tsecond a\n");
}

// A comment typed with line breaks and tabs is written as typed, in the
// record file and in both tables.
TEST(WriteToBpmFile, ACommentsBreaksAndTabsAreWrittenAsTyped) {
  act_fixtures::TempDir dir;
  const std::string work = dir.path("work");
  std::filesystem::create_directory(work);
  const std::string act = dir.write(
      "R.ACT", act_fixtures::header_text(act_fixtures::default_keys()) + act_fixtures::record_rows(1, 3));
  state::AppState state;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(act_commands::get_act_from_file(state, act, work).ok());
  testing::internal::GetCapturedStdout();
  act_commands::SaveData data;
  data.peaks = {1};
  // Once written, the part after the first line break looks just like a row of record 2. The test
  // fixes that no escaping or trimming takes place, so a reader of the tables can't take every
  // line for a record.
  data.comment = "x\n2\tsecond cell\r\n";
  ASSERT_TRUE(act_commands::save_act_record(state, work + "/R.protobuf", 1, data).ok());
  ASSERT_TRUE(act_commands::write_to_bpm_file(state, "R", work, kFormat).ok());

  // Reads the stored file rather than the state, so the comment has passed through encoding and
  // decoding.
  auto stored = record_file::read_protobuf_file<act_record::ActRecordList>(work + "/R.protobuf");
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->Records[0].Comment, "x\n2\tsecond cell\r\n");
  // The comment's own CR LF is followed by the line end that closes the row, which leaves an empty
  // line at the end.
  EXPECT_EQ(contents(work + "/R-comments.txt"),
            "Rnr   \tComment\n-----------------------------------\n1     \tx\n2\tsecond cell\r\n\n");
  const std::string bpm = contents(work + "/R.BPM");
  // Only the end is compared, because the comment is the last column and the earlier ones don't
  // matter here.
  EXPECT_TRUE(bpm.ends_with("\tx\n2\tsecond cell\r\n\n")) << bpm;
}

// The offset is a float count of hours, so fractions of an hour are allowed. The expected value is
// in whole seconds.
struct UnixCase {
  const char* name;
  std::string stamp;
  float hours;
  std::int64_t expected;
};

TEST(BpmUnixTime, TheTimeZoneOffset) {
  const std::int64_t t = 1675245600;  // 01.02.2023 10:00:00 UTC
  // The offset in seconds is hours times 3600, rounded and then subtracted: 5.5 hours give 19800.
  // Halves round away from zero, so 2.5 seconds become 3, where rounding to even would give 2. An
  // offset beyond int64 is clamped to its limits; with minus infinity the subtraction itself would
  // overflow and is clamped as well. Milliseconds are dropped, so ",999" changes nothing. The last
  // case reads as -3600 and loses another 3600.
  const UnixCase cases[] = {
      {"two hours", "01.02.2023 10:00:00,000", 2.0f, t - 7200},
      {"five and a half", "01.02.2023 10:00:00,000", 5.5f, t - 19800},
      {"minus three and a half", "01.02.2023 10:00:00,000", -3.5f, t + 12600},
      {"NaN is no offset", "01.02.2023 10:00:00,000", kNaN, t},
      {"zero", "01.02.2023 10:00:00,999", 0.0f, t},
      {"half a second rounds away from zero", "01.02.2023 10:00:00,000", 0.5f / 3600.0f, t - 1},
      {"and below zero too", "01.02.2023 10:00:00,000", -0.5f / 3600.0f, t + 1},
      {"two and a half seconds round to three", "01.02.2023 10:00:00,000", 5.0f / 7200.0f, t - 3},
      {"a huge offset saturates", "01.02.2023 10:00:00,000", 1e30f,
       t - std::numeric_limits<std::int64_t>::max()},
      {"an infinite one below zero saturates the difference", "01.02.2023 10:00:00,000", -kInf,
       std::numeric_limits<std::int64_t>::max()},
      {"a time stamp that does not match", "01.02.2023 10:00:00", 2.0f, 0},
      {"a time stamp that reads as 0 takes no offset", "01.01.1970 00:00:00,000", 2.0f, 0},
      {"before 1970", "31.12.1969 23:00:00,000", 1.0f, -7200},
  };
  // The pattern demands a comma and a fraction after the seconds, which is why the stamp without
  // them fails to match and gives 0.
  const std::string pattern = "%d.%m.%Y %H:%M:%S,%3f";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(act_commands::bpm_unix_time(c.stamp, pattern, c.hours), c.expected);
  }
}

struct FloatCase {
  float value;
  const char* text;
};

TEST(BpmFloatText, ShortestPlainDecimal) {
  // The text has the fewest digits that still read back as the same float, and never an exponent.
  // 16777217 is 2^24 + 1, which a float can't hold, so it is already 16777216 when it arrives. The
  // smallest positive float needs just one digit after 44 zeros. Negative zero keeps its sign,
  // while NaN loses it.
  const FloatCase cases[] = {
      {72.0f, "72"},
      {72.5f, "72.5"},
      {-1.0f, "-1"},
      {0.1f, "0.1"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1e10f, "10000000000"},
      {1e-7f, "0.0000001"},
      {16777217.0f, "16777216"},
      {123.456f, "123.456"},
      {0.015625f, "0.015625"},
      {1e-45f, "0.000000000000000000000000000000000000000000001"},
      {3.4028235e38f, "340282350000000000000000000000000000000"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(act_commands::bpm_float_text(c.value), c.text);
  }
}

TEST(BpmTableText, WidthsCountCharactersNotBytes) {
  act_record::ActRecordList list;
  // The umlauts take two bytes each in UTF-8, so padding by byte count would come out one space
  // short. The stamp doesn't match the format, hence the time 0 in the next column.
  list.Records.push_back(rec(1, "Zeitstempel ä", {1}, 1, 1, 1, 1, "ü"));
  const std::string text = act_commands::bpm_table_text(list, kFormat);
  // 13 characters (14 bytes) and 11 spaces fill 24 columns.
  EXPECT_NE(text.find("\tZeitstempel \xC3\xA4" + std::string(11, ' ') + "\t0         \t"), std::string::npos)
      << text;
}

// A failure is described by the file name, the folder and the full error text, as the caller
// receives it.
struct FailCase {
  const char* name;
  std::string filename;
  std::string working_dir;  // relative to the test folder; "" for the folder
  std::string error;
};

TEST(WriteToBpmFile, FailuresAndWhatTheyLeave) {
  // Names that are empty, absolute or lead into another folder are refused by one check with one
  // text. The NUL case passes its length explicitly, since a plain literal would end at the NUL
  // and become the valid name "R".
  const FailCase cases[] = {
      {"an empty name", "", "", "error in file name"},
      {"an absolute name", "/tmp/R", "", "error in file name"},
      {"a climbing name", "../R", "", "error in file name"},
      {"a name with a folder", "sub/R", "", "error in file name"},
      {"a name with a NUL", std::string("R\0x", 3), "", "error in file name"},
      {"a folder that does not exist", "R", "missing",
       "Error writing to BPM file: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps the emptiness check below from seeing files of an earlier
    // one.
    act_fixtures::TempDir dir;
    state::AppState state = golden_state();
    const std::string work = c.working_dir.empty() ? dir.root().string() : dir.path(c.working_dir);
    auto answer = act_commands::write_to_bpm_file(state, c.filename, work, kFormat);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    // Nothing may remain, neither a partial file nor a missing working folder created on the way.
    EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
    // A bad name is refused before the sort, so the list keeps its order. The missing folder is
    // only noticed when writing, after the sort, and is left out of this check.
    if (c.error == "error in file name") {
      EXPECT_EQ(ids(state), (std::vector<std::int32_t>{7, 3, 5, 4, 6}));
    }
  }
}

TEST(WriteToBpmFile, AWorkingFolderWithANul) {
  act_fixtures::TempDir dir;
  state::AppState state = golden_state();
  auto answer =
      act_commands::write_to_bpm_file(state, "R", dir.root().string() + std::string("\0x", 2), kFormat);
  // The writer refuses the path before anything is touched; the comments
  // file is not tried after a failed BPM file.
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Error writing to BPM file: path contains a NUL character");
  EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
}

TEST(WriteToBpmFile, ACommentsFileThatCannotBeWrittenLeavesTheBpmFile) {
  act_fixtures::TempDir dir;
  // A folder with the name of the output file makes the write fail without depending on file
  // permissions.
  std::filesystem::create_directory(dir.path("R-comments.txt"));
  state::AppState state = golden_state();
  auto answer = act_commands::write_to_bpm_file(state, "R", dir.root().string(), kFormat);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Error writing to comments file: Is a directory");
  // The BPM file is written first and isn't taken back when the second write fails. Its contents
  // don't depend on the recording name, so the golden file of REC01 fits here too.
  EXPECT_EQ(contents(dir.path("R.BPM")), golden("REC01.BPM"));
}

TEST(WriteToBpmFile, ABpmFileThatCannotBeWrittenLeavesTheCommentsFile) {
  act_fixtures::TempDir dir;
  std::filesystem::create_directory(dir.path("R.BPM"));
  // The earlier contents act as a marker: had the export gone on to the comments file after the
  // first failure, this line would be gone.
  const std::string old_comments = dir.write("R-comments.txt", "earlier\n");
  state::AppState state = golden_state();
  auto answer = act_commands::write_to_bpm_file(state, "R", dir.root().string(), kFormat);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Error writing to BPM file: Is a directory");
  EXPECT_EQ(contents(old_comments), "earlier\n");
  // The sort has happened all the same.
  EXPECT_EQ(ids(state), (std::vector<std::int32_t>{3, 4, 5, 6, 7}));
}

}  // namespace
