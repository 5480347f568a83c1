// Tests of save_act_record: the user's values into the loaded record, the
// count of annotated records, the time zone, the record-file guard, and what
// the activity record file holds afterwards.
#include "act_commands/act_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "act_commands/act_load.h"
#include "record_file/record_file.h"
#include "recorder/act_fixtures.h"
#include "recorder/recorder_header.h"

namespace {

using act_commands::SaveData;
using act_fixtures::default_keys;
using act_fixtures::header_text;
using act_fixtures::record_rows;

// Peaks have no default because they are what moves the annotated count. The other defaults differ
// from the zeros and empty texts of a new record, so a stored value can be told from one never
// written.
SaveData save_data(std::vector<std::int32_t> peaks, float bpm = 61.5f, float hz = 1.25f,
                   std::string comment = "walk", std::string label = "Europe/Berlin", float hours = 2.0f) {
  SaveData d;
  d.peaks = std::move(peaks);
  d.bpm_user = bpm;
  d.hz_user = hz;
  d.comment = std::move(comment);
  d.timeZoneLabel = std::move(label);
  d.timeZoneHours = hours;
  return d;
}

// Capital letters come before small ones in byte order, so both zone members precede
// userAnnotated; the load answer spells them "timeZoneHours" and "timeZoneLabel" instead. The
// hours are text so that "2.0" keeps its one decimal.
std::string result(const std::string& hours, const std::string& label, int annotated) {
  return R"({"TimeZoneHours":)" + hours + R"(,"TimeZoneLabel":")" + label + R"(","userAnnotated":)" +
         std::to_string(annotated) + "}";
}

class ActSave : public testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_.path("work");
    std::filesystem::create_directory(work_);
    // Records 7 and 3, in this order.
    const std::string act =
        dir_.write("REC01.ACT", header_text(default_keys()) + record_rows(7, 5) + record_rows(3, 3, 20));
    record_file_ = work_ + "/REC01.protobuf";
    testing::internal::CaptureStdout();
    // save_act_record refuses a path other than that of the loaded recording, so the tests need
    // this load first. It also creates the record file they save to.
    auto loaded = act_commands::get_act_from_file(state_, act, work_);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
  }

  // Reads the file anew, so the tests see what was written and not the list in state_. ASSERT
  // cannot be used in a function that returns a value, hence EXPECT and an empty list on failure.
  act_record::ActRecordList stored() const {
    auto list = record_file::read_protobuf_file<act_record::ActRecordList>(record_file_);
    EXPECT_TRUE(list.ok()) << list.error();
    return list.ok() ? *list : act_record::ActRecordList{};
  }

  std::string file_bytes() const {
    auto bytes = base::read_file_bytes(record_file_);
    return bytes.ok() ? *bytes : std::string();
  }

  act_fixtures::TempDir dir_;
  std::string work_;
  std::string record_file_;
  state::AppState state_;
};

TEST_F(ActSave, TheCountFollowsTheUserPeaks) {
  struct Step {
    const char* name;
    std::int32_t id;
    std::vector<std::int32_t> peaks;
    int annotated;
  };
  // The steps build on each other: each starts from the state and file left by the one before. The
  // count moves only when a record goes from no user peaks to some, or back. From 0 it runs 1, 1,
  // 1, 2, and then 1 when record 7 is cleared.
  const Step steps[] = {
      {"first peaks raise the count", 7, {4, 9, 20}, 1},
      {"other peaks leave it", 7, {5}, 1},
      {"an empty list on a record without peaks leaves it", 3, {}, 1},
      {"peaks on a second record", 3, {1}, 2},
      {"an empty list lowers it", 7, {}, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    auto answer = act_commands::save_act_record(state_, record_file_, s.id, save_data(s.peaks));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, result("2.0", "Europe/Berlin", s.annotated));
    const auto list = stored();
    EXPECT_EQ(list.UserAnnotated, s.annotated);
    const auto& r = list.Records[s.id == 7 ? 0 : 1];
    EXPECT_EQ(r.Peaks_user, s.peaks);
  }
}

TEST_F(ActSave, StoresTheValuesAndNothingElse) {
  // These two values are set in memory only. The save writes the whole list, so they must reach
  // the file beside the user's values and not be reset.
  state_.act.list.Records[1].BPM_pc = 80.0f;
  state_.act.list.Records[1].Peaks_pc = {3, 6};
  // An empty peak list does not stop the other values from being stored, and the count stays 0
  // because record 3 had no peaks before.
  auto answer = act_commands::save_act_record(state_, record_file_, 3,
                                              save_data({}, 72.0f, 0.1f, "resting", "Asia/Kolkata", 5.5f));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, result("5.5", "Asia/Kolkata", 0));

  const auto list = stored();
  EXPECT_EQ(list.TimeZoneLabel, "Asia/Kolkata");
  EXPECT_EQ(list.TimeZoneHours, 5.5f);
  ASSERT_EQ(list.Records.size(), 2u);
  const auto& r = list.Records[1];
  EXPECT_EQ(r.ID, 3);
  EXPECT_TRUE(r.Peaks_user.empty());
  EXPECT_EQ(r.BPM_user, 72.0f);
  EXPECT_EQ(r.Hz_user, 0.1f);
  EXPECT_EQ(r.Comment, "resting");
  EXPECT_EQ(r.BPM_pc, 80.0f);
  EXPECT_EQ(r.Peaks_pc, (std::vector<std::int32_t>{3, 6}));
  EXPECT_EQ(r.Measurements.size(), 3u);
  EXPECT_EQ(list.Records[0].ID, 7);
  EXPECT_EQ(list.Records[0].Comment, "");
}

