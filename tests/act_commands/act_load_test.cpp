// Tests of the activity loading commands: the header command, loading a
// recording from its ACT file or its activity record file, and one record.
#include "act_commands/act_load.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "act_record/codec.h"
#include "record_file/record_file.h"
#include "recorder/act_fixtures.h"

namespace {

using act_fixtures::default_keys;
using act_fixtures::header_text;
using act_fixtures::record_rows;
using act_fixtures::without;

const std::string kHeader = header_text(default_keys());

// Two records, 7 (five lines, 1 s) before 3 (three lines, 0.5 s), so the
// file's order and the IDs' order differ.
const std::string kRecording = kHeader + record_rows(7, 5) + record_rows(3, 3, 20);

// Builds the JSON expected from a load by pasting the arguments in as they are. The zone hours
// come as text because the answer shows "0.0" or "5.5", while std::to_string would print six
// decimals. The label and the time stamp are not escaped here, so they must hold no quote or
// backslash.
std::string meta(int records, const std::string& timestamp, int user_annotated = 0,
                 const std::string& zone_hours = "0.0", const std::string& zone_label = "") {
  return R"({"dateMonth":"dd_mm","dateSeparator":".","datetimeFormat":"dd.mm.yyyy HH:MM:SS,f","logger":"NaN",)"
         R"("numOfRecords":)" +
         std::to_string(records) + R"(,"timeSeparator":":","timeZoneHours":)" + zone_hours +
         R"(,"timeZoneLabel":")" + zone_label + R"(","timestamp":")" + timestamp + R"(","userAnnotated":)" +
         std::to_string(user_annotated) + "}";
}

// GoogleTest makes a new fixture object for each test, so each starts with its own folder, an
// empty state and no record file. The ACT file lies outside the working folder, so a record file
// found there was put there by a load or by the test itself.
class ActLoad : public testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_.path("work");
    std::filesystem::create_directory(work_);
    act_ = dir_.write("REC01.ACT", kRecording);
    record_file_ = work_ + "/REC01.protobuf";
  }

  base::Result<std::string> load(const std::string& act) {
    // GoogleTest allows one stdout capture at a time, so a test must not call load() while it
    // holds a capture of its own.
    testing::internal::CaptureStdout();
    auto r = act_commands::get_act_from_file(state_, act, work_);
    testing::internal::GetCapturedStdout();
    return r;
  }

  // A recording that a failed load must leave in place.
  void load_earlier() {
    const std::string other = dir_.write("OTHER.ACT", kHeader + record_rows(1, 4));
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(load(other).ok());
    ASSERT_EQ(state_.act.list.Records.size(), 1u);
  }

  void expect_earlier_kept() {
    ASSERT_EQ(state_.act.list.Records.size(), 1u);
    EXPECT_EQ(state_.act.list.Records[0].ID, 1);
    // The path must stay together with the list. If it alone moved on, a later save would put the
    // earlier records into another recording's file.
    EXPECT_EQ(state_.act.path, record_file::normalized_record_path(work_ + "/OTHER.protobuf"));
  }

  act_fixtures::TempDir dir_;
  std::string work_;
  std::string act_;
  std::string record_file_;
  state::AppState state_;
};

TEST_F(ActLoad, FirstLoadCreatesTheRecordFileAndTheSecondReadsIt) {
  auto first = load(act_);
  ASSERT_TRUE(first.ok()) << first.error();
  // The answer's time stamp is that of the first record in the list, here record 7, not that of
  // the lowest ID.
  EXPECT_EQ(*first, meta(2, "01.02.2023 10:00:00,000"));
  ASSERT_TRUE(std::filesystem::exists(record_file_));
  ASSERT_EQ(state_.act.list.Records.size(), 2u);
  EXPECT_EQ(state_.act.list.Records[0].ID, 7);
  EXPECT_EQ(state_.act.list.Records[0].Frequency, 4);
  EXPECT_EQ(state_.act.list.Records[1].ID, 3);
  EXPECT_EQ(state_.act.list.Records[1].Timestamp, "01.02.2023 10:00:05,000");
  EXPECT_EQ(state_.act.path, record_file::normalized_record_path(record_file_));

  state_ = state::AppState{};
  auto second = load(act_);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(state_.act.list.Records.size(), 2u);
}

TEST_F(ActLoad, AnExistingRecordFileIsReadNotRecreated) {
  // A stored list that the ACT file could not have produced: only it can
  // be the source of the answer.
  act_record::ActRecordList stored;
  stored.Logger = "NaN";
  // The stored count is served as it stands: the single record below has no user peaks, yet the
  // answer must say 3.
  stored.UserAnnotated = 3;
  stored.TimeZoneLabel = "Europe/Berlin";
  stored.TimeZoneHours = 5.5f;
  act_record::ActRecord r;
  r.ID = 42;
  r.Timestamp = "02.02.2023 08:00:00,000";
  stored.Records.push_back(r);
  ASSERT_TRUE(record_file::write_protobuf_file(stored, record_file_).ok());

  auto answer = load(act_);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, meta(1, "02.02.2023 08:00:00,000", 3, "5.5", "Europe/Berlin"));
  EXPECT_TRUE(act_record::equal(state_.act.list, stored));
}

