// The record view and saving: finding a record, EcgRecordView, the extension
// from the HAT file, save_record with its UserAnnotated rule, SaveResult, and
// the guards that keep one recording's list out of another's record file.
#include "commands/record_view.h"
#include "commands/record_save.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "commands/ecg_fixtures.h"
#include "commands/json_checks.h"
#include "commands/load_recording.h"
#include "record/codec.h"
#include "record_file/record_file.h"

namespace {

namespace fs = std::filesystem;
using fixtures::EcgRecordingSpec;
using Ids = std::vector<std::int32_t>;

record::RecordList list_of(const Ids& ids) {
  record::RecordList list;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    record::Record r;
    r.ID = ids[i];
    r.Comment = "at " + std::to_string(i);
    list.Records.push_back(r);
  }
  return list;
}

TEST(FindRecordIndex, FirstInListOrder) {
  struct Case {
    const char* name;
    Ids ids;
    std::int32_t id;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"empty list", {}, 1, -1},
      {"absent", {3, 4}, 5, -1},
      {"first of two equal IDs", {9, 5, 5}, 5, 1},
      {"not sorted", {8, 1, 4}, 4, 2},
      {"negative ID", {0, -7}, -7, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::find_record_index(list_of(c.ids), c.id), c.expected);
  }
}

TEST(EcgRecordView, EveryMemberInByteOrderWithWidenedFloats) {
  record::Record r;
  r.ID = 77;
  r.Timestamp = "17.03.23 10:00:00";
  r.Temperature = 21.3f;
  r.BPM_logger = 61;
  r.QI_logger = 2;
  r.ECG = {510, -4, 0};
  r.BPM_pc = 62;
  r.QI_pc = 1;
  r.HRV_SDNN_pc = std::numeric_limits<float>::quiet_NaN();
  r.HRV_RMSSD_pc = -1.0f;
  r.BPM_human = 63;
  r.QI_human = 3;
  r.HRV_SDNN_human = 0.1f;
  r.HRV_RMSSD_human = std::numeric_limits<float>::infinity();
  r.R_locations_human = {5, 1};
  r.R_locations_pc = {2};
  r.R_locations_pc_rejects = {};
  r.Highpass = {-1, 7};
  r.Lowpass = {99};  // not part of the view
  r.Filter_ID = 4;
  r.Filter_period = 0.1f;
  r.Comment = "say \"hi\"\n";
  EXPECT_EQ(
      commands::ecg_record_view_json(r, 12, 3),
      R"({"bandpass":[-1,7],"bpm":{"logger":61,"pc":62,"user":63},"comment":"say \"hi\"\n","ecg":[510,-4,0],)"
      R"("filterId":4,"filterPeriod":0.10000000149011612,)"
      R"("hrv":{"rmssd":{"pc":-1.0,"user":null},"sdnn":{"pc":null,"user":0.10000000149011612}},)"
      R"("id":12,"idx":3,"qi":{"logger":2,"pc":1,"user":3},"rPoints":{"pc":[2],"rejects":[],"user":[5,1]},)"
      R"("temperature":21.299999237060547,"timestamp":"17.03.23 10:00:00"})");
}

class RecordViewTest : public ::testing::Test {
 protected:
  // A recording of the given HAT IDs whose record file holds only the
  // records `stored` (built from the HAT records by the loader's rules),
  // loaded into the state.
  fixtures::EcgRecording load(const Ids& hat_ids, const Ids& stored, bool with_dat = true) {
    return load_in(dir, hat_ids, stored, with_dat);
  }

  fixtures::EcgRecording load_in(const fixtures::TempDir& tree, const Ids& hat_ids, const Ids& stored,
                                 bool with_dat = true) {
    EcgRecordingSpec plan;
    plan.records = fixtures::records_with_ids(hat_ids);
    plan.with_dat = with_dat;
    const auto rec = fixtures::write_ecg_recording(tree, plan);
    EcgRecordingSpec partial = plan;
    partial.name = "partial";
    partial.records.clear();
    for (const auto& r : plan.records) {
      if (std::find(stored.begin(), stored.end(), r.id) != stored.end()) partial.records.push_back(r);
    }
    const auto part = fixtures::write_ecg_recording(tree, partial);
    state::AppState scratch;
    EXPECT_TRUE(commands::get_ecg_from_file(scratch, part.hat, part.work).ok());
    fs::rename(part.record, rec.record);
    auto meta = commands::get_ecg_from_file(state, rec.hat, rec.work);
    EXPECT_TRUE(meta.ok()) << meta.error();
    return rec;
  }