TEST_F(ActSave, OnlyTheFirstRecordOfAnIdChanges) {
  // The copy shares ID 7 and lands at place 2. The search stops at the first match, as in
  // get_act_record, so place 0 changes and place 2 must not.
  act_record::ActRecord twin = state_.act.list.Records[0];
  state_.act.list.Records.push_back(twin);
  auto answer = act_commands::save_act_record(state_, record_file_, 7, save_data({2}));
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto list = stored();
  ASSERT_EQ(list.Records.size(), 3u);
  EXPECT_EQ(list.Records[0].Peaks_user, (std::vector<std::int32_t>{2}));
  EXPECT_TRUE(list.Records[2].Peaks_user.empty());
  EXPECT_EQ(list.Records[2].Comment, "");
}

TEST_F(ActSave, AnUnknownIdWritesNothingButKeepsTheTimeZone) {
  const std::string before = file_bytes();
  auto answer =
      act_commands::save_act_record(state_, record_file_, 99, save_data({1}, 1, 1, "x", "UTC-3", -3.5f));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Could not locate record in protobuf");
  EXPECT_EQ(file_bytes(), before);
  // The zone belongs to the whole list and is set before the record is looked up, so it stays
  // changed in memory although the save failed and the file is untouched.
  EXPECT_EQ(state_.act.list.TimeZoneLabel, "UTC-3");
  EXPECT_EQ(state_.act.list.TimeZoneHours, -3.5f);
  EXPECT_EQ(state_.act.list.UserAnnotated, 0);
  EXPECT_TRUE(state_.act.list.Records[0].Peaks_user.empty());
}

TEST_F(ActSave, AFailedWriteKeepsTheEditsInMemoryOnly) {
  // This save reaches the disk: record 7 annotated, count 1. The reload at the end must bring back
  // exactly this.
  ASSERT_TRUE(act_commands::save_act_record(state_, record_file_, 7, save_data({1, 2}, 60.0f)).ok());
  // The working folder goes away, so the write cannot even start.
  const std::string moved = dir_.path("moved");
  std::filesystem::rename(work_, moved);
  auto answer = act_commands::save_act_record(state_, record_file_, 3, save_data({5}, 90.0f));
  ASSERT_FALSE(answer.ok());
  // A file that is gone is not taken for a changed one: the message comes from the write, not from
  // the check for changes on disk.
  EXPECT_EQ(
      answer.error(),
      "Error writing data to protobuf file: Failed to create .protobuf file: No such file or directory");
  // The edits are made before the write and are not rolled back, so memory counts records 7 and 3
  // while the file knows only record 7.
  EXPECT_EQ(state_.act.list.UserAnnotated, 2);
  EXPECT_EQ(state_.act.list.Records[1].BPM_user, 90.0f);

  std::filesystem::rename(moved, work_);
  testing::internal::CaptureStdout();
  // Loading replaces the list in memory with the file's, which drops the peaks and the 90 bpm that
  // record 3 got from the failed save.
  auto reloaded = act_commands::get_act_from_file(state_, dir_.path("REC01.ACT"), work_);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reloaded.ok()) << reloaded.error();
  EXPECT_EQ(state_.act.list.UserAnnotated, 1);
  EXPECT_EQ(state_.act.list.Records[0].BPM_user, 60.0f);
  EXPECT_TRUE(state_.act.list.Records[1].Peaks_user.empty());
}

TEST_F(ActSave, OnlyTheLoadedRecordingsOwnFileIsWritten) {
  const std::string other = work_ + "/OTHER.protobuf";
  auto answer = act_commands::save_act_record(state_, other, 7, save_data({1}, 1, 1, "x", "UTC", 0.0f));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Record file does not match the loaded recording: " + other);
  EXPECT_FALSE(std::filesystem::exists(other));
  // The path is checked before anything changes, so here, unlike with an unknown ID, even the time
  // zone stays as it was.
  EXPECT_EQ(state_.act.list.TimeZoneLabel, "");
  EXPECT_TRUE(state_.act.list.Records[0].Peaks_user.empty());

  // Another spelling of the same file is the same file.
  auto same = act_commands::save_act_record(state_, work_ + "/./REC01.protobuf", 7, save_data({1}));
  ASSERT_TRUE(same.ok()) << same.error();
}