TEST_F(ActLoad, RecordOrderIsFirstAppearance) {
  // Record 9 has three lines from offset 8 (8 * 250 ms = 2 s) and two more from offset 11, with
  // record 2 between them. Its 3 + 2 = 5 lines form one record, which keeps the place of its first
  // line, although record 2 has both the lower ID and the earlier start.
  const std::string act =
      dir_.write("MIX.ACT", kHeader + record_rows(9, 3, 8) + record_rows(2, 3) + record_rows(9, 2, 11));
  auto answer = load(act);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, meta(2, "01.02.2023 10:00:02,000"));
  ASSERT_EQ(state_.act.list.Records.size(), 2u);
  EXPECT_EQ(state_.act.list.Records[0].ID, 9);
  EXPECT_EQ(state_.act.list.Records[0].Measurements.size(), 5u);
}

TEST_F(ActLoad, ARecordingWithoutRecords) {
  const std::string act = dir_.write("EMPTY.ACT", kHeader);
  auto answer = load(act);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, meta(0, ""));
  EXPECT_TRUE(std::filesystem::exists(work_ + "/EMPTY.protobuf"));
}

TEST_F(ActLoad, ARemovedActFileFailsAndKeepsTheEarlierRecording) {
  // This load leaves REC01.protobuf in the working folder. The failure below therefore shows that
  // an existing record file does not make up for a missing ACT file, whose header is needed all
  // the same.
  ASSERT_TRUE(load(act_).ok());
  load_earlier();
  std::filesystem::remove(act_);
  auto answer = load(act_);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to read ACT file header: No such file or directory");
  expect_earlier_kept();
}

TEST_F(ActLoad, ARecordFileThatDoesNotDecodeKeepsTheEarlierRecording) {
  load_earlier();
  // The explicit size 4 cuts the literal short: the second byte announces a text of five bytes,
  // but only "Na" follows. The ACT file is still good, so the expected failure also shows that a
  // damaged record file is not replaced by a new one.
  dir_.write("work/REC01.protobuf", std::string("\x0a\x05NaN", 4));
  auto answer = load(act_);
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("Error reading protobuf: Error reading .protobuf file: "))
      << answer.error();
  expect_earlier_kept();
}

TEST_F(ActLoad, AnUnreadableActFileKeepsTheEarlierRecording) {
  load_earlier();
  const std::string act = dir_.write("BAD.ACT", header_text(without(default_keys(), "Decimal point:")));
  auto answer = load(act);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            "Failed to read ACT file: Failed to read ACT file: Missing header key \"Decimal point:\"");
  expect_earlier_kept();
  // A record file left behind here would be read by the next load in place of the ACT file.
  EXPECT_FALSE(std::filesystem::exists(work_ + "/BAD.protobuf"));
}

TEST_F(ActLoad, ARecordWithoutFrequencyFailsTheCreation) {
  load_earlier();
  // Record 2 has one line, so its first and last time stamps are the same and the duration to
  // divide by is zero. Record 1 could be converted, but one such record fails the whole creation.
  const std::string act = dir_.write("ONE.ACT", kHeader + record_rows(1, 3) + record_rows(2, 1));
  auto answer = load(act);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            "Error creating protobuf for " + act +
                ": Failed to calculate duration of record: Timestamps are identical; frequency is "
                "undefined");
  expect_earlier_kept();
  EXPECT_FALSE(std::filesystem::exists(work_ + "/ONE.protobuf"));
}

TEST(GetActHeader, AnswersTheHeaderJsonOrThePrefixedError) {
  act_fixtures::TempDir dir;
  const std::string good = dir.write("A.ACT", kHeader);
  const std::string bad = dir.write("B.ACT", header_text(without(default_keys(), "Time def.:")));
  testing::internal::CaptureStdout();
  auto header = act_commands::get_act_header(good);
  auto missing = act_commands::get_act_header(bad);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(header.ok()) << header.error();
  EXPECT_EQ(
      *header,
      R"({"recorder":"NaN","time_separator":":","date_separator":".","date_month":"dd_mm",)"
      R"("date_format":"dd.mm.yyyy","time_format":"HH:MM:SS,f","parsed_field_separator":"\t",)"
      R"("date_time_combined":true,"decimal_point":",","x_col":2,"y_col":3,"z_col":4,"var_col":5,"act_col":6})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to read ACT file header: Missing header key \"Time def.:\"");
  // The two column lines appear once per call, so they are printed even by the call that fails on
  // the missing key.
  EXPECT_EQ(printed, "VAR column: 5\nACT column: 6\nVAR column: 5\nACT column: 6\n");
}

