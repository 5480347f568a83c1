// Loading an ECG recording: records built from HAT and DAT rows, the first
// load that creates the record file and the second that reads it,
// EcgMetaData, and loads that fail without touching the state.
#include "commands/load_recording.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/ecg_fixtures.h"
#include "commands/json_checks.h"
#include "record/codec.h"
#include "recorder/hat_file.h"

namespace {

namespace fs = std::filesystem;
using fixtures::EcgRecordingSpec;

// Every field a record built from a HAT record starts with.
void expect_fresh(const record::Record& r) {
  // Stays 0 even for a record that has samples: the logger test below passes three and still
  // expects 0 here, so code that needs the number of samples must not take it from this field in a
  // fresh record.
  EXPECT_EQ(r.ECG_len, 0);
  EXPECT_EQ(r.BPM_pc, 0);
  // The start values are not uniform. QI_pc and the four HRV fields begin at -1, while both BPM
  // fields and QI_human begin at 0. Changing one to match its neighbours changes what is stored in
  // new record files.
  EXPECT_EQ(r.QI_pc, -1);
  EXPECT_EQ(r.HRV_SDNN_pc, -1.0f);
  EXPECT_EQ(r.HRV_RMSSD_pc, -1.0f);
  EXPECT_EQ(r.BPM_human, 0);
  EXPECT_EQ(r.QI_human, 0);
  EXPECT_EQ(r.HRV_SDNN_human, -1.0f);
  EXPECT_EQ(r.HRV_RMSSD_human, -1.0f);
  EXPECT_EQ(r.HLT, 0);
  EXPECT_EQ(r.LLT, 0);
  EXPECT_EQ(r.Filter_ID, 0);
  EXPECT_EQ(r.Filter_period, 0.0f);
  EXPECT_EQ(r.Filter_path, "");
  EXPECT_EQ(r.Comment, "");
  // ECG is left out because it is filled from the HAT record. Temperature, BPM_logger and
  // QI_logger are not checked in this function either, since they depend on the DAT rows; the
  // callers compare them.
  for (const auto* v :
       {&r.R_locations_human, &r.R_locations_pc, &r.Lowpass, &r.Highpass, &r.Derivative, &r.Average,
        &r.Square, &r.Q_locations, &r.R_locations, &r.S_locations, &r.R_locations_pc_rejects}) {
    EXPECT_TRUE(v->empty());
  }
}

TEST(RecordFromHatRecord, LoggerValuesFromTheFirstDatRowOfTheId) {
  recorder::DatFile dat;
  // The two rows of ID 5 differ in each value, so taking the last one would give 20.0, 99 and 3
  // instead of 36.5, 61 and 2. The row of ID 6 holds -1 for heart rate and QI, which must pass
  // through unchanged.
  dat.records = {{5, "a", 36.5f, 61, 2}, {5, "b", 20.0f, 99, 3}, {6, "c", -1.25f, -1, -1}};
  struct Case {
    const char* name;
    std::int32_t id;
    float temperature;
    std::int32_t bpm, qi;
  };
  // A row without a heart rate and an absent row give different results: BPM_logger is -1 for ID 6
  // but 0 for ID 7. QI_logger is -1 in both, so it cannot tell the two apart.
  const Case cases[] = {
      {"two rows of the id: the first counts", 5, 36.5f, 61, 2},
      {"a row without heart rate and QI", 6, -1.25f, -1, -1},
      {"no row of the id", 7, 0.0f, 0, -1},
  };
  // One index serves all the cases, built after the rows were filled in.
  const commands::DatRows rows(dat);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Samples are copied as they are, negative ones included.
    const recorder::HatRecord hat{c.id, "17.03.23 10:00:00", {510, 512, -3}};
    const record::Record r = commands::record_from_hat_record(hat, rows);
    EXPECT_EQ(r.ID, c.id);
    EXPECT_EQ(r.Timestamp, "17.03.23 10:00:00");
    EXPECT_EQ(r.ECG, (std::vector<std::int32_t>{510, 512, -3}));
    EXPECT_EQ(r.Temperature, c.temperature);
    EXPECT_EQ(r.BPM_logger, c.bpm);
    EXPECT_EQ(r.QI_logger, c.qi);
    expect_fresh(r);
  }
}

