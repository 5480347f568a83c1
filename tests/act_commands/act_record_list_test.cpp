// Tests of the creation of a new activity record file: the list built from
// an ACT file, each record's frequency, the failures and the file written.
#include "act_commands/act_record_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "act_record/codec.h"
#include "record_file/record_file.h"
#include "recorder/act_fixtures.h"

namespace {

using recorder::ActFile;
using recorder::ActFileRecord;
using recorder::ActMeasurement;

// The recorder name ends up as the list's Logger. The two formats together must describe the time
// stamps that record_at() builds, or no duration can be worked out from them.
ActFile file_with(std::vector<ActFileRecord> records) {
  ActFile file;
  file.header.recorder = "NaN";
  file.header.date_format = "dd.mm.yyyy";
  file.header.time_format = "HH:MM:SS,f";
  file.records = std::move(records);
  return file;
}

// A record of the given time stamps (the date 01.02.2023 in front), x = k.
ActFileRecord record_at(std::int32_t id, const std::vector<std::string>& times) {
  ActFileRecord r;
  r.id = id;
  std::int32_t k = 0;
  for (const auto& t : times) r.measurements.push_back({"01.02.2023 " + t, k, k + 1, k + 2}), ++k;
  // front() needs at least one time, so the record without measurements further down is made as
  // ActFileRecord{} instead.
  r.timestamp = r.measurements.front().timestamp;
  r.variance = 0.5f;
  r.act = 17;
  return r;
}

std::vector<std::string> spaced(int count, int step_ms) {
  std::vector<std::string> out;
  for (int k = 0; k < count; ++k) {
    const int ms = k * step_ms;
    char t[32];
    // ms counts from 10:00:00, so k = 10 at 250 ms gives 2500 ms and "10:00:02,500". Minutes are
    // not carried into hours, so a series must stay under one hour.
    std::snprintf(t, sizeof t, "10:%02d:%02d,%03d", ms / 60000, (ms / 1000) % 60, ms % 1000);
    out.push_back(t);
  }
  return out;
}

struct FrequencyCase {
  const char* name;
  std::vector<std::string> times;
  std::int32_t frequency;
};

TEST(CreateActRecordList, FrequencyFromTheFirstAndLastTimeStamp) {
  // The frequency is the number of intervals over the seconds from the first to the last
  // measurement, cut to a whole number: 10 / 2.5 = 4, and 2 / 0.8 = 2.5 gives 2. A last stamp 4 s
  // before the first gives 2 / -4 = -0.5 and so 0. Where only the ends count, the 9 s stamp in the
  // middle is ignored: 2 / 0.5 = 4. One interval of 1.001 s gives 0.999 and so 0.
  const FrequencyCase cases[] = {
      {"eleven measurements over 2.5 s", spaced(11, 250), 4},
      {"three measurements over 0.8 s truncate 2.5", spaced(3, 400), 2},
      {"the last before the first", {"10:00:05,000", "10:00:06,000", "10:00:01,000"}, 0},
      {"only the ends count", {"10:00:00,000", "10:00:09,000", "10:00:00,500"}, 4},
      {"a millisecond apart", {"10:00:00,000", "10:00:00,001"}, 1000},
      {"just under one per second", {"10:00:00,000", "10:00:01,001"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    act_fixtures::TempDir dir;
    auto list =
        act_commands::create_act_record_list(file_with({record_at(1, c.times)}), dir.path("R.protobuf"));
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->Records.size(), 1u);
    EXPECT_EQ(list->Records[0].Frequency, c.frequency);
  }
}

TEST(CreateActRecordList, BuildsTheListAndWritesExactlyIt) {
  act_fixtures::TempDir dir;
  // The path is already taken, so the read at the end succeeds only if the new list has replaced
  // these bytes.
  const std::string path = dir.write("R.protobuf", "an older file that must go");
  ActFileRecord first = record_at(9, spaced(5, 250));
  ActFileRecord second = record_at(2, {"10:01:00,000", "10:01:02,000"});
  // -1 must pass through unchanged in both fields, not be turned into 0.
  second.variance = -1.0f;
  second.act = -1;
  auto list = act_commands::create_act_record_list(file_with({first, second}), path);
  ASSERT_TRUE(list.ok()) << list.error();

  EXPECT_EQ(list->Logger, "NaN");
  EXPECT_EQ(list->UserAnnotated, 0);
  EXPECT_EQ(list->PcAnnotated, 0);
  EXPECT_EQ(list->TimeZoneLabel, "");
  EXPECT_EQ(list->TimeZoneHours, 0.0f);
  ASSERT_EQ(list->Records.size(), 2u);
  const auto& r = list->Records[0];
  EXPECT_EQ(r.ID, 9);  // the file's order, not the IDs'
  EXPECT_EQ(r.Timestamp, "01.02.2023 10:00:00,000");
  EXPECT_EQ(r.Frequency, 4);
  EXPECT_EQ(r.Variance, 0.5f);
  EXPECT_EQ(r.ACT, 17);
  ASSERT_EQ(r.Measurements.size(), 5u);
  // Measurement k = 4 lies 4 * 250 ms = 1 s after the start and has x, y, z = 4, 5, 6.
  EXPECT_EQ(r.Measurements[4].Timestamp, "01.02.2023 10:00:01,000");
  EXPECT_EQ(r.Measurements[4].X, 4);
  EXPECT_EQ(r.Measurements[4].Y, 5);
  EXPECT_EQ(r.Measurements[4].Z, 6);
  EXPECT_TRUE(r.Peaks_user.empty());
  EXPECT_TRUE(r.Peaks_pc.empty());
  EXPECT_EQ(r.BPM_user, 0.0f);
  EXPECT_EQ(r.Hz_pc, 0.0f);
  EXPECT_EQ(r.Filter_ID, 0);
  EXPECT_EQ(r.Comment, "");
  EXPECT_EQ(list->Records[1].ID, 2);
  EXPECT_EQ(list->Records[1].Frequency, 0);  // one interval over 2 s
  EXPECT_EQ(list->Records[1].Variance, -1.0f);
  EXPECT_EQ(list->Records[1].ACT, -1);

  // The function both returns the list and writes it; reading the file back checks that the two
  // agree in full.
  auto stored = record_file::read_protobuf_file<act_record::ActRecordList>(path);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_TRUE(act_record::equal(*stored, *list));
}

TEST(CreateActRecordList, NoRecordsStillWritesTheList) {
  act_fixtures::TempDir dir;
  // An empty record list is no error: there is no duration to calculate, and the file still
  // carries the Logger.
  auto list = act_commands::create_act_record_list(file_with({}), dir.path("R.protobuf"));
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->Logger, "NaN");
  EXPECT_TRUE(list->Records.empty());
  auto stored = record_file::read_protobuf_file<act_record::ActRecordList>(dir.path("R.protobuf"));
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->Logger, "NaN");
}