act_record::ActRecord full_record() {
  act_record::ActRecord r;
  r.ID = 5;
  r.Timestamp = "t";
  r.Measurements = {{"a", 1, 2, 3, {}, 0}, {"b", -4, 5, 6, {}, 0}};
  r.Frequency = 4;
  r.Peaks_user = {1, 3};
  r.Peaks_pc = {2};
  // JSON has no NaN, so the view must show null here.
  r.BPM_user = std::numeric_limits<float>::quiet_NaN();
  r.BPM_pc = 72.0f;
  // Widened to double, 0.1f no longer prints as 0.1: the view shows 0.10000000149011612.
  r.Hz_user = 0.1f;
  r.Hz_pc = 1.5f;
  r.Highpass = {7, -8};
  r.Filter_ID = 3;
  r.Filter_period = 0.25f;
  r.Comment = "c\"";
  r.Variance = -1.0f;
  r.ACT = 12;
  return r;
}

TEST(GetActRecord, TheViewHasEveryMemberInByteOrder) {
  state::AppState state;
  state.act.list.Records.push_back(full_record());
  // Index 0 picks the record, whose own ID is 5; the view shows the ID that was asked for, 99.
  auto view = act_commands::get_act_record(state, 99, 0);
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(*view,
            R"({"act":12,"bandpass":[7,-8],"bpm":{"pc":72.0,"user":null},"comment":"c\"","filterId":3,)"
            R"("filterPeriod":0.25,"frequency":4,"hz":{"pc":1.5,"user":0.10000000149011612},"id":99,"idx":0,)"
            R"("measurements":[{"timestamp":"a","x":1,"y":2,"z":3},{"timestamp":"b","x":-4,"y":5,"z":6}],)"
            R"("peaks":{"pc":[2],"user":[1,3]},"timestamp":"t","variance":-1.0})");
}

TEST(GetActRecord, ANewRecordShowsItsDefaults) {
  state::AppState state;
  act_record::ActRecord r;
  r.ID = 1;
  state.act.list.Records.push_back(r);
  // Index -1 asks for a search by ID, and the view then reports the place found, 0, not the -1
  // passed in.
  auto view = act_commands::get_act_record(state, 1, -1);
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(
      *view,
      R"({"act":0,"bandpass":[],"bpm":{"pc":0.0,"user":0.0},"comment":"","filterId":0,"filterPeriod":0.0,)"
      R"("frequency":0,"hz":{"pc":0.0,"user":0.0},"id":1,"idx":0,"measurements":[],)"
      R"("peaks":{"pc":[],"user":[]},"timestamp":"","variance":0.0})");
}

struct LookupCase {
  const char* name;
  std::int32_t id;
  std::int64_t idx;
  std::string timestamp;  // of the record served, or the error text
  std::int64_t used_idx;
  bool ok = true;
};

TEST(GetActRecord, FindsByIdOrUsesTheIndex) {
  state::AppState state;
  // ID 4 is held at places 0 and 2; the distinct time stamps tell which record was served.
  for (const auto& [id, stamp] :
       std::vector<std::pair<int, std::string>>{{4, "first"}, {8, "second"}, {4, "third"}}) {
    act_record::ActRecord r;
    r.ID = id;
    r.Timestamp = stamp;
    state.act.list.Records.push_back(r);
  }
  // Only -1 starts a search. Other negative indexes are errors, as is 3, one past the last place.
  // With index 0 and ID 8 the first record comes back although it holds ID 4.
  const LookupCase cases[] = {
      {"an id held twice gives the first", 4, -1, "first", 0},
      {"an id found later", 8, -1, "second", 1},
      {"an index is used whatever the id", 12345, 2, "third", 2},
      {"index 0 serves the first record", 8, 0, "first", 0},
      {"an id that no record holds", 5, -1, "Could not locate record", 0, false},
      {"an index past the end", 4, 3, "Could not locate record", 0, false},
      {"an index below -1", 4, -2, "Could not locate record", 0, false},
      {"the lowest index", 4, std::numeric_limits<std::int64_t>::min(), "Could not locate record", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = act_commands::get_act_record(state, c.id, c.idx);
    if (!c.ok) {
      ASSERT_FALSE(view.ok());
      EXPECT_EQ(view.error(), c.timestamp);
      continue;
    }
    ASSERT_TRUE(view.ok()) << view.error();
    // The two members are neighbours in the view, so one search checks both, and the closing comma
    // keeps 1 from matching 10.
    EXPECT_NE(view->find(R"("id":)" + std::to_string(c.id) + R"(,"idx":)" + std::to_string(c.used_idx) + ","),
              std::string::npos)
        << *view;
    EXPECT_NE(view->find(R"("timestamp":")" + c.timestamp + R"(")"), std::string::npos) << *view;
  }
}

TEST(GetActRecord, AnEmptyListHasNoRecord) {
  state::AppState state;
  auto by_id = act_commands::get_act_record(state, 0, -1);
  ASSERT_FALSE(by_id.ok());
  EXPECT_EQ(by_id.error(), "Could not locate record");
  auto by_idx = act_commands::get_act_record(state, 0, 0);
  ASSERT_FALSE(by_idx.ok());
  EXPECT_EQ(by_idx.error(), "Could not locate record");
}

}  // namespace