  fixtures::TempDir dir;
  state::AppState state;
};

TEST_F(RecordViewTest, ByIdOrByPosition) {
  const auto rec = load({3, 5, 9}, {3, 5, 9});
  state.ecg.list.Records.insert(state.ecg.list.Records.begin() + 2, state.ecg.list.Records[1]);
  state.ecg.list.Records[2].Comment = "second five";
  // IDs now 3, 5, 5, 9.
  struct Case {
    const char* name;
    std::int32_t id;
    std::int64_t idx;
    std::int64_t answered_idx;
    std::int32_t record_id;
    std::string comment;
  };
  const Case cases[] = {
      {"by ID: the first of two", 5, -1, 1, 5, ""},
      {"by position", 5, 2, 2, 5, "second five"},
      {"by position: id is the argument's", 42, 3, 3, 9, ""},
      {"by ID at the end", 9, -1, 3, 9, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = commands::get_record(state, c.id, c.idx, rec.hat, rec.work);
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_TRUE(fixtures::is_compact_json(*view));
    const auto doc = nlohmann::json::parse(*view);
    EXPECT_EQ(doc["id"], c.id);
    EXPECT_EQ(doc["idx"], c.answered_idx);
    const auto& r = state.ecg.list.Records[static_cast<std::size_t>(c.answered_idx)];
    EXPECT_EQ(r.ID, c.record_id);
    EXPECT_EQ(r.Comment, c.comment);
    EXPECT_EQ(doc["ecg"].get<std::vector<std::int32_t>>(), r.ECG);
    EXPECT_EQ(doc["timestamp"], r.Timestamp);
  }
}

TEST_F(RecordViewTest, PositionsOutsideTheListAreRefused) {
  const auto rec = load({3, 5}, {3, 5});
  const record::RecordList before = record::RecordList(state.ecg.list);
  const std::int64_t positions[] = {2, -2, std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t idx : positions) {
    SCOPED_TRACE(idx);
    auto view = commands::get_record(state, 3, idx, rec.hat, rec.work);
    ASSERT_FALSE(view.ok());
    EXPECT_EQ(view.error(), "Could not locate record");
    EXPECT_TRUE(record::equal(state.ecg.list, before));
  }
}

TEST_F(RecordViewTest, ExtensionCases) {
  struct Case {
    const char* name;
    Ids hat_ids;
    Ids stored;
    bool with_dat;
    std::int32_t asked;
    bool found;
    Ids state_after;
    Ids file_after;  // empty: the record file is not rewritten
  };
  const Case cases[] = {
      {"ten stored of twelve, asked ID in neither",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       true,
       99,
       false,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"asked ID among the appended", {4, 1, 3, 2}, {1, 2}, true, 4, true, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"no DAT file", {1, 2, 3}, {1}, false, 3, true, {1, 2, 3}, {1, 2, 3}},
      {"HAT no longer than the list", {1, 2}, {1, 2}, true, 7, false, {1, 2}, {}},
      {"list not the HAT's first records: no duplicate IDs",
       {1, 2, 3, 4, 5},
       {1, 2, 4},
       true,
       5,
       true,
       {1, 2, 3, 4, 5},
       {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir fresh;  // a tree of its own per case
    state = state::AppState{};
    const auto rec = load_in(fresh, c.hat_ids, c.stored, c.with_dat);
    const std::string bytes_before = fixtures::file_bytes(rec.record);
    const Ids ids_before = fixtures::ids_of(state.ecg.list);

    auto view = commands::get_record(state, c.asked, -1, rec.hat, rec.work);
    EXPECT_EQ(view.ok(), c.found) << (view.ok() ? *view : view.error());
    if (c.found) {
      const auto doc = nlohmann::json::parse(*view);
      const auto idx = doc["idx"].get<std::size_t>();
      EXPECT_EQ(state.ecg.list.Records[idx].ID, c.asked);
      // generated_rows give the i-th HAT record heart rate 60 + i, QI i % 4.
      const auto i =
          static_cast<int>(std::find(c.hat_ids.begin(), c.hat_ids.end(), c.asked) - c.hat_ids.begin());
      EXPECT_EQ(doc["bpm"]["logger"], c.with_dat ? 60 + i : 0);
      EXPECT_EQ(doc["qi"]["logger"], c.with_dat ? i % 4 : -1);
    } else {
      EXPECT_EQ(view.error(), "Could not locate record");
    }
    EXPECT_EQ(fixtures::ids_of(state.ecg.list), c.found ? c.state_after : ids_before);
    if (c.file_after.empty()) {
      EXPECT_EQ(fixtures::file_bytes(rec.record), bytes_before);
    } else {
      EXPECT_EQ(fixtures::ids_of(fixtures::read_record_file(rec.record)), c.file_after);
    }
  }
}

TEST_F(RecordViewTest, AppendedRecordsCarryTheirDatValues) {
  const auto rec = load({1, 2, 3}, {1});
  auto view = commands::get_record(state, 3, -1, rec.hat, rec.work);
  ASSERT_TRUE(view.ok()) << view.error();
  const auto& r = state.ecg.list.Records[2];
  // generated_rows: heart rate 60 + i, QI i % 4, temperature 36.5.
  EXPECT_EQ(r.BPM_logger, 62);
  EXPECT_EQ(r.QI_logger, 2);
  EXPECT_EQ(r.Temperature, 36.5f);
  EXPECT_EQ(r.QI_pc, -1);
  EXPECT_EQ(r.HRV_SDNN_human, -1.0f);
}

TEST_F(RecordViewTest, FailedExtensionsLeaveTheStateAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const fixtures::EcgRecording&)> arrange;
    std::string hat_suffix;  // appended to the HAT path argument
  };
  const Case cases[] = {
      {"HAT file gone", [](const auto& rec) { fs::remove(rec.hat); }, ""},
      {"DAT file present but unreadable",
       [](const auto& rec) {
         fs::remove(rec.dat);
         fs::create_directory(rec.dat);
       },
       ""},
      {"record file cannot be replaced",
       [](const auto& rec) {
         fs::remove(rec.record);
         fs::create_directories(fs::path(rec.record) / "blocker");
       },
       ""},
      {"NUL after the HAT path", [](const auto&) {}, std::string("\0x", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir fresh;
    state = state::AppState{};
    const auto rec = load_in(fresh, {1, 2, 3}, {1});
    const record::RecordList before = record::RecordList(state.ecg.list);
    const std::string path_before = state.ecg.path;
    c.arrange(rec);
    auto view = commands::get_record(state, 3, -1, rec.hat + c.hat_suffix, rec.work);
    ASSERT_FALSE(view.ok());
    EXPECT_EQ(view.error(), "Could not locate record");
    EXPECT_TRUE(record::equal(state.ecg.list, before));
    EXPECT_EQ(state.ecg.path, path_before);
  }
}

commands::SaveData save_data(std::vector<std::int32_t> peaks, std::string comment = "c") {
  commands::SaveData d;
  d.bpm = 71;
  d.qi_user = 2;
  d.hrv_sdnn = 41.5f;
  d.hrv_rmssd = 0.1f;
  d.peaks = std::move(peaks);
  d.comment = std::move(comment);
  d.timeZoneLabel = "Europe/Berlin";
  d.timeZoneHours = 5.5f;
  return d;
}

TEST_F(RecordViewTest, SaveStoresEveryValueAndAReloadReadsThemBack) {
  const auto rec = load({4, 2, 9}, {4, 2, 9});
  const record::Record untouched = record::Record(state.ecg.list.Records[0]);
  const record::Record record_before = record::Record(state.ecg.list.Records[2]);

  auto result = commands::save_record(state, rec.record, 9, save_data({30, 12, 400}, "irregular \"beat\""));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, R"({"TimeZoneHours":5.5,"TimeZoneLabel":"Europe/Berlin","userAnnotated":1})");

  state::AppState reloaded;
  ASSERT_TRUE(commands::get_ecg_from_file(reloaded, rec.hat, rec.work).ok());
  const auto& list = reloaded.ecg.list;
  EXPECT_EQ(list.TimeZoneLabel, "Europe/Berlin");
  EXPECT_EQ(list.TimeZoneHours, 5.5f);
  EXPECT_EQ(list.UserAnnotated, 1);
  const auto& r = list.Records[2];
  ASSERT_EQ(r.ID, 9);
  EXPECT_EQ(r.BPM_human, 71);
  EXPECT_EQ(r.QI_human, 2);
  EXPECT_EQ(r.HRV_SDNN_human, 41.5f);
  EXPECT_EQ(r.HRV_RMSSD_human, 0.1f);
  EXPECT_EQ(r.R_locations_human, (std::vector<std::int32_t>{30, 12, 400}));
  EXPECT_EQ(r.Comment, "irregular \"beat\"");
  // No other field of the record, and no other record, changes.
  record::Record expected = record::Record(record_before);
  expected.BPM_human = 71;
  expected.QI_human = 2;
  expected.HRV_SDNN_human = 41.5f;
  expected.HRV_RMSSD_human = 0.1f;
  expected.R_locations_human = {30, 12, 400};
  expected.Comment = "irregular \"beat\"";
  EXPECT_TRUE(record::equal(r, expected));
  EXPECT_TRUE(record::equal(list.Records[0], untouched));
}

TEST_F(RecordViewTest, UserAnnotatedFollowsThePeaksOfTheSavedRecord) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> had, peaks;
    std::int32_t delta;
  };
  const Case cases[] = {
      {"first peaks", {}, {5}, +1},
      {"peaks removed", {5}, {}, -1},
      {"peaks replaced", {5}, {6, 7}, 0},
      {"still none", {}, {}, 0},
  };
  const auto rec = load({1}, {1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.ecg.list.UserAnnotated = 10;
    state.ecg.list.Records[0].R_locations_human = c.had;
    auto result = commands::save_record(state, rec.record, 1, save_data(c.peaks));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(state.ecg.list.UserAnnotated, 10 + c.delta);
    EXPECT_EQ(nlohmann::json::parse(*result)["userAnnotated"], 10 + c.delta);
    EXPECT_EQ(fixtures::read_record_file(rec.record).UserAnnotated, 10 + c.delta);
  }
}

// The count comes from a file: at the ends of its range a save leaves it
// there rather than wrap.
TEST_F(RecordViewTest, UserAnnotatedStaysWithinItsRange) {
  const auto rec = load({1}, {1});
  state.ecg.list.UserAnnotated = std::numeric_limits<std::int32_t>::max();
  auto up = commands::save_record(state, rec.record, 1, save_data({5}));
  ASSERT_TRUE(up.ok()) << up.error();
  EXPECT_EQ(state.ecg.list.UserAnnotated, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(fixtures::read_record_file(rec.record).UserAnnotated, std::numeric_limits<std::int32_t>::max());
  state.ecg.list.UserAnnotated = std::numeric_limits<std::int32_t>::min();
  auto down = commands::save_record(state, rec.record, 1, save_data({}));
  ASSERT_TRUE(down.ok()) << down.error();
  EXPECT_EQ(state.ecg.list.UserAnnotated, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(fixtures::read_record_file(rec.record).UserAnnotated, std::numeric_limits<std::int32_t>::min());
}

TEST_F(RecordViewTest, SaveFailures) {
  const auto rec = load({1, 2}, {1, 2});
  const std::string bytes = fixtures::file_bytes(rec.record);

  // An unknown record: the time zone changes in memory only.
  auto missing = commands::save_record(state, rec.record, 3, save_data({1}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Could not locate record in protobuf");
  EXPECT_EQ(state.ecg.list.TimeZoneLabel, "Europe/Berlin");
  EXPECT_EQ(fixtures::file_bytes(rec.record), bytes);

  // A record file that cannot be replaced: the changes stay in memory, and
  // the writer's cause is not passed on.
  fs::remove(rec.record);
  fs::create_directories(fs::path(rec.record) / "blocker");
  auto unwritable = commands::save_record(state, rec.record, 2, save_data({8}, "kept"));
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error(), "Error writing data to protobuf file");
  EXPECT_EQ(state.ecg.list.Records[1].Comment, "kept");
  EXPECT_EQ(state.ecg.list.UserAnnotated, 1);
}

// A save aimed at any file other than the one the loaded list came from is
// refused before anything changes, in memory or on disk.
TEST_F(RecordViewTest, SaveRefusesAnotherRecordFile) {
  const auto rec = load({1, 2}, {1, 2});
  const std::string other = dir.write("work/OTHER.protobuf", "");
  const std::string elsewhere = dir.path("work/sub/R0101.protobuf");
  fs::create_directories(dir.root() / "work" / "sub");
  const std::string bytes = fixtures::file_bytes(rec.record);
  const record::RecordList before = record::RecordList(state.ecg.list);
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"another recording's file", other, "Record file does not match the loaded recording: " + other},
      {"same name, other folder", elsewhere, "Record file does not match the loaded recording: " + elsewhere},
      {"NUL after the loaded file's path", rec.record + std::string("\0x", 2),
       "Error writing data to protobuf file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = commands::save_record(state, c.path, 1, save_data({1}));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(record::equal(state.ecg.list, before));
    EXPECT_EQ(fixtures::file_bytes(other), "");
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(fixtures::file_bytes(rec.record), bytes);
  }
  // The loaded file by another spelling is the same file.
  const std::string spelled = rec.work + "/./sub/../R0101.protobuf";
  EXPECT_TRUE(commands::save_record(state, spelled, 1, save_data({1})).ok());

  // Nothing loaded: nothing to save into any file.
  state::AppState empty;
  auto nothing = commands::save_record(empty, rec.record, 1, save_data({1}));
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "Record file does not match the loaded recording: " + rec.record);
}

// Two windows on one recording: each loaded the file, the first saves, and
// the second's save must not put its older list over the first one's marks.
TEST_F(RecordViewTest, SaveRefusesARecordFileChangedSinceItWasLoaded) {
  const auto rec = load({1, 2, 3, 4}, {1, 2, 3});
  state::AppState other;
  ASSERT_TRUE(commands::get_ecg_from_file(other, rec.hat, rec.work).ok());
  ASSERT_TRUE(commands::save_record(other, rec.record, 1, save_data({11, 12}, "first window")).ok());
  const std::string bytes = fixtures::file_bytes(rec.record);
  const record::RecordList before = record::RecordList(state.ecg.list);

  auto refused = commands::save_record(state, rec.record, 2, save_data({21}, "second window"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Record file changed on disk since it was loaded: " + rec.record);
  EXPECT_EQ(fixtures::file_bytes(rec.record), bytes) << "nothing is written";
  EXPECT_TRUE(record::equal(state.ecg.list, before)) << "nor changed in memory, time zone included";
  // Nor does the extension from the HAT file write over it; the text says
  // why, so the user reloads.
  auto extended = commands::get_record(state, 4, -1, rec.hat, rec.work);
  ASSERT_FALSE(extended.ok());
  EXPECT_EQ(extended.error(), refused.error());
  EXPECT_EQ(fixtures::file_bytes(rec.record), bytes);

  // Once loaded again, the second window saves beside the first one's marks,
  // and its own saves after that go ahead.
  ASSERT_TRUE(commands::get_ecg_from_file(state, rec.hat, rec.work).ok());
  ASSERT_TRUE(commands::save_record(state, rec.record, 2, save_data({21}, "second window")).ok());
  ASSERT_TRUE(commands::save_record(state, rec.record, 3, save_data({31}, "again")).ok());
  const auto list = fixtures::read_record_file(rec.record);
  EXPECT_EQ(list.Records[0].R_locations_human, (std::vector<std::int32_t>{11, 12}));
  EXPECT_EQ(list.Records[0].Comment, "first window");
  EXPECT_EQ(list.Records[1].Comment, "second window");
  EXPECT_EQ(list.Records[2].Comment, "again");
  EXPECT_EQ(list.UserAnnotated, 3);
  // The first window's next save is now the one refused.
  EXPECT_FALSE(commands::save_record(other, rec.record, 1, save_data({13})).ok());
}

// The extension's own write is this program's: the saves after it go ahead.
TEST_F(RecordViewTest, TheExtensionsWriteIsNoChangeToTheNextSave) {
  const auto rec = load({1, 2, 3, 4}, {1, 2});
  ASSERT_TRUE(commands::get_record(state, 4, -1, rec.hat, rec.work).ok());
  ASSERT_TRUE(commands::save_record(state, rec.record, 4, save_data({5}, "after the extension")).ok());
  EXPECT_EQ(fixtures::read_record_file(rec.record).Records.size(), 4u);
}

// The extension writes the loaded recording's record file and no other: with
// nothing loaded (at start, or after a load that refused the file as
// damaged) a get_record by ID would put a list built from the HAT file alone
// over the file, and the user's values, comments, time zone, Fs and Logger
// in it would be gone.
TEST_F(RecordViewTest, NothingLoadedTheExtensionWritesNoFile) {
  struct Case {
    const char* name;
    // Leaves the record file as the case wants it (or none), with `state`
    // holding nothing.
    std::function<void(const fixtures::EcgRecording&)> arrange;
  };
  const Case cases[] = {
      {"a record file with the user's values",
       [](const fixtures::EcgRecording& rec) {
         state::AppState other;
         ASSERT_TRUE(commands::get_ecg_from_file(other, rec.hat, rec.work).ok());
         ASSERT_TRUE(commands::save_record(other, rec.record, 2, save_data({4, 9}, "reviewed")).ok());
       }},
      {"a record file the load refused as damaged",
       [this](const fixtures::EcgRecording& rec) {
         std::ofstream(rec.record, std::ios::binary) << std::string("\x0a\xff\xff\xff", 4);
         ASSERT_FALSE(commands::get_ecg_from_file(state, rec.hat, rec.work).ok());
       }},
      {"no record file yet", [](const fixtures::EcgRecording&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir fresh;
    state = state::AppState{};
    EcgRecordingSpec plan;
    plan.records = fixtures::records_with_ids({1, 2, 3});
    const auto rec = fixtures::write_ecg_recording(fresh, plan);
    c.arrange(rec);
    const std::string bytes = fixtures::file_bytes(rec.record);

    auto view = commands::get_record(state, 3, -1, rec.hat, rec.work);
    ASSERT_FALSE(view.ok());
    EXPECT_EQ(view.error(), "Record file does not match the loaded recording: " + rec.record);
    EXPECT_EQ(fixtures::file_bytes(rec.record), bytes);
    EXPECT_TRUE(state.ecg.list.Records.empty());
    EXPECT_EQ(state.ecg.path, "");
    // Nothing beside it either: no temporary file was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(rec.work), fs::directory_iterator()),
              bytes == "<missing>" ? 0 : 1);
  }
}

// The loss these guards prevent, end to end: recording A is loaded, loading B
// fails half way, and the page, believing B loaded, saves and asks for
// records of B. B's record file must keep B's data; A's list must stay A's.
TEST_F(RecordViewTest, FailedLoadThenSaveCannotOverwriteTheOtherRecording) {
  EcgRecordingSpec a_spec;
  a_spec.name = "A";
  a_spec.records = fixtures::records_with_ids({1, 2});
  const auto a = fixtures::write_ecg_recording(dir, a_spec);
  EcgRecordingSpec b_spec;
  b_spec.name = "B";
  b_spec.records = fixtures::records_with_ids({1, 2, 3});
  const auto b = fixtures::write_ecg_recording(dir, b_spec);
  state::AppState scratch;
  ASSERT_TRUE(commands::get_ecg_from_file(scratch, b.hat, b.work).ok());
  ASSERT_TRUE(commands::save_record(scratch, b.record, 1, save_data({9}, "B's review")).ok());
  const std::string b_bytes = fixtures::file_bytes(b.record);

  ASSERT_TRUE(commands::get_ecg_from_file(state, a.hat, a.work).ok());
  // B's record file reads, but its HAT header is broken: the load fails.
  const std::string b_hat = fixtures::file_bytes(b.hat);
  dir.write("src/B.HAT", "#1\tRecorder:\t1 2\n");
  ASSERT_FALSE(commands::get_ecg_from_file(state, b.hat, b.work).ok());
  dir.write("src/B.HAT", b_hat);
  EXPECT_EQ(state.ecg.path, record_file::normalized_record_path(a.record));

  auto saved = commands::save_record(state, b.record, 1, save_data({}, "meant for B"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Record file does not match the loaded recording: " + b.record);
  // Record 3 is not in A's list; the extension would write into B's file.
  auto view = commands::get_record(state, 3, -1, b.hat, b.work);
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error(), "Record file does not match the loaded recording: " + b.record);
  EXPECT_EQ(fixtures::file_bytes(b.record), b_bytes);
  EXPECT_EQ(fixtures::ids_of(state.ecg.list), (Ids{1, 2}));
  EXPECT_EQ(state.ecg.list.Records[0].Comment, "");
}

}  // namespace