// GoogleTest creates a new fixture object for each TEST_F, so each test starts with its own folder
// and an empty state.
class LoadTest : public ::testing::Test {
 protected:
  fixtures::TempDir dir;
  state::AppState state;
};

TEST_F(LoadTest, FirstLoadCreatesTheRecordFileAndTheSecondReadsIt) {
  EcgRecordingSpec plan;
  plan.crlf = true;
  // The IDs are out of order on purpose: the HAT order 7, 2, 5 and the sorted order 2, 5, 7
  // differ, which lets the test tell the file's order from the state's.
  plan.records = fixtures::records_with_ids({7, 2, 5});
  // The DAT file lacks record 5's row and has two rows for 7.
  auto rows = fixtures::generated_rows(plan.records);
  // Overwriting the third row does two things at once: ID 5 loses its row and ID 7 gets a second
  // one. The changed temperature shows which of them was used, 36.5 from the first or 1.5 from the
  // second.
  rows[2] = rows[0];
  rows[2].temperature = "1.5";
  plan.rows = rows;
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  // Makes sure the load below is one that has to create the file.
  ASSERT_FALSE(fs::exists(rec.record));

  auto meta = commands::get_ecg_from_file(state, rec.hat, rec.work);
  ASSERT_TRUE(meta.ok()) << meta.error();
  // The timestamp is that of plan.records[1], the record with ID 2. It stands second in the HAT
  // file but first after sorting, so the metadata must be built after the sort.
  EXPECT_EQ(*meta, R"({"dateMonth":"dd_mm","dateSeparator":".","dateTimeFormat":"dd.mm.yy HH:MM:SS.f",)"
                   R"("frequency":600,"logger":"-345","numOfRecords":3,"pcAnnotated":0,"timeSeparator":":",)"
                   R"("timeZoneHours":0.0,"timeZoneLabel":"","timestamp":")" +
                       plan.records[1].timestamp + R"(","userAnnotated":0})");

  // The state is sorted by ID; the new file keeps the HAT file's order.
  EXPECT_EQ(fixtures::ids_of(state.ecg.list), (std::vector<std::int32_t>{2, 5, 7}));
  EXPECT_EQ(state.ecg.path, record_file::normalized_record_path(rec.record));
  const record::RecordList on_disk = fixtures::read_record_file(rec.record);
  EXPECT_EQ(fixtures::ids_of(on_disk), (std::vector<std::int32_t>{7, 2, 5}));
  EXPECT_EQ(on_disk.Logger, "-345");
  // The recorder text "JVX 12-0345 Test" is split at its digit groups: 12 becomes Sequence_ID,
  // 0345 becomes Logger_ID 345, and Logger is the text between the groups followed by the number
  // without its leading zero, "-" and 345.
  EXPECT_EQ(on_disk.Logger_ID, 345);
  EXPECT_EQ(on_disk.Sequence_ID, 12);
  EXPECT_EQ(on_disk.Fs, 600);
  EXPECT_EQ(on_disk.Recorder, "JVX 12-0345 Test");
  EXPECT_EQ(on_disk.UserAnnotated, 0);
  EXPECT_EQ(on_disk.PcAnnotated, 0);
  EXPECT_EQ(on_disk.TimeZoneLabel, "");
  EXPECT_EQ(on_disk.TimeZoneHours, 0.0f);
  for (std::size_t i = 0; i < on_disk.Records.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& r = on_disk.Records[i];
    EXPECT_EQ(r.Timestamp, plan.records[i].timestamp);
    EXPECT_EQ(r.ECG, plan.records[i].samples);
    expect_fresh(r);
  }
  EXPECT_EQ(on_disk.Records[0].Temperature, 36.5f);  // the first of 7's two rows
  // The generated heart rates count up from 60 by position in the plan, so the record with ID 7 at
  // position 0 has 60 and the one with ID 2 at position 1 has 61.
  EXPECT_EQ(on_disk.Records[0].BPM_logger, 60);
  EXPECT_EQ(on_disk.Records[1].BPM_logger, 61);
  EXPECT_EQ(on_disk.Records[2].Temperature, 0.0f);  // 5 has no row
  EXPECT_EQ(on_disk.Records[2].BPM_logger, 0);
  EXPECT_EQ(on_disk.Records[2].QI_logger, -1);

  // Second load: the record file is read, the HAT file's data lines are not
  // (they are gone), and a value only the record file holds comes back.
  record::RecordList edited = on_disk;
  // Position 0 in the file is the record with ID 7. After the second load it is looked for at
  // position 2, because the state is sorted.
  edited.Records[0].Comment = "kept";
  edited.UserAnnotated = 4;
  ASSERT_TRUE(record_file::write_protobuf_file(edited, rec.record).ok());
  fixtures::HatFixture header_only;
  dir.write("src/R0101.HAT", fixtures::hat_text(header_only));
  // A new state, so that nothing from the first load can stand in for what the second one reads.
  state::AppState second;
  auto again = commands::get_ecg_from_file(second, rec.hat, rec.work);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(fixtures::ids_of(second.ecg.list), (std::vector<std::int32_t>{2, 5, 7}));
  EXPECT_EQ(second.ecg.list.Records[2].Comment, "kept");
  const auto doc = nlohmann::json::parse(*again);
  EXPECT_EQ(doc["userAnnotated"], 4);
  EXPECT_EQ(doc["numOfRecords"], 3);
  // Sorting happens in memory; the load must not write the sorted order back to the record file.
  EXPECT_EQ(fixtures::ids_of(fixtures::read_record_file(rec.record)), (std::vector<std::int32_t>{7, 2, 5}));
}