struct FailCase {
  const char* name;
  std::vector<ActFileRecord> records;
  std::string error;
};

TEST(CreateActRecordList, FailuresWriteNothing) {
  ActFileRecord bad_end = record_at(1, {"10:00:00,000", "10:00:01,000"});
  // Cutting off ",000" leaves the end stamp shorter than the time format asks for, while the start
  // stays readable, so the error must name the end.
  bad_end.measurements.back().timestamp = "01.02.2023 10:00:01";
  // In the first case record 1 is good and record 2 fails, so the frequencies must be worked out
  // before anything is written. Equal first and last stamps fail even with another stamp 3 s later
  // between them. A record without measurements has no first or last stamp to read and gets an
  // error of its own.
  const FailCase cases[] = {
      {"a record of one measurement",
       {record_at(1, spaced(3, 250)), record_at(2, {"10:00:00,000"})},
       "Failed to calculate duration of record: Timestamps are identical; frequency is undefined"},
      {"first and last time stamps equal",
       {record_at(1, {"10:00:00,000", "10:00:03,000", "10:00:00,000"})},
       "Failed to calculate duration of record: Timestamps are identical; frequency is undefined"},
      {"a start time stamp in another format",
       {record_at(1, {"10.00.00,000", "10:00:01,000"})},
       "Failed to calculate duration of record: Failed to parse start time: input contains invalid "
       "characters"},
      {"an end time stamp cut short",
       {bad_end},
       "Failed to calculate duration of record: Failed to parse end time: premature end of input"},
      {"a record without measurements",
       {ActFileRecord{}},
       "Failed to calculate duration of record: record has no measurements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    act_fixtures::TempDir dir;
    auto list = act_commands::create_act_record_list(file_with(c.records), dir.path("R.protobuf"));
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error(), c.error);
    // The whole folder is checked, not just R.protobuf, so a temporary file left behind would fail
    // the test too.
    EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
  }
}

// A record holding more than a record file takes (here a time stamp past the
// bound of a text) cannot be encoded: nothing is written.
TEST(CreateActRecordList, AListThatCannotBeEncodedWritesNothing) {
  act_fixtures::TempDir dir;
  ActFileRecord record = record_at(1, spaced(3, 250));
  // 2^24 + 1 zeros follow the 20 characters of the prefix. Only the record's own time stamp grows;
  // the measurements keep their short ones, so the frequency still works out and the failure comes
  // from the encoding.
  record.timestamp = "01.02.2023 10:00:00," + std::string((std::size_t{1} << 24) + 1, '0');
  auto list = act_commands::create_act_record_list(file_with({record}), dir.path("R.protobuf"));
  ASSERT_FALSE(list.ok());
  EXPECT_TRUE(list.error().starts_with("Failed to write ACT record list to bytes: "))
      << list.error().substr(0, 200);
  EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
}

TEST(CreateActRecordList, AFolderThatDoesNotExist) {
  act_fixtures::TempDir dir;
  // The folder of the path must exist beforehand; it is not created along with the file.
  auto list = act_commands::create_act_record_list(file_with({record_at(1, spaced(3, 250))}),
                                                   dir.path("missing/R.protobuf"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "Failed to create protobuf file: No such file or directory");
}

}  // namespace