TEST_F(ActSave, LoadGetSaveReload) {
  auto before = act_commands::get_act_record(state_, 3, -1);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_NE(before->find(R"("peaks":{"pc":[],"user":[]})"), std::string::npos) << *before;

  ASSERT_TRUE(
      act_commands::save_act_record(state_, record_file_, 3, save_data({0, 2}, 58.0f, 0.75f, "stairs")).ok());

  // An empty second state makes sure that the values checked below come from the file and not from
  // the list just edited.
  state::AppState fresh;
  testing::internal::CaptureStdout();
  auto meta = act_commands::get_act_from_file(fresh, dir_.path("REC01.ACT"), work_);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(meta.ok()) << meta.error();
  EXPECT_NE(meta->find(R"("timeZoneHours":2.0,"timeZoneLabel":"Europe/Berlin")"), std::string::npos) << *meta;
  EXPECT_NE(meta->find(R"("userAnnotated":1})"), std::string::npos) << *meta;
  auto after = act_commands::get_act_record(fresh, 3, -1);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_NE(after->find(R"("bpm":{"pc":0.0,"user":58.0},"comment":"stairs")"), std::string::npos) << *after;
  EXPECT_NE(after->find(R"("hz":{"pc":0.0,"user":0.75},"id":3,"idx":1,)"), std::string::npos) << *after;
  EXPECT_NE(after->find(R"("peaks":{"pc":[],"user":[0,2]})"), std::string::npos) << *after;
}

// A second window on the recording saved since this one loaded it: this
// one's save would erase those marks, so it writes nothing until reloaded.
TEST_F(ActSave, ARecordFileChangedSinceItWasLoadedIsNotWritten) {
  // A state of its own plays the other window: both have loaded the same bytes, then this one
  // saves and the file changes without state_ knowing.
  state::AppState other;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(act_commands::get_act_from_file(other, dir_.path("REC01.ACT"), work_).ok());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(
      act_commands::save_act_record(other, record_file_, 7, save_data({1}, 60.0f, 1.0f, "other")).ok());
  const std::string bytes = file_bytes();

  auto refused = act_commands::save_act_record(state_, record_file_, 3, save_data({2}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Record file changed on disk since it was loaded: " + record_file_);
  EXPECT_EQ(file_bytes(), bytes);
  EXPECT_EQ(state_.act.list.TimeZoneLabel, "") << "nothing changes in memory";

  testing::internal::CaptureStdout();
  ASSERT_TRUE(act_commands::get_act_from_file(state_, dir_.path("REC01.ACT"), work_).ok());
  testing::internal::GetCapturedStdout();
  // Two saves in a row must both pass: a window's own write must not count as a change from
  // outside, or it could save just once per load.
  ASSERT_TRUE(act_commands::save_act_record(state_, record_file_, 3, save_data({2})).ok());
  ASSERT_TRUE(act_commands::save_act_record(state_, record_file_, 3, save_data({2, 4})).ok());
  const auto list = stored();
  EXPECT_EQ(list.Records[0].Comment, "other");
  EXPECT_EQ(list.Records[1].Peaks_user, (std::vector<std::int32_t>{2, 4}));
  // One from each window: record 7 saved by the other, record 3 here. The second save of record 3
  // replaced peaks with peaks, so it added nothing.
  EXPECT_EQ(list.UserAnnotated, 2);
}

TEST(ActSaveNothingLoaded, RefusesEveryPath) {
  act_fixtures::TempDir dir;
  // With nothing loaded there is no path to match, so the save is refused before a file is
  // created.
  state::AppState state;
  const std::string path = dir.path("R.protobuf");
  auto answer = act_commands::save_act_record(state, path, 1, save_data({1}));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Record file does not match the loaded recording: " + path);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ActSave, TheCountStaysWithinItsRange) {
  state_.act.list.UserAnnotated = std::numeric_limits<std::int32_t>::max();
  // Record 7 gets its first peaks while the count is at the top of its range. Adding one would
  // overflow a signed integer, which is undefined behaviour, so the count must stay put.
  auto up = act_commands::save_act_record(state_, record_file_, 7, save_data({1}));
  ASSERT_TRUE(up.ok()) << up.error();
  EXPECT_EQ(state_.act.list.UserAnnotated, std::numeric_limits<std::int32_t>::max());
  state_.act.list.UserAnnotated = std::numeric_limits<std::int32_t>::min();
  // This depends on the save above, which gave record 7 its peaks: clearing them would lower the
  // count, which must stay at the minimum.
  auto down = act_commands::save_act_record(state_, record_file_, 7, save_data({}));
  ASSERT_TRUE(down.ok()) << down.error();
  EXPECT_EQ(state_.act.list.UserAnnotated, std::numeric_limits<std::int32_t>::min());
}

TEST(ActSaveResult, MembersInByteOrder) {
  act_record::ActRecordList list;
  // JSON has no infinity, so the hours become null. The raw string below expects the label's tab
  // as the two-character escape \t.
  list.TimeZoneHours = std::numeric_limits<float>::infinity();
  list.TimeZoneLabel = "a\tb";
  list.UserAnnotated = -1;
  EXPECT_EQ(act_commands::act_save_result_json(list),
            R"({"TimeZoneHours":null,"TimeZoneLabel":"a\tb","userAnnotated":-1})");
}

}  // namespace