// An absent DAT file is not an error. Each record gets the same values as one whose ID has no row:
// temperature 0, heart rate 0 and QI -1.
TEST_F(LoadTest, WithoutDatFileEveryRecordHasNoLoggerValues) {
  EcgRecordingSpec plan;
  plan.with_dat = false;
  plan.records = fixtures::records_with_ids({1, 2});
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  ASSERT_TRUE(commands::get_ecg_from_file(state, rec.hat, rec.work).ok());
  const auto on_disk = fixtures::read_record_file(rec.record);
  // Without this check the loop below would pass on an empty list.
  ASSERT_EQ(on_disk.Records.size(), 2u);
  for (const auto& r : on_disk.Records) {
    EXPECT_EQ(r.Temperature, 0.0f);
    EXPECT_EQ(r.BPM_logger, 0);
    EXPECT_EQ(r.QI_logger, -1);
  }
}

TEST_F(LoadTest, MetadataOfAStoredListTakesHeaderMembersFromTheHatFile) {
  EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1});
  // Recorder and frequency differ from the stored list, so a value taken from the wrong file
  // shows: the expected frequencies are 0 and 1000, not this 250.
  plan.hat_header = fixtures::hat_header_lines("9 ABC 17", "250");
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  struct Case {
    const char* name;
    std::string record_bytes;  // empty: a zero-length record file
    std::string expected;
  };
  record::RecordList stored;
  stored.Logger = "stored";
  stored.Fs = 1000;
  stored.PcAnnotated = 2;
  stored.TimeZoneLabel = "Asia/Kolkata";
  stored.TimeZoneHours = 5.5f;
  stored.Records.resize(2);
  // The records are stored as 9, 3. After sorting, ID 3 comes first, so the metadata carries its
  // timestamp, whose quotes also test the JSON escaping.
  stored.Records[0].ID = 9;
  stored.Records[0].Timestamp = "late";
  stored.Records[1].ID = 3;
  stored.Records[1].Timestamp = "early \"quoted\"";
  record::RecordList odd_zone;
  // JSON has no NaN, so the time zone hours must come out as null while the label is still
  // written.
  odd_zone.TimeZoneHours = std::nanf("");
  odd_zone.TimeZoneLabel = "x";
  // A zero-length file decodes as an empty list, and since the file exists nothing is built from
  // the HAT file: numOfRecords is 0 although the HAT file holds one record.
  const Case cases[] = {
      {"zero-length record file", "",
       R"({"dateMonth":"dd_mm","dateSeparator":".","dateTimeFormat":"dd.mm.yy HH:MM:SS.f","frequency":0,)"
       R"("logger":"","numOfRecords":0,"pcAnnotated":0,"timeSeparator":":","timeZoneHours":0.0,)"
       R"("timeZoneLabel":"","timestamp":"","userAnnotated":0})"},
      {"stored values, first record after sorting", record::encode_record_list(stored),
       R"({"dateMonth":"dd_mm","dateSeparator":".","dateTimeFormat":"dd.mm.yy HH:MM:SS.f","frequency":1000,)"
       R"("logger":"stored","numOfRecords":2,"pcAnnotated":2,"timeSeparator":":","timeZoneHours":5.5,)"
       R"("timeZoneLabel":"Asia/Kolkata","timestamp":"early \"quoted\"","userAnnotated":0})"},
      {"time zone that is not a number", record::encode_record_list(odd_zone),
       R"({"dateMonth":"dd_mm","dateSeparator":".","dateTimeFormat":"dd.mm.yy HH:MM:SS.f","frequency":0,)"
       R"("logger":"","numOfRecords":0,"pcAnnotated":0,"timeSeparator":":","timeZoneHours":null,)"
       R"("timeZoneLabel":"x","timestamp":"","userAnnotated":0})"},
  };
  // All cases load into the same state, so each one must also replace the list left by the case
  // before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("work/R0101.protobuf", c.record_bytes);
    auto meta = commands::get_ecg_from_file(state, rec.hat, rec.work);
    ASSERT_TRUE(meta.ok()) << meta.error();
    EXPECT_EQ(*meta, c.expected);
    EXPECT_TRUE(fixtures::is_compact_json(*meta));
    // Never rewritten by a load.
    EXPECT_EQ(fixtures::file_bytes(rec.record), c.record_bytes);
  }
}

TEST_F(LoadTest, ManyRecordsKeepEveryDatRowMatch) {
  // The DAT rows are looked up through an index; with rows in reverse order
  // every record must still find its own row.
  EcgRecordingSpec plan;
  plan.records = fixtures::generated_records(200, 2);
  auto rows = fixtures::generated_rows(plan.records);
  // Matching by position would now fail: the record with ID 1 would get the heart rate 259 of the
  // last record instead of its own 60.
  std::reverse(rows.begin(), rows.end());
  plan.rows = rows;
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  ASSERT_TRUE(commands::get_ecg_from_file(state, rec.hat, rec.work).ok());
  ASSERT_EQ(state.ecg.list.Records.size(), 200u);
  for (const auto& r : state.ecg.list.Records) {
    // The expected values follow from the ID. ID 1 gives heart rate 60 and QI 0; ID 200 gives 259
    // and QI 199 % 4 = 3.
    EXPECT_EQ(r.BPM_logger, 60 + (r.ID - 1));
    EXPECT_EQ(r.QI_logger, (r.ID - 1) % 4);
  }
}

// Every failing load leaves the recording loaded before, its list and its
// remembered record file, exactly as they were; none writes a record file.
TEST_F(LoadTest, FailuresLeaveTheLoadedRecordingInPlace) {
  EcgRecordingSpec a_spec;
  a_spec.name = "A";
  a_spec.records = fixtures::records_with_ids({1, 2});
  const auto a = fixtures::write_ecg_recording(dir, a_spec);
  ASSERT_TRUE(commands::get_ecg_from_file(state, a.hat, a.work).ok());
  // A copy of its own, so that a change to the state during the cases cannot also change the value
  // it is compared with.
  const record::RecordList a_list = record::RecordList(state.ecg.list);
  const std::string a_path = state.ecg.path;
  const std::string a_bytes = fixtures::file_bytes(a.record);

  EcgRecordingSpec b_spec;
  b_spec.name = "B";
  b_spec.records = fixtures::records_with_ids({5, 6});
  // B's files are written but not loaded, so the state still holds A when the cases start.
  const auto b = fixtures::write_ecg_recording(dir, b_spec);
  // Kept to restore B's files before each case, since the cases delete or overwrite them.
  const std::string hat_bytes = fixtures::file_bytes(b.hat);
  const std::string dat_bytes = fixtures::file_bytes(b.dat);
  // A list that decodes, so that in the cases using it the load gets past the record file and
  // fails at the HAT header.
  record::RecordList b_stored;
  b_stored.Records.resize(1);
  b_stored.Records[0].ID = 5;
  const std::string b_stored_bytes = record::encode_record_list(b_stored);

  struct Case {
    const char* name;
    std::function<void()> arrange;  // from B's files as written above
    std::string hat_file, working_dir;
    std::string error;
    // Set where the message ends in details this test does not pin down; the comparison then
    // covers just the beginning.
    bool prefix_only = false;
  };
  const std::string creating = "Error creating protobuf for " + b.hat + ": ";
  const std::string no_file = "No such file or directory";
  // The length is given because a construction from the bare literal would stop at the NUL. Cut at
  // the NUL, this path would name the existing src/B.HAT, so a load that ignored the NUL would
  // succeed. The part after the last slash is still B.HAT, which leads to the same record file as
  // the normal path.
  const std::string nul_hat = dir.path("src/B.HAT") + std::string("\0/B.HAT", 7);
  // The start of each message shows the stage that failed: reading the record file, the HAT file
  // or the DAT file, or creating the record file. The HAT header has two forms, with the "Error
  // reading HAT file" prefix when there is no record file and without it when there is one.
  const Case cases[] = {
      {"folder at the record file's path", [&] { fs::create_directory(b.record); }, b.hat, b.work,
       "Error reading protobuf: Could not open file: Is a directory"},
      {"record file that does not decode",
       [&] {
         // The literal is split because a hex escape takes in all hex digits that follow, and "a"
         // and "b" are such digits. In the protobuf wire format the second byte announces nine
         // bytes of content, but two follow, so decoding fails.
         dir.write("work/B.protobuf",
                   "\x0a\x09"
                   "ab");
       },
       b.hat, b.work, "Error reading protobuf: Error reading .protobuf file: ", true},
      {"record file present, HAT header unreadable",
       [&] {
         dir.write("work/B.protobuf", b_stored_bytes);
         // Even with a usable record file the HAT header is needed for the metadata, so its
         // absence fails the load.
         fs::remove(b.hat);
       },
       b.hat, b.work, "Failed to open file: " + no_file},
      {"record file present, HAT header incomplete",
       [&] {
         dir.write("work/B.protobuf", b_stored_bytes);
         dir.write("src/B.HAT", "#1\tRecorder:\t1 2\n");
       },
       b.hat, b.work, "Missing header key ", true},
      {"no HAT file", [&] { fs::remove(b.hat); }, b.hat, b.work,
       "Error reading HAT file: Failed to read HAT file header: Failed to open file: " + no_file},
      {"DAT path is a folder",
       [&] {
         fs::remove(b.dat);
         // The file has to go first, as a folder cannot be created over it. Unlike an absent DAT
         // file, a folder at its path is an error.
         fs::create_directory(b.dat);
       },
       b.hat, b.work, "Error reading DAT file: Is a directory"},
      {"DAT data line that does not parse",
       [&] { dir.write("src/B.DAT", "#1\tRecorder:\tx\n5\t17.03.23 10:00:00\t36.5\t60\t1\n"); }, b.hat,
       b.work, "Error reading DAT file: Error parsing data line: Temperature column not found"},
      {"recorder with one digit group",
       [&] {
         fixtures::HatFixture hat;
         // "TZB0042" has one digit group where two are needed. Header and records are otherwise
         // readable, so the failure comes while the list is being built and carries the "Error
         // creating protobuf" prefix.
         hat.header_lines = fixtures::hat_header_lines("TZB0042");
         hat.records = b_spec.records;
         dir.write("src/B.HAT", fixtures::hat_text(hat));
       },
       b.hat, b.work,
       creating + "Error parsing logger info: Invalid seq_logger_id format - need at least 2 digit groups"},
      {"working folder missing", [] {}, b.hat, dir.path("nowhere"),
       creating + "Failed to create .protobuf file: " + no_file},
      {"NUL in the HAT file's folder part", [] {}, nul_hat, b.work,
       "Error reading HAT file: Failed to read HAT file header: Failed to open file: path contains a NUL "
       "character"},
      {"NUL in the HAT file's folder part, record file present",
       [&] { dir.write("work/B.protobuf", b_stored_bytes); }, nul_hat, b.work,
       "Failed to open file: path contains a NUL character"},
      {"NUL in the working folder", [] {}, b.hat, b.work + std::string("\0x", 2),
       "Error reading protobuf: Could not open file: path contains a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // B's files as they were written, and no record file of B.
    std::error_code ignored;
    // remove_all takes a file as well as a folder; earlier cases leave a folder at either path,
    // and the one at the DAT path would block the write below.
    fs::remove_all(b.record, ignored);
    fs::remove_all(b.dat, ignored);
    dir.write("src/B.HAT", hat_bytes);
    dir.write("src/B.DAT", dat_bytes);
    c.arrange();
    // Taken after arrange(), because some cases put a file or folder there themselves. The check
    // at the end of the loop then applies to the cases that had nothing at that path.
    const bool record_file_before = fs::exists(b.record);

    // The same state goes through all the cases, so the list of A has to survive each failure in
    // turn.
    auto meta = commands::get_ecg_from_file(state, c.hat_file, c.working_dir);
    ASSERT_FALSE(meta.ok());
    if (c.prefix_only) {
      EXPECT_TRUE(meta.error().starts_with(c.error)) << meta.error();
    } else {
      EXPECT_EQ(meta.error(), c.error);
    }
    EXPECT_TRUE(record::equal(state.ecg.list, a_list));
    EXPECT_EQ(state.ecg.path, a_path);
    if (!record_file_before) {
      EXPECT_FALSE(fs::exists(b.record));
    }
  }
  // Compared once after all the cases: no failed load of B may have written to the record file of
  // A.
  EXPECT_EQ(fixtures::file_bytes(a.record), a_bytes);
}

TEST(CreateRecordListFile, BuildsInHatOrderAndWrites) {
  fixtures::TempDir dir;
  recorder::HatFile hat;
  // Here the number comes first: 3 is the sequence, and "TZB" with 0042 gives the logger "TZB42"
  // and the ID 42.
  hat.header.recorder = "3TZB0042";
  hat.header.frequency = 250;
  hat.records = {{9, "t9", {1, 2}}, {4, "t4", {3}}};
  recorder::DatFile dat;
  dat.records = {{4, "x", 20.5f, 70, 1}};
  const std::string path = dir.path("R.protobuf");
  auto list = commands::create_record_list_file(hat, dat, path);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->Logger, "TZB42");
  EXPECT_EQ(list->Logger_ID, 42);
  EXPECT_EQ(list->Sequence_ID, 3);
  EXPECT_EQ(list->Fs, 250);
  EXPECT_EQ(list->Recorder, "3TZB0042");
  // The list comes back in HAT order, 9 before 4; sorting is a separate step, tested below.
  EXPECT_EQ(fixtures::ids_of(*list), (std::vector<std::int32_t>{9, 4}));
  EXPECT_EQ(list->Records[0].ECG, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(list->Records[1].Temperature, 20.5f);
  // The returned list and the file must agree, since a first load uses the one and later loads
  // read the other.
  EXPECT_TRUE(record::equal(fixtures::read_record_file(path), *list));

  // A failure leaves no list and no file.
  hat.header.recorder = "TZB";
  // A second path, because R.protobuf already exists from the successful call and could not show
  // that nothing was written.
  const std::string other = dir.path("S.protobuf");
  auto failed = commands::create_record_list_file(hat, dat, other);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "Error parsing logger info: Invalid seq_logger_id format - need at least 2 digit groups");
  EXPECT_FALSE(fs::exists(other));
}

// The tags a to e give the input positions. Sorted by ID the order is -1 (d), 2 (b, e), 7 (a, c);
// an unstable sort could swap b with e or a with c.
TEST(SortRecordsById, AscendingAndStable) {
  record::RecordList list;
  for (const auto& [id, tag] :
       std::vector<std::pair<int, const char*>>{{7, "a"}, {2, "b"}, {7, "c"}, {-1, "d"}, {2, "e"}}) {
    record::Record r;
    r.ID = id;
    r.Comment = tag;
    list.Records.push_back(r);
  }
  commands::sort_records_by_id(list);
  std::string order;
  for (const auto& r : list.Records) order += r.Comment;
  EXPECT_EQ(order, "dbeac");
}

}  // namespace
