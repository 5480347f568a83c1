// Tests of the processing commands: which records run, what is stored, which
// files are written and which events arrive, end to end with the real filter
// program, and the failure paths with a fake program that fails on purpose.
#include "commands/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/json_writer.h"
#include "commands/ecg_fixtures.h"
#include "commands/ecg_signal.h"
#include "commands/filter_runner.h"
#include "commands/load_recording.h"
#include "commands/page_fixtures.h"
#include "commands/record_save.h"
#include "commands/record_view.h"
#include "commands/recording_app_handle.h"
#include "record/codec.h"
#include "record_file/record_file.h"
#include "record_file/record_list_json.h"

namespace {

namespace fs = std::filesystem;
using fixtures::RecordingAppHandle;

// QV_BIN_DIR has to be supplied by the build as the folder of the built programs. The real program
// backs the tests that compare signal results; it sets limits on sample counts, so those tests
// choose their record lengths with care.
const fs::path kRealProgram = fs::path(QV_BIN_DIR) / "qv_jvx_filters_tarn";
// Takes its behaviour from the text that Workspace::control puts into "input.fake" in the filter
// folder. Tests use it to force exit codes, short output or a failure on a chosen first sample,
// and to read back from the results which samples a run was given.
const fs::path kFakeProgram = fs::path(QV_BIN_DIR) / "fake_filter";
constexpr int kFs = 600;

// Records of one second at 600 Hz, each with a heart rate of its own so that
// every record's results differ; `lengths` overrides a record's sample count
// (the program takes 600 or 1500 and rejects the rest).
std::vector<fixtures::HatFixtureRecord> ecg_records(const std::vector<std::int32_t>& ids,
                                                    const std::vector<int>& lengths = {}) {
  // The generator supplies complete records; the loop then replaces their ID and samples. The
  // order of `ids` is kept as the order in the HAT file, which lets a test write records out of
  // order on purpose.
  auto records = fixtures::generated_records(static_cast<int>(ids.size()), 1);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    records[i].id = ids[i];
    // A zero or a missing entry in `lengths` means the normal 600 samples. With ids {5, 3} and
    // lengths {0, 1000}, record 5 gets 600 samples and record 3 gets 1000. The rate argument
    // depends on the last digit of the ID: ID 5 gives 300 + 20 * 5 = 400 and ID 3 gives 360, while
    // IDs 10 and 20 both give 300.
    const int n = i < lengths.size() && lengths[i] > 0 ? lengths[i] : kFs;
    records[i].samples =
        fixtures::synthetic_ecg(n, kFs, 300.0 + 20.0 * static_cast<double>(ids[i] % 10)).samples;
  }
  return records;
}

// A source folder, a working folder and the page's data folder, with the
// page's filter-constants file written for `filter`.
class Workspace {
 public:
  // The constants file is written while the members are being initialised, into the root of the
  // temporary folder. The same `filter` should then be handed to the command, which is why tests
  // pass ws.filter() and the file and the argument agree.
  explicit Workspace(const commands::Filter& filter = fixtures::tzk_600_filter())
      : filter_(filter), filter_dir_(fixtures::write_filter_constants_file(dir_.root(), filter)) {
    // The recordings' sources and the working folder sit beside "filter_files" under one root, so
    // the root doubles as the page's data folder.
    fs::create_directories(dir_.root() / "src");
    fs::create_directories(dir_.root() / "work");
  }

  // Writes the HAT file and, unless `with_dat` is false, the DAT file. The record file does not
  // exist yet after this; it appears when the recording is loaded or when process_folder makes its
  // first pass. `records` is taken by value, so a caller that passes a named vector can still read
  // its samples afterwards.
  fixtures::EcgRecording add(const std::string& name, std::vector<fixtures::HatFixtureRecord> records,
                             bool with_dat = true) {
    fixtures::EcgRecordingSpec plan;
    plan.name = name;
    plan.records = std::move(records);
    plan.with_dat = with_dat;
    return fixtures::write_ecg_recording(dir_, plan);
  }

  // What the page does to open a recording: load it and keep numOfRecords.
  std::int64_t load(state::AppState& state, const fixtures::EcgRecording& rec) const {
    // Loading fills `state` and also leaves a record file in the working folder. A failure throws
    // because the ASSERT macros cannot be used in a function that returns a value; GoogleTest
    // reports the exception as a failure of the running test.
    auto meta = commands::get_ecg_from_file(state, rec.hat, rec.work);
    if (!meta) throw std::runtime_error("load failed: " + meta.error());
    return fixtures::page_record_count(*meta);
  }

  std::string protobuf_path(const fixtures::EcgRecording& rec) const {
    return fixtures::page_protobuf_path(rec.work, rec.hat);
  }

  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next line can start a program. A second call replaces the earlier text. Empty text asks for a
  // plain successful run.
  void control(const std::string& text) const { std::ofstream(fs::path(filter_dir_) / "input.fake") << text; }

  const commands::Filter& filter() const { return filter_; }
  const std::string& filter_dir() const { return filter_dir_; }
  const fixtures::TempDir& dir() const { return dir_; }
  std::string work() const { return dir_.path("work"); }
  std::string src() const { return dir_.path("src"); }

 private:
  // The order of these three members matters, since C++ initialises them in the order of
  // declaration: `dir_` must exist before `filter_dir_` is computed, because the constants file is
  // written below dir_.root(). Moving `filter_dir_` above `dir_` would use a folder object that is
  // not yet built.
  commands::Filter filter_;
  fixtures::TempDir dir_;
  std::string filter_dir_;
};

// What the page received for the list before the answer was printed quoted
// in one pass: the JSON text, then quoted as a JSON string. The processing
// commands' answers must stay these very bytes.
std::string answered(const record::RecordList& list) {
  // The list is turned into JSON twice: first into an object text, then into a JSON string holding
  // that text. A text of {"a":1} thus becomes "{\"a\":1}", with the outer quotes as part of the
  // answer. Comparing bytes also catches a change in field order or number format, which a
  // comparison of parsed JSON would let through.
  auto text = record_file::record_list_to_json(list);
  if (!text) throw std::runtime_error("the list has no JSON: " + text.error());
  std::string value;
  base::json::append_string(value, *text);
  return value;
}

// Encoding gives one value for a whole list, so two lists can be compared in a single check that
// covers whatever the codec writes, order of records included. The work is done on a copy and the
// caller's list stays untouched.
std::string encoded(const record::RecordList& list) {
  record::RecordList copy = record::RecordList(list);
  return record::encode_record_list(copy);
}

// Answers the first match when an ID occurs twice and null when it is absent. The pointer leads
// into `list`, so it must not be used after the list is changed or destroyed, and callers that
// dereference it at once rely on the ID being present.
const record::Record* by_id(const record::RecordList& list, std::int32_t id) {
  for (const auto& r : list.Records) {
    if (r.ID == id) return &r;
  }
  return nullptr;
}

// The computer's values of a record as one value, to compare two records'.
struct PcValues {
  // The floats are compared exactly by the defaulted operator, without a tolerance. That works
  // because both sides come from the same program run on the same samples; a NaN on either side
  // would make the records unequal.
  std::int32_t bpm, qi, hlt, llt, filter_id;
  float sdnn, rmssd, period;
  std::vector<std::int32_t> pc, rejects, highpass;
  bool operator==(const PcValues&) const = default;
};
// The values are matched to the members of PcValues by position. The first five are all 32-bit
// integers, so two of them swapped here would still compile; a new member has to be added at the
// same place in both lists.
PcValues pc_values(const record::Record& r) {
  return {r.BPM_pc,
          r.QI_pc,
          r.HLT,
          r.LLT,
          r.Filter_ID,
          r.HRV_SDNN_pc,
          r.HRV_RMSSD_pc,
          r.Filter_period,
          r.R_locations_pc,
          r.R_locations_pc_rejects,
          r.Highpass};
}

// A record as loading builds it: no computer values.
void expect_unprocessed(const record::Record& r) {
  // The empty state is not uniform: the filter ID and the heart rate start at 0, whereas the
  // quality and variability values start at -1. A Filter_ID of 0 is the mark the tests use for a
  // record that no filter has processed.
  EXPECT_EQ(r.Filter_ID, 0);
  EXPECT_EQ(r.BPM_pc, 0);
  EXPECT_EQ(r.QI_pc, -1);
  EXPECT_EQ(r.HRV_SDNN_pc, -1.0f);
  EXPECT_TRUE(r.Highpass.empty());
  EXPECT_TRUE(r.R_locations_pc.empty());
}

// The runner on its own, the same program and filter: what the command must
// have stored for `r`.
record::Record expected_run(const Workspace& ws, const record::Record& r,
                            const fs::path& program = kRealProgram) {
  // Uses the same file names in the same filter folder as the commands, so it overwrites their
  // input and output files. Call it before or after a command, not while one is running, and hand
  // it the record as it was before processing.
  const fs::path d(ws.filter_dir());
  auto c = commands::prepare_filter_command(program, (d / "filter").string(), (d / "input").string(),
                                            ws.filter_dir());
  auto got = commands::run_filter_program(r, ws.filter(), (d / "input.ecg").string(),
                                          (d / "input.highpass").string(), (d / "input.out").string(), c);
  if (!got) throw std::runtime_error("reference run failed: " + got.error());
  // Moves the finished record out of the result, which is a local that ends here, so the sample
  // vectors need not be copied.
  return std::move(*got);
}

// ---------------------------------------------------------------------------
// The page's side, which the tests above stand in for

TEST(PageFixtures, TheFilterConstantsFileAndTheArgumentsAsThePageMakesThem) {
  fixtures::TempDir data;
  const std::string folder = fixtures::write_filter_constants_file(data.root(), fixtures::rqb_600_filter());
  EXPECT_EQ(folder, (data.root() / "filter_files").string());
  const std::string file = folder + "/filter.jvx.filters.v1";
  // The row is 31 bytes long: 2 for Frequency, 2 for Delay, 3 for Period and 24 for Filters. The
  // braces build the string from single characters, so the zero bytes inside are kept instead of
  // ending it. Values above 127 are written as character escapes, such as '\xde' for 222, because
  // a plain 222 does not fit a signed char in a braced list.
  const std::string worked_row = {78, 2,      15,     0,   39,     '\xde', 58, 32, 3,  24,     0,
                                  1,  '\xff', '\xfd', 1,   10,     14,     30, 76, 57, '\xc0', '\xf2',
                                  50, 64,     '\x8b', 102, '\xbf', 1,      3,  0,  0};
  EXPECT_EQ(fixtures::file_bytes(file), worked_row);
  // A shorter filter replaces the file, it does not overwrite it in place.
  commands::Filter shorter = fixtures::rqb_600_filter();
  // Cutting Filters from 24 to 20 bytes leaves 31 - 4 = 27 bytes in total. If the writer did not
  // truncate, the last four bytes of the first file would still be there and the comparison below
  // would fail.
  shorter.Filters.resize(20);
  fixtures::write_filter_constants_file(data.root(), shorter);
  EXPECT_EQ(fixtures::file_bytes(file), worked_row.substr(0, 27));

  struct Case {
    const char* name;
    std::string hat;
    std::string expected;
  };
  const Case cases[] = {
      {"HAT extension removed", "/data/src/R0101.HAT", "/w/R0101.protobuf"},
      {"only a trailing .HAT", "/data/src/R0101.HAT.HAT", "/w/R0101.HAT.protobuf"},
      {"lower-case extension kept", "/data/src/R0101.hat", "/w/R0101.hat.protobuf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fixtures::page_protobuf_path("/w", c.hat), c.expected);
  }

  fs::create_directories(data.root() / "src");
  for (const char* name : {"A.HAT", "B.hat", "C.DAT", "D.HAT"}) data.write(std::string("src/") + name, "");
  // A folder with the right extension is listed as well, because the page looks at the extension
  // and not at the kind of entry. "B.hat" is left out since the comparison is case-sensitive.
  fs::create_directory(data.root() / "src" / "E.HAT");
  auto hats = fixtures::page_hat_files(data.root() / "src");
  // Directory iteration gives no fixed order, so the names are sorted before they are compared.
  std::sort(hats.begin(), hats.end());
  EXPECT_EQ(hats, (std::vector<std::string>{data.path("src/A.HAT"), data.path("src/D.HAT"),
                                            data.path("src/E.HAT")}));
}

// ---------------------------------------------------------------------------
// process_file

TEST(ProcessFile, RunsTheRecordingInIdOrderSkippingARejectedRecord) {
  // Loads five records given out of order, runs them through the real program and checks four
  // results against one another: the events, the list in memory, the record file and the answer.
  // The 1000-sample record shows that one rejection neither stops the run nor makes the command
  // fail.
  Workspace ws;
  // IDs out of order; ID 3 has a length the program rejects.
  auto rec = ws.add("R0101", ecg_records({5, 3, 1, 4, 2}, {0, 1000, 0, 0, 0}));
  state::AppState state;
  const std::int64_t count = ws.load(state, rec);
  ASSERT_EQ(count, 5);
  // The copy is needed because process_file changes the state's list in place. The reference runs
  // below need the records as they were before processing, and the checks on ECG and BPM_logger
  // need the old values too.
  const record::RecordList before = record::RecordList(state.ecg.list);
  RecordingAppHandle app(kRealProgram, ws.filter_dir());

  auto answer =
      commands::process_file(state, app, count, ws.filter(), ws.filter_dir(), ws.protobuf_path(rec));
  ASSERT_TRUE(answer.ok()) << answer.error();

  // Progress: positions in the sorted list plus 1, as JSON strings; the
  // rejected record (position 2) leaves a gap.
  const std::vector<RecordingAppHandle::Event> expected_events = {{"filter_progress", "\"1\""},
                                                                  {"filter_progress", "\"2\""},
                                                                  {"filter_progress", "\"4\""},
                                                                  {"filter_progress", "\"5\""}};
  EXPECT_EQ(app.events(), expected_events);
  // The payload is a JSON string such as "4" with its quotes, not a bare number. The progress
  // event of process_folder differs in this, so the two must not be given a common format.
  for (const auto& e : app.events()) EXPECT_TRUE(nlohmann::json::parse(e.payload_json).is_string());

  const record::RecordList& list = state.ecg.list;
  EXPECT_EQ(fixtures::ids_of(list), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  // Five records were offered and one was rejected, so 5 - 1 = 4 are counted. The count follows
  // successful runs, not attempts.
  EXPECT_EQ(list.PcAnnotated, 4);
  {
    SCOPED_TRACE("the rejected record keeps its values");
    expect_unprocessed(*by_id(list, 3));
  }
  for (std::int32_t id : {1, 2, 4, 5}) {
    SCOPED_TRACE("record " + std::to_string(id));
    const record::Record& r = *by_id(list, id);
    EXPECT_EQ(pc_values(r), pc_values(expected_run(ws, *by_id(before, id))));
    EXPECT_EQ(r.Filter_ID, 48);
    EXPECT_EQ(r.Highpass.size(), 600u);
    EXPECT_FALSE(r.R_locations_pc.empty());
    // A loose plausibility bound: the signals for IDs 1, 2, 4 and 5 are made with the rates 320,
    // 340, 380 and 400, all well above it. The exact values are covered by the comparison with the
    // reference run.
    EXPECT_GT(r.BPM_pc, 250);
    EXPECT_EQ(r.ECG, by_id(before, id)->ECG);
    EXPECT_EQ(r.BPM_logger, by_id(before, id)->BPM_logger);
  }
  // The record file holds the sorted, processed list; the answer is its JSON.
  EXPECT_EQ(encoded(fixtures::read_record_file(rec.record)), encoded(list));
  EXPECT_EQ(answer->json, answered(list));
}

// Checks that recordCount acts as an upper limit on positions in the list ordered by ID. With the
// loaded IDs 10, 20, 30, 40 and a count of 2, records 10 and 20 get filter ID 48 and the other two
// stay at 0. Counts below zero act like zero and counts past the end are cut to the list's size.
TEST(ProcessFile, RecordCountChoosesTheFirstRecordsInIdOrder) {
  struct Case {
    const char* name;
    std::int64_t count;
    std::vector<std::int32_t> processed;
  };
  const Case cases[] = {
      {"zero runs none", 0, {}},
      {"negative runs none", -3, {}},
      {"two runs the two lowest IDs", 2, {10, 20}},
      {"all", 4, {10, 20, 30, 40}},
      {"more than the list holds runs what is there", 9, {10, 20, 30, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace per case, because a run rewrites the record file and a later case would
    // otherwise start from records that are already processed.
    Workspace ws;
    ws.control("");
    auto rec = ws.add("R0101", ecg_records({30, 10, 40, 20}));
    state::AppState state;
    ws.load(state, rec);
    RecordingAppHandle app(kFakeProgram, ws.filter_dir());
    auto answer =
        commands::process_file(state, app, c.count, ws.filter(), ws.filter_dir(), ws.protobuf_path(rec));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(app.events().size(), c.processed.size());
    EXPECT_EQ(state.ecg.list.PcAnnotated, static_cast<std::int32_t>(c.processed.size()));
    for (const auto& r : state.ecg.list.Records) {
      const bool run = std::find(c.processed.begin(), c.processed.end(), r.ID) != c.processed.end();
      EXPECT_EQ(r.Filter_ID, run ? 48 : 0) << "record " << r.ID;
    }
    // Sorted, written and answered also when nothing ran.
    const auto on_disk = fixtures::read_record_file(rec.record);
    EXPECT_EQ(fixtures::ids_of(on_disk), (std::vector<std::int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(encoded(on_disk), encoded(state.ecg.list));
    EXPECT_EQ(answer->json, answered(state.ecg.list));
  }
}

// A run without a single success is answered as an error, yet the record file is still written.
// Callers therefore cannot take an error from process_file as proof that the file was not touched.
// One case fails before a program starts, the other after it has ended with code 1.
TEST(ProcessFile, WhenEveryRunFailsTheFileIsWrittenAndTheFirstErrorAnswered) {
  struct Case {
    const char* name;
    fs::path program;
    std::string control;
    std::string expected;
  };
  const fs::path missing = fs::path(QV_BIN_DIR) / "no_such_filter_program";
  const Case cases[] = {
      {"no filter program", missing, "",
       "Error running filter executable: cannot start " + missing.string() + ": No such file or directory"},
      {"every record rejected", kFakeProgram, "mode exit\ncode 1\n",
       "Filter executable failed with exit code: Some(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.control(c.control);
    auto rec = ws.add("R0101", ecg_records({2, 1}));
    state::AppState state;
    ws.load(state, rec);
    RecordingAppHandle app(c.program, ws.filter_dir());
    auto answer = commands::process_file(state, app, 2, ws.filter(), ws.filter_dir(), ws.protobuf_path(rec));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_TRUE(app.events().empty());
    // Written as the command writes it: sorted, nothing processed.
    const auto on_disk = fixtures::read_record_file(rec.record);
    EXPECT_EQ(fixtures::ids_of(on_disk), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(on_disk.PcAnnotated, 0);
  }
}

// A failed record sends no progress and is left as it was. Each record's
// progress goes out while the next record's program runs (that record's
// samples are the input then), the last one after the last run, before the
// answer.
TEST(ProcessFile, AFailedRecordAmongGoodOnesIsSkippedSilently) {
  // Uses the fake because its failure can be tied to one record, and because the events' timing
  // can be read from the input file it is given. The order of steps matters: the samples must be
  // set before the recording is written.
  Workspace ws;
  auto records = ecg_records({1, 2, 3, 4, 5});
  // Index 2 is the record with ID 3. The value has to agree with the number in the control text on
  // the next line, and no other record may begin with it, or more than one run would fail.
  records[2].samples[0] = 999;  // the fake fails this record
  ws.control("fail_first_sample 999\n");
  auto rec = ws.add("R0101", records);
  state::AppState state;
  ws.load(state, rec);
  RecordingAppHandle app(kFakeProgram, ws.filter_dir());
  std::vector<int> input_when_sent;  // the first sample of the input at each event
  // Runs inside the emit call, so the file read here is the input as it stood at that very moment.
  // The first two bytes are joined with the low byte first and then narrowed to 16 bits to restore
  // the sign: the bytes 0xFF 0xFF make 65535, which becomes -1.
  app.on_emit = [&](const RecordingAppHandle::Event&) {
    std::ifstream in(fs::path(ws.filter_dir()) / "input.ecg", std::ios::binary);
    unsigned char low = 0, high = 0;
    in.read(reinterpret_cast<char*>(&low), 1).read(reinterpret_cast<char*>(&high), 1);
    input_when_sent.push_back(static_cast<std::int16_t>(low | (high << 8)));
  };
  auto answer = commands::process_file(state, app, 5, ws.filter(), ws.filter_dir(), ws.protobuf_path(rec));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(app.payloads("filter_progress"), (std::vector<std::string>{"\"1\"", "\"2\"", "\"4\"", "\"5\""}));
  const auto first = [&](std::size_t i) { return static_cast<int>(records[i].samples[0]); };
  // Progress 1 is sent while index 1 is the input, and progress 2 while index 2, the failing
  // record, is the input. Progress 4 goes out with index 4 as input. Progress 5 has no following
  // run, so the input is still that of index 4, which explains the repeated last value.
  EXPECT_EQ(input_when_sent, (std::vector<int>{first(1), first(2), first(4), first(4)}));
  expect_unprocessed(state.ecg.list.Records[2]);
  // The answer is the list's text, the skipped record in it as it was.
  EXPECT_EQ(answer->json, answered(state.ecg.list));
  // The fake reports the first sample's low 10 bits as the heart rate: each
  // record got its own result.
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    const auto& r = state.ecg.list.Records[i];
    // The mask 0x3FF keeps ten bits, so a first sample of 300 gives 300, while a negative one such
    // as -5 gives 1019. The same mask must be applied on both sides for the check to hold with
    // negative samples.
    EXPECT_EQ(r.BPM_pc, r.ECG[0] & 0x3FF) << "record " << r.ID;
  }
}

// ---------------------------------------------------------------------------
// process_record_command

TEST(ProcessRecordCommand, RunsTheShownRecordAndWritesTheList) {
  // Follows the page's sequence of load, show, then process, taking id and idx from the shown
  // view. One record is run and the whole list is still written and answered, so the two
  // neighbours are checked to be unprocessed.
  Workspace ws;
  auto rec = ws.add("R0101", ecg_records({7, 2, 5}));
  state::AppState state;
  ws.load(state, rec);
  const record::RecordList before = record::RecordList(state.ecg.list);
  // The page shows record 5 (found by ID) and then processes it.
  auto view = commands::get_record(state, 5, -1, rec.hat, rec.work);
  ASSERT_TRUE(view.ok()) << view.error();
  const auto shown = fixtures::page_shown_record(*view);
  RecordingAppHandle app(kRealProgram, ws.filter_dir());

  auto answer = commands::process_record_command(state, app, shown.id, ws.filter(), ws.filter_dir(),
                                                 ws.protobuf_path(rec), shown.idx);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Unlike process_file, this command reports nothing while it works; the answer is its sole
  // signal to the page.
  EXPECT_TRUE(app.events().empty());
  const auto& list = state.ecg.list;
  EXPECT_EQ(list.PcAnnotated, 1);
  EXPECT_EQ(pc_values(*by_id(list, 5)), pc_values(expected_run(ws, *by_id(before, 5))));
  expect_unprocessed(*by_id(list, 2));
  expect_unprocessed(*by_id(list, 7));
  EXPECT_EQ(encoded(fixtures::read_record_file(rec.record)), encoded(list));
  EXPECT_EQ(answer->json, answered(list));
}

// Separates the two ways to choose a record. An idx of -1 means a search by ID; an idx of zero or
// more is a position and the ID is not consulted, as the case with ID 9 and idx 0 shows by
// processing the record with ID 1.
TEST(ProcessRecordCommand, PositionComesFromIdxOrFromTheFirstMatchingId) {
  struct Case {
    const char* name;
    std::int32_t id;
    std::int64_t idx;
    std::size_t expected_position;
  };
  // Loaded order: IDs 1, 4, 9, then a second record with ID 4 at the end
  // (the list is not sorted before the position is chosen).
  const Case cases[] = {
      {"idx -1 takes the first record with the ID", 4, -1, 1},
      {"idx names the position whatever the ID", 4, 3, 3},
      {"idx 0 whatever the ID", 9, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.control("");
    auto rec = ws.add("R0101", ecg_records({9, 4, 1}));
    state::AppState state;
    ws.load(state, rec);
    // Appends a copy of the record at position 1 to the loaded list, which makes ID 4 occur at
    // positions 1 and 3. The record file does not hold this extra record before the command runs,
    // and the command accepts the list all the same.
    state.ecg.list.Records.push_back(record::Record(state.ecg.list.Records[1]));
    RecordingAppHandle app(kFakeProgram, ws.filter_dir());
    auto answer = commands::process_record_command(state, app, c.id, ws.filter(), ws.filter_dir(),
                                                   ws.protobuf_path(rec), c.idx);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The duplicate is still last after the run, so this command leaves the order of the list
    // alone, where process_file sorts it by ID.
    ASSERT_EQ(fixtures::ids_of(state.ecg.list), (std::vector<std::int32_t>{1, 4, 9, 4}));
    for (std::size_t p = 0; p < state.ecg.list.Records.size(); ++p) {
      EXPECT_EQ(state.ecg.list.Records[p].Filter_ID, p == c.expected_position ? 48 : 0) << "position " << p;
    }
  }
}

// The record's stored Filter_ID decides whether it counts as new. With filter 48 the first run
// raises the count from 0 to 1 and marks the record, so the second run leaves it at 1. With filter
// 0 the stored ID still reads as unprocessed, so the second run raises the count to 2.
TEST(ProcessRecordCommand, PcAnnotatedCountsRecordsAFilterWithAnIdProcessed) {
  struct Case {
    const char* name;
    std::int32_t filter_id;
    std::int32_t after_two_runs;
  };
  const Case cases[] = {
      {"a filter with an ID counts the record once", 48, 1},
      {"a filter with ID 0 leaves it unmarked, so it counts again", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    commands::Filter filter = fixtures::tzk_600_filter();
    filter.ID = c.filter_id;
    // The workspace is built with the changed filter, so the constants file and the filter passed
    // to the command belong together.
    Workspace ws(filter);
    ws.control("");
    auto rec = ws.add("R0101", ecg_records({1, 2}));
    state::AppState state;
    ws.load(state, rec);
    RecordingAppHandle app(kFakeProgram, ws.filter_dir());
    for (int run = 0; run < 2; ++run) {
      auto answer =
          commands::process_record_command(state, app, 1, filter, ws.filter_dir(), ws.protobuf_path(rec), -1);
      ASSERT_TRUE(answer.ok()) << answer.error();
    }
    EXPECT_EQ(state.ecg.list.PcAnnotated, c.after_two_runs);
    EXPECT_EQ(fixtures::read_record_file(rec.record).PcAnnotated, c.after_two_runs);
    EXPECT_EQ(nlohmann::json::parse(*record_file::record_list_to_json(state.ecg.list)).at("PcAnnotated"),
              c.after_two_runs);
  }
}

// These failures come before anything is stored, in contrast to a failed write, which leaves the
// result in memory. The cases share one workspace, which works because a passing case changes
// neither recording's file.
TEST(ProcessRecordCommand, FailuresLeaveStateAndFileAsTheyWere) {
  struct Case {
    const char* name;
    std::string control;
    std::int32_t id;
    std::int64_t idx;
    std::string filter_dir;  // empty: the workspace's
    std::string protobuf;    // empty: the loaded recording's
    std::string expected;
  };
  Workspace ws;
  auto rec = ws.add("R0101", ecg_records({1, 2}));
  auto other = ws.add("R0202", ecg_records({1, 2}));
  // The length 2 is given explicitly so that the NUL and the x after it both enter the string.
  // Without it the text would end at the NUL, nothing would be appended, and the case would test
  // the valid folder.
  const std::string nul_dir = ws.filter_dir() + std::string("\0x", 2);
  const Case cases[] = {
      {"runner error unchanged", "mode exit\ncode 1\n", 1, -1, "", "",
       "Filter executable failed with exit code: Some(1)"},
      {"result too short", "mode short_out\n", 1, -1, "", "", "Filter output does not contain enough data"},
      {"idx past the list", "", 1, 2, "", "", "Could not locate record"},
      {"negative idx other than -1", "", 1, -2, "", "", "Could not locate record"},
      {"no record with the ID", "", 99, -1, "", "", "Could not locate record"},
      {"filter folder holding a NUL", "", 1, -1, nul_dir, "", "Error creating filter path"},
      {"another recording's record file", "", 1, -1, "", other.record,
       "Record file does not match the loaded recording: " + other.record},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, since the control text of the case before is still in the shared
    // filter folder. The state is loaded afresh for the same reason.
    ws.control(c.control);
    state::AppState state;
    ws.load(state, rec);
    const std::string state_before = encoded(state.ecg.list);
    const std::string file_before = fixtures::file_bytes(rec.record);
    const std::string other_before = fixtures::file_bytes(other.record);
    RecordingAppHandle app(kFakeProgram, ws.filter_dir());
    auto answer = commands::process_record_command(
        state, app, c.id, ws.filter(), c.filter_dir.empty() ? ws.filter_dir() : c.filter_dir,
        c.protobuf.empty() ? ws.protobuf_path(rec) : c.protobuf, c.idx);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(encoded(state.ecg.list), state_before);
    EXPECT_EQ(fixtures::file_bytes(rec.record), file_before);
    EXPECT_EQ(fixtures::file_bytes(other.record), other_before);
    EXPECT_TRUE(app.events().empty());
  }
}

// The order in the command is run, store in the state, then write. When the last step fails the
// answer is an error, but the list in memory already holds the result and the raised count, so
// memory and disk differ from then on.
TEST(ProcessRecordCommand, AFailedWriteKeepsTheResultInTheState) {
  Workspace ws;
  ws.control("");
  auto rec = ws.add("R0101", ecg_records({1, 2}));
  state::AppState state;
  ws.load(state, rec);
  // The record file's place is taken by a folder after loading.
  fs::remove(rec.record);
  // A folder that is not empty can neither be opened for writing as a file nor be removed by a
  // plain remove, so the write has to fail. This does not depend on file permissions, which would
  // not stop a test run as root.
  fs::create_directory(rec.record);
  std::ofstream(rec.record + "/inside") << "x";
  RecordingAppHandle app(kFakeProgram, ws.filter_dir());
  auto answer = commands::process_record_command(state, app, 1, ws.filter(), ws.filter_dir(), rec.record, -1);
  ASSERT_FALSE(answer.ok());
  // rfind with start position 0 can match at the beginning only, so this tests for a prefix. The
  // rest of the message depends on the system and is printed if the check fails.
  EXPECT_EQ(answer.error().rfind("Failed to create .protobuf file: ", 0), 0u) << answer.error();
  EXPECT_EQ(state.ecg.list.Records[0].Filter_ID, 48);
  EXPECT_EQ(state.ecg.list.PcAnnotated, 1);
}

// ---------------------------------------------------------------------------
// process_folder

// An app handle that also runs a step of the test when an event arrives.
class HookedAppHandle : public RecordingAppHandle {
 public:
  using RecordingAppHandle::RecordingAppHandle;
  std::function<void(std::string_view)> on_event;
  // The event is recorded first and the hook runs afterwards, still inside emit, so the command
  // waits until the hook returns. This lets a test change files at an exact point of a run. The
  // payload has been moved away by then, which is why the hook is given the name alone.
  void emit(std::string_view event, std::string payload_json) override {
    RecordingAppHandle::emit(event, std::move(payload_json));
    if (on_event) on_event(event);
  }
};

// Covers the two ways a recording enters the folder run: one with a record file from an earlier
// load and one whose record file is created from the HAT file during the first pass. The real
// program is used, so the results can be compared with reference runs.
TEST(ProcessFolder, TwoRecordingsOneWithoutRecordFileEndToEnd) {
  Workspace ws;
  // A: 3 records, loaded once, so its record file exists. B: 12 records in
  // its HAT file, no DAT file and no record file yet; its ID 6 has a length
  // the program rejects.
  auto a = ws.add("A0101", ecg_records({3, 1, 2}));
  std::vector<int> lengths(12, 0);
  // Index 5 is the record with ID 6; the zeros elsewhere stand for the normal length.
  lengths[5] = 1000;
  auto b = ws.add("B0101", ecg_records({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, lengths), /*with_dat=*/false);
  {
    // The loader's state ends with this block. What remains for the command is the record file on
    // disk, which is what process_folder works from; it is given no application state.
    state::AppState loader;
    ws.load(loader, a);
  }
  ASSERT_TRUE(fs::exists(a.record));
  ASSERT_FALSE(fs::exists(b.record));
  const record::RecordList a_before = fixtures::read_record_file(a.record);
  state::AppState untouched;

  const auto hat_files = fixtures::page_hat_files(ws.src());
  ASSERT_EQ(hat_files.size(), 2u);
  RecordingAppHandle app(kRealProgram, ws.filter_dir());
  auto answer = commands::process_folder(app, hat_files, ws.work(), ws.filter(), ws.filter_dir());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "success");

  const auto events = app.events();
  ASSERT_FALSE(events.empty());
  // The total is announced before any progress and counts both recordings, 3 + 12 = 15. It
  // includes the record that will be rejected, since the total is known before the runs start.
  EXPECT_EQ(events.front(), (RecordingAppHandle::Event{"num_of_records_in_folder", "15"}));
  std::vector<std::string> progress;
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "process_folder_progress");
    EXPECT_TRUE(nlohmann::json::parse(events[i].payload_json).is_number_integer());
    progress.push_back(events[i].payload_json);
  }
  std::vector<std::string> counted;
  // The numbers run from 1 to 14 without a gap, because this progress counts successful runs over
  // the whole folder: 15 announced less 1 rejected. process_file differs here, reporting positions
  // and so leaving a gap. The last number can therefore stay below the announced total.
  for (int i = 1; i <= 14; ++i) counted.push_back(std::to_string(i));
  EXPECT_EQ(progress, counted);

  // Each file rewritten in its own order (no sort), every record processed
  // but the rejected one, which keeps its values.
  const auto a_after = fixtures::read_record_file(a.record);
  EXPECT_EQ(fixtures::ids_of(a_after), fixtures::ids_of(a_before));
  EXPECT_EQ(a_after.PcAnnotated, 3);
  for (std::size_t i = 0; i < a_after.Records.size(); ++i) {
    EXPECT_EQ(pc_values(a_after.Records[i]), pc_values(expected_run(ws, a_before.Records[i])));
  }
  const auto b_after = fixtures::read_record_file(b.record);
  EXPECT_EQ(b_after.Records.size(), 12u);
  EXPECT_EQ(b_after.PcAnnotated, 11);
  for (const auto& r : b_after.Records) {
    SCOPED_TRACE("B record " + std::to_string(r.ID));
    if (r.ID == 6) {
      expect_unprocessed(r);
    } else {
      EXPECT_EQ(r.Filter_ID, 48);
      EXPECT_EQ(r.Highpass.size(), 600u);
      EXPECT_EQ(r.QI_logger, -1) << "no DAT file: the logger's values stay empty";
    }
  }
  EXPECT_TRUE(untouched.ecg.list.Records.empty());
}

// With no files there is no failed run either, so the command succeeds. The total is still sent,
// which gives the page its event even for an empty folder.
TEST(ProcessFolder, EmptyListAnnouncesZeroAndSucceeds) {
  Workspace ws;
  RecordingAppHandle app(kFakeProgram, ws.filter_dir());
  auto answer = commands::process_folder(app, {}, ws.work(), ws.filter(), ws.filter_dir());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "success");
  EXPECT_EQ(app.events(), (std::vector<RecordingAppHandle::Event>{{"num_of_records_in_folder", "0"}}));
}

// The total 2 + 3 = 5 is sent although no record succeeds, and no progress follows it. The IDs 4,
// 3, 5 keep the order of the HAT file, which shows that neither the creation in the first pass nor
// the writing in the second sorts the records.
TEST(ProcessFolder, WhenEveryRunFailsFilesStayAsTheyWereAndTheFirstErrorIsAnswered) {
  Workspace ws;
  ws.control("mode exit\ncode 3\n");
  auto a = ws.add("A0101", ecg_records({2, 1}));
  auto b = ws.add("B0101", ecg_records({4, 3, 5}));
  RecordingAppHandle app(kFakeProgram, ws.filter_dir());
  auto answer = commands::process_folder(app, {a.hat, b.hat}, ws.work(), ws.filter(), ws.filter_dir());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Filter executable failed with exit code: Some(3)");
  EXPECT_EQ(app.events(), (std::vector<RecordingAppHandle::Event>{{"num_of_records_in_folder", "5"}}));
  // Created in the first pass, written back unchanged in the second.
  for (const auto* rec : {&a, &b}) {
    const auto list = fixtures::read_record_file(rec->record);
    EXPECT_EQ(list.PcAnnotated, 0);
    for (const auto& r : list.Records) expect_unprocessed(r);
  }
  EXPECT_EQ(fixtures::ids_of(fixtures::read_record_file(b.record)), (std::vector<std::int32_t>{4, 3, 5}));
}

// The sample of line `line` (counted from 1, header lines included) made a
// word, as a damaged copy of a recording holds.
void spoil_sample(const std::string& hat, std::size_t line) {
  // Replaces what follows the last tab on the chosen line with x, so a line ending in a tab and
  // 345 ends in a tab and x. A line without a tab would become x as a whole, since npos + 1 is 0.
  // The input is closed before the same path is opened for writing, which empties it.
  std::ifstream in(hat);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  in.close();
  // The ASSERT macros leave this helper alone and not the test that called it; the failure is
  // recorded and the caller goes on with an unspoiled file.
  ASSERT_GT(lines.size(), line);
  std::string& spoilt = lines[line - 1];
  // Lines beginning with # are header lines; spoiling one of those would test another error than a
  // bad sample value.
  ASSERT_NE(spoilt.front(), '#');
  spoilt = spoilt.substr(0, spoilt.rfind('\t') + 1) + "x";
  std::ofstream out(hat, std::ios::trunc);
  for (const auto& l : lines) out << l << '\n';
}

// The first pass reads or creates the record files of all recordings before the total is sent. A
// failure there ends the command, so the page sees an error and no event at all. The good
// recording in front shows what is left behind: its record file, with nothing processed in it.
TEST(ProcessFolder, FirstPassFailuresEndTheCommandBeforeAnyEvent) {
  struct Case {
    const char* name;
    // `setup` and `expected` are functions because the paths they need exist only once the case
    // has its own workspace. `expected` gives the beginning of the message, so a case may leave
    // out the part that depends on the system.
    std::function<std::vector<std::string>(Workspace&)> setup;
    std::function<std::string(Workspace&)> expected;
  };
  const Case cases[] = {
      {"an existing record file that cannot be read",
       [](Workspace& ws) {
         auto a = ws.add("A0101", ecg_records({1}));
         // A folder at the record file's path exists but cannot be read as a file, so the command
         // must report it instead of treating the record file as absent and creating it.
         fs::create_directory(a.record);
         return std::vector<std::string>{a.hat};
       },
       [](Workspace&) { return std::string("Error reading protobuf: "); }},
      {"a HAT file that cannot be read",
       [](Workspace& ws) { return std::vector<std::string>{ws.src() + "/missing.HAT"}; },
       [](Workspace&) {
         return std::string(
             "Error reading .HAT file: Failed to read HAT file header: Failed to open file: No such file or "
             "directory");
       }},
      {"a damaged HAT file, the reader's line after the prefix",
       [](Workspace& ws) {
         auto a = ws.add("A0101", ecg_records({1, 2}), false);
         spoil_sample(a.hat, 110);
         return std::vector<std::string>{a.hat};
       },
       [](Workspace&) { return std::string("Error reading .HAT file: Invalid sample value in line 110"); }},
      {"a file named HAT that holds no recording, as a file that does not open",
       [](Workspace& ws) {
         std::ofstream(ws.src() + "/notes.HAT") << "not a recording\n";
         return std::vector<std::string>{ws.src() + "/notes.HAT"};
       },
       [](Workspace&) {
         return std::string(
             "Error reading .HAT file: Failed to read HAT file header: Failed to open file: not a HAT file: "
             "it "
             "does not begin with a recorder header");
       }},
      {"a DAT file that exists and cannot be read",
       [](Workspace& ws) {
         auto a = ws.add("A0101", ecg_records({1}), false);
         // The same device for the DAT file: a missing DAT file is accepted, one that exists and
         // cannot be read is an error.
         fs::create_directory(a.dat);
         return std::vector<std::string>{a.hat};
       },
       [](Workspace&) { return std::string("Error reading DAT file: "); }},
      {"a recorder text without two digit groups",
       [](Workspace& ws) {
         fixtures::EcgRecordingSpec plan;
         plan.name = "A0101";
         plan.records = ecg_records({1});
         plan.hat_header = fixtures::hat_header_lines("NoDigits", "600");
         return std::vector<std::string>{fixtures::write_ecg_recording(ws.dir(), plan).hat};
       },
       [](Workspace& ws) {
         return "Error creating protobuf for " + ws.src() +
                "/A0101.HAT: Error parsing logger info: Invalid seq_logger_id format - need at least 2 digit "
                "groups";
       }},
      {"a HAT file name holding a NUL",
       [](Workspace& ws) { return std::vector<std::string>{ws.src() + std::string("/x\0.HAT", 7)}; },
       [](Workspace&) { return std::string("Error reading .HAT file: path contains a NUL character"); }},
      {"a HAT folder holding a NUL where the record file of its name exists",
       [](Workspace& ws) {
         // Loading leaves a record file for A0101 in the working folder. The path handed over then
         // ends in the same file name but has a NUL in its folder part, so the lookup by name
         // would succeed. The path must still be refused and the existing file must not hide the
         // problem.
         auto a = ws.add("A0101", ecg_records({1}));
         state::AppState state;
         ws.load(state, a);
         return std::vector<std::string>{ws.src() + std::string("\0/A0101.HAT", 11)};
       },
       [](Workspace&) { return std::string("Error reading .HAT file: path contains a NUL character"); }},
      {"a HAT folder holding a NUL",
       [](Workspace& ws) { return std::vector<std::string>{ws.src() + std::string("\0/x.HAT", 7)}; },
       [](Workspace&) { return std::string("Error reading .HAT file: path contains a NUL character"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.control("");
    // A good recording first: its record file is created and stays.
    auto good = ws.add("G0101", ecg_records({1, 2}));
    std::vector<std::string> hats = {good.hat};
    for (auto& h : c.setup(ws)) hats.push_back(h);
    RecordingAppHandle app(kFakeProgram, ws.filter_dir());
    auto answer = commands::process_folder(app, hats, ws.work(), ws.filter(), ws.filter_dir());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().rfind(c.expected(ws), 0), 0u) << answer.error();
    EXPECT_TRUE(app.events().empty());
    ASSERT_TRUE(fs::exists(good.record));
    for (const auto& r : fixtures::read_record_file(good.record).Records) expect_unprocessed(r);
  }
}

// The second pass opens the record files again, so a file that was fine in the first pass can have
// become unreadable. That recording is passed over and the run goes on, whereas the same problem
// in the first pass ends the command.
TEST(ProcessFolder, ARecordFileUnreadableInTheSecondPassIsSkipped) {
  Workspace ws;
  ws.control("");
  auto a = ws.add("A0101", ecg_records({1, 2}));
  auto b = ws.add("B0101", ecg_records({3}));
  HookedAppHandle app(kFakeProgram, ws.filter_dir());
  // Between the passes (the total is announced then), A's file is spoiled.
  app.on_event = [&](std::string_view event) {
    // The stream is a temporary and is closed at the end of the statement, so the spoiled bytes
    // are on disk before emit returns and the second pass begins.
    if (event == "num_of_records_in_folder") std::ofstream(a.record, std::ios::trunc) << "\xff\xff\xff";
  };
  auto answer = commands::process_folder(app, {a.hat, b.hat}, ws.work(), ws.filter(), ws.filter_dir());
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The single progress value is 1 for the record of B. The two records of A add nothing to the
  // count, and A's file keeps the spoiled bytes instead of being written over.
  EXPECT_EQ(app.payloads("process_folder_progress"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(fixtures::file_bytes(a.record), "\xff\xff\xff");
  EXPECT_EQ(fixtures::read_record_file(b.record).Records[0].Filter_ID, 48);
}

// The folder check comes after the first pass here, so its effects remain: the record file has
// been created and the total of 1 has been sent. An error from process_folder may thus follow an
// event.
TEST(ProcessFolder, AFilterFolderHoldingANulIsRefusedAfterTheFirstPass) {
  Workspace ws;
  auto a = ws.add("A0101", ecg_records({1}));
  RecordingAppHandle app(kFakeProgram, ws.filter_dir());
  auto answer =
      commands::process_folder(app, {a.hat}, ws.work(), ws.filter(), ws.filter_dir() + std::string("\0x", 2));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Error creating filter path");
  EXPECT_EQ(app.events(), (std::vector<RecordingAppHandle::Event>{{"num_of_records_in_folder", "1"}}));
  EXPECT_TRUE(fs::exists(a.record));
}

// Each processing command accepts the data folder's filter folder alone as
// filterDir. Any other folder is refused before a run, and the files a run
// writes or removes there (the record's samples, the stage files, the
// program's side file) stay exactly as they were.
TEST(Processing, AFilterFolderOtherThanTheDataFoldersOwnIsRefusedAndLeftAlone) {
  // One way of naming a wrong folder. The cases include ones that would pass a weaker check: a
  // folder inside the right one shares its path prefix, and the link shares its name.
  struct Place {
    const char* name;
    // The folder handed as filterDir, made by the test below `root` (the
    // workspace's data folder is `root` itself).
    std::function<fs::path(const fs::path& root, const fs::path& filter_folder)> make;
    // What the handle answers as its filter folder; empty for none.
    bool known = true;
    std::string cause;
  };
  const std::string not_filter_folder(commands::kNotFilterFolder);
  const Place places[] = {
      {"a folder of the user's",
       [](const fs::path& root, const fs::path&) {
         fs::create_directories(root / "Documents" / "project");
         return root / "Documents" / "project";
       },
       true, not_filter_folder},
      {"the data folder itself", [](const fs::path& root, const fs::path&) { return root; }, true,
       not_filter_folder},
      {"a folder inside the filter folder",
       [](const fs::path&, const fs::path& filter_folder) {
         fs::create_directories(filter_folder / "inner");
         return filter_folder / "inner";
       },
       true, not_filter_folder},
      {"a link to a folder of the user's, named filter_files",
       [](const fs::path& root, const fs::path&) {
         fs::create_directories(root / "Documents" / "project");
         fs::create_directories(root / "elsewhere");
         // The link carries the expected name but leads to the user's folder, so comparing the
         // last part of the path would not be enough to tell them apart.
         fs::create_directory_symlink(root / "Documents" / "project", root / "elsewhere" / "filter_files");
         return root / "elsewhere" / "filter_files";
       },
       true, not_filter_folder},
      {"the filter folder when no data folder is known",
       [](const fs::path&, const fs::path& filter_folder) { return filter_folder; }, false,
       std::string(commands::kNoFilterFolder)},
  };
  using Command =
      std::function<base::Result<std::string>(state::AppState&, RecordingAppHandle&, const Workspace&,
                                              const fixtures::EcgRecording&, const std::string&)>;
  const std::pair<const char*, Command> commands_run[] = {
      {"process_record_command",
       [](state::AppState& state, RecordingAppHandle& app, const Workspace& ws,
          const fixtures::EcgRecording& rec, const std::string& dir) -> base::Result<std::string> {
         auto answer =
             commands::process_record_command(state, app, 1, ws.filter(), dir, ws.protobuf_path(rec), -1);
         // The commands answer with different types, so the wrappers reduce them to a common one.
         // Errors are passed on unchanged, and the text "ran" merely stands for a success.
         if (!answer) return base::fail(answer.error());
         return std::string("ran");
       }},
      {"process_file",
       [](state::AppState& state, RecordingAppHandle& app, const Workspace& ws,
          const fixtures::EcgRecording& rec, const std::string& dir) -> base::Result<std::string> {
         auto answer = commands::process_file(state, app, 2, ws.filter(), dir, ws.protobuf_path(rec));
         if (!answer) return base::fail(answer.error());
         return std::string("ran");
       }},
      {"process_folder",
       [](state::AppState&, RecordingAppHandle& app, const Workspace& ws, const fixtures::EcgRecording& rec,
          const std::string& dir) {
         return commands::process_folder(app, {rec.hat}, ws.work(), ws.filter(), dir);
       }},
  };
  // What a run would write or remove in the folder it is given.
  const char* const kRunFiles[] = {"thresholdmethod.info", "input.ecg",     "input.out",
                                   "input.highpass",       "input.lowpass", "filter.jvx.filters.v1"};
  // Three commands times five places make 15 combinations, each with a workspace of its own so
  // that files left by one cannot affect the next.
  for (const auto& [command_name, run] : commands_run) {
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(command_name) + " with " + place.name);
      Workspace ws;
      ws.control("");
      auto rec = ws.add("R0101", ecg_records({1, 2}));
      state::AppState state;
      ws.load(state, rec);
      const fs::path root = ws.dir().root();
      const fs::path dir = place.make(root, ws.filter_dir());
      // Resolves links, so the files are placed and compared in the folder that a run would really
      // reach.
      const fs::path real = fs::canonical(dir);
      // Fills in the names that are missing and leaves existing files alone. In the last place the
      // folder is the real filter folder, which already holds the constants file.
      for (const char* name : kRunFiles)
        if (!fs::exists(real / name)) std::ofstream(real / name) << "the user's " << name;
      std::vector<std::pair<std::string, std::string>> before;
      // Takes names and contents of the regular files directly in the folder, not in subfolders. A
      // file that is added, removed or altered makes the two sorted lists differ.
      for (const auto& e : fs::directory_iterator(real))
        if (e.is_regular_file())
          before.emplace_back(e.path().filename().string(), fixtures::file_bytes(e.path().string()));
      std::sort(before.begin(), before.end());
      const std::string record_before = fixtures::file_bytes(rec.record);

      // An empty path makes the handle answer that it knows no filter folder. The commands then
      // refuse even the right folder, with a cause of its own.
      RecordingAppHandle app(kFakeProgram, place.known ? fs::path(ws.filter_dir()) : fs::path());
      auto answer = run(state, app, ws, rec, dir.string());
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), "Error creating filter path: " + place.cause);
      std::vector<std::pair<std::string, std::string>> after;
      for (const auto& e : fs::directory_iterator(real))
        if (e.is_regular_file())
          after.emplace_back(e.path().filename().string(), fixtures::file_bytes(e.path().string()));
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before);
      EXPECT_EQ(fixtures::file_bytes(rec.record), record_before) << "no record ran";
      // The check is limited to progress events, since process_folder may already have announced
      // its total when it refuses the folder.
      EXPECT_TRUE(app.payloads("filter_progress").empty());
      EXPECT_TRUE(app.payloads("process_folder_progress").empty());
    }
  }
}

// ---------------------------------------------------------------------------
// Two commands at once

TEST(Processing, AFolderRunBesideAFileRunNeverMixesRecords) {
  // process_folder takes no state lock, so nothing but the runner's own lock
  // keeps its runs off the shared file names of a file run.
  Workspace ws;
  ws.control("");
  std::vector<std::int32_t> ids;
  for (std::int32_t i = 1; i <= 10; ++i) ids.push_back(i);
  auto records_a = ecg_records(ids);
  auto records_b = ecg_records(ids);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The first samples are 100 to 109 in A and 700 to 709 in B, so no value occurs twice across
    // the recordings. All lie below 1024 and survive the fake's ten-bit mask, so the reported
    // heart rate equals the sample: record 3 must give 102 in A and 702 in B.
    records_a[i].samples[0] = static_cast<std::int32_t>(100 + i);
    records_b[i].samples[0] = static_cast<std::int32_t>(700 + i);
  }
  auto a = ws.add("A0101", records_a);
  auto b = ws.add("B0101", records_b);
  state::AppState state;
  ws.load(state, a);
  // Two handles keep the events of the runs apart, while both point at the same filter folder,
  // which is what makes the runs compete for the same files.
  RecordingAppHandle app_file(kFakeProgram, ws.filter_dir()), app_folder(kFakeProgram, ws.filter_dir());
  // Placeholders that each thread overwrites with its own answer. They are read after both joins,
  // so no lock is needed for them.
  base::Result<base::json::Encoded> file_answer = base::fail("not run");
  base::Result<std::string> folder_answer = base::fail("not run");
  std::thread file_run([&] {
    file_answer =
        commands::process_file(state, app_file, 10, ws.filter(), ws.filter_dir(), ws.protobuf_path(a));
  });
  std::thread folder_run([&] {
    folder_answer = commands::process_folder(app_folder, {b.hat}, ws.work(), ws.filter(), ws.filter_dir());
  });
  // Both threads are joined before the first ASSERT. An ASSERT that fails returns from the test,
  // and destroying a thread that is still joinable would end the whole program.
  file_run.join();
  folder_run.join();
  ASSERT_TRUE(file_answer.ok()) << file_answer.error();
  ASSERT_TRUE(folder_answer.ok()) << folder_answer.error();
  auto each_record_has_its_own_result = [](const record::RecordList& list) {
    for (const auto& r : list.Records) {
      // Had one run read the other's input or output, the stored heart rate or first highpass
      // value would belong to a foreign sample. The emptiness check must come before front(),
      // which is undefined on an empty vector.
      EXPECT_EQ(r.BPM_pc, r.ECG[0]) << "record " << r.ID;
      ASSERT_FALSE(r.Highpass.empty());
      EXPECT_EQ(r.Highpass.front(), r.ECG[0]) << "record " << r.ID;
    }
  };
  each_record_has_its_own_result(state.ecg.list);
  each_record_has_its_own_result(fixtures::read_record_file(b.record));
  EXPECT_EQ(app_file.events().size(), 10u);
  // Ten progress events plus the announced total make 11; the file run sends no total and stays at
  // 10.
  EXPECT_EQ(app_folder.events().size(), 11u);
}

// A save from another window (another program on the same recording)
// while a run is under way is kept: the run's final write finds the record
// file changed and writes nothing.
TEST(Processing, ASaveFromAnotherWindowDuringARunIsKept) {
  const auto save_from_other_window = [](const fixtures::EcgRecording& rec, const std::string& protobuf) {
    // A separate AppState stands in for the other program. It loads the recording itself, so its
    // save is accepted, while the state under test is not told and still expects the file as it
    // last saw it.
    state::AppState other;
    if (!commands::get_ecg_from_file(other, rec.hat, rec.work)) throw std::runtime_error("other load failed");
    commands::SaveData data;
    data.peaks = {42, 99};
    data.comment = "saved in the other window";
    auto saved = commands::save_record(other, protobuf, 2, data);
    if (!saved) throw std::runtime_error("other save failed: " + saved.error());
  };
  const auto holds_other_save = [](const std::string& record_file) {
    const record::RecordList list = fixtures::read_record_file(record_file);
    const record::Record* r = by_id(list, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->R_locations_human, (std::vector<std::int32_t>{42, 99}));
    EXPECT_EQ(r->Comment, "saved in the other window");
    // Checking that no record carries a filter ID shows that the run's list was not merged in or
    // written over the save, even in part.
    for (const auto& each : list.Records) EXPECT_EQ(each.Filter_ID, 0) << "no run result landed";
  };
  // The run's answer names the changed file, and the file holds the other
  // window's save and no run result.
  const auto refused_keeping_other_save = [&](const auto& answer, const std::string& named,
                                              const std::string& record_file) {
    // `answer` is generic because the commands answer with different result types. The path in the
    // message is passed separately from the file to read, since a command names the file in the
    // form in which it got or built the path.
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), std::string(record_file::kRecordFileChanged) + named);
    holds_other_save(record_file);
  };

  {
    SCOPED_TRACE("process_file: the save comes after the first record's run");
    Workspace ws;
    auto rec = ws.add("R0101", ecg_records({1, 2, 3}));
    state::AppState state;
    const std::int64_t count = ws.load(state, rec);
    HookedAppHandle app(kRealProgram, ws.filter_dir());
    bool saved = false;
    app.on_event = [&](std::string_view) {
      // The flag limits the save to the first event. The remaining records still run, so the
      // change is found at the final write and not between records, and all three progress events
      // arrive.
      if (!saved) save_from_other_window(rec, ws.protobuf_path(rec));
      saved = true;
    };
    auto answer =
        commands::process_file(state, app, count, ws.filter(), ws.filter_dir(), ws.protobuf_path(rec));
    EXPECT_EQ(app.events().size(), 3u) << "every record ran";
    refused_keeping_other_save(answer, ws.protobuf_path(rec), rec.record);
  }
  {
    SCOPED_TRACE("process_record_command: the save comes before the run");
    Workspace ws;
    auto rec = ws.add("R0101", ecg_records({1, 2, 3}));
    state::AppState state;
    ws.load(state, rec);
    save_from_other_window(rec, ws.protobuf_path(rec));
    RecordingAppHandle app(kRealProgram, ws.filter_dir());
    auto answer = commands::process_record_command(state, app, 1, ws.filter(), ws.filter_dir(),
                                                   ws.protobuf_path(rec), -1);
    refused_keeping_other_save(answer, ws.protobuf_path(rec), rec.record);
  }
  {
    SCOPED_TRACE("process_folder: the save comes during the recording's runs");
    Workspace ws;
    auto rec = ws.add("R0101", ecg_records({1, 2, 3}));
    {
      state::AppState loader;
      ws.load(loader, rec);
    }
    HookedAppHandle app(kRealProgram, ws.filter_dir());
    bool saved = false;
    app.on_event = [&](std::string_view event) {
      // The total's event is let pass because the second pass has not read the record file by
      // then. A save made at that moment would simply be read in, and no change would be found.
      // Waiting for the first progress puts the save between that reading and the final write.
      if (event != "process_folder_progress" || saved) return;
      save_from_other_window(rec, ws.protobuf_path(rec));
      saved = true;
    };
    auto answer = commands::process_folder(app, fixtures::page_hat_files(ws.src()), ws.work(), ws.filter(),
                                           ws.filter_dir());
    refused_keeping_other_save(answer, rec.record, rec.record);
  }
  {
    SCOPED_TRACE("our own writes in between never count as a change");
    Workspace ws;
    auto rec = ws.add("R0101", ecg_records({1, 2, 3}));
    state::AppState state;
    const std::int64_t count = ws.load(state, rec);
    RecordingAppHandle app(kRealProgram, ws.filter_dir());
    commands::SaveData data;
    data.peaks = {7};
    // Four writes follow one another through the same state: a save, a single record, the whole
    // file and a save again. Each must update what the state remembers of the file, or the next
    // one would take our own write for a foreign change and be refused.
    ASSERT_TRUE(commands::save_record(state, ws.protobuf_path(rec), 3, data).ok());
    ASSERT_TRUE(commands::process_record_command(state, app, 1, ws.filter(), ws.filter_dir(),
                                                 ws.protobuf_path(rec), -1)
                    .ok());
    ASSERT_TRUE(
        commands::process_file(state, app, count, ws.filter(), ws.filter_dir(), ws.protobuf_path(rec)).ok());
    ASSERT_TRUE(commands::save_record(state, ws.protobuf_path(rec), 2, data).ok());
    EXPECT_EQ(encoded(fixtures::read_record_file(rec.record)), encoded(state.ecg.list));
  }
}

// A record file another program changed before the call is refused before
// any record runs, not after the whole run: the text names the file (the
// page then reads the recording again), nothing runs, no event is sent, and
// neither the list in memory nor the file changes. A
// load afterwards reads what the other program wrote, and processing goes
// ahead from there.
TEST(Processing, ARecordFileChangedBeforeTheCallIsRefusedBeforeAnyRun) {
  using Command = std::function<base::Result<base::json::Encoded>(state::AppState&, RecordingAppHandle&,
                                                                  const Workspace&, const std::string&)>;
  struct Case {
    const char* name;
    Command command;
  };
  const Case cases[] = {
      {"process_file",
       [](state::AppState& state, RecordingAppHandle& app, const Workspace& ws, const std::string& protobuf) {
         return commands::process_file(state, app, 3, ws.filter(), ws.filter_dir(), protobuf);
       }},
      {"process_record_command by ID",
       [](state::AppState& state, RecordingAppHandle& app, const Workspace& ws, const std::string& protobuf) {
         return commands::process_record_command(state, app, 2, ws.filter(), ws.filter_dir(), protobuf, -1);
       }},
      {"process_record_command by position",
       [](state::AppState& state, RecordingAppHandle& app, const Workspace& ws, const std::string& protobuf) {
         // ID 0 matches none of the records 1, 2 and 3, so this case works through the position
         // alone.
         return commands::process_record_command(state, app, 0, ws.filter(), ws.filter_dir(), protobuf, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.control("");
    // This file shows whether the fake was started in this folder. Its absence proves that the
    // refusal came before any run, and its presence after the second call proves that the check
    // itself can detect one.
    const fs::path runs = fs::path(ws.filter_dir()) / "input.runs";
    auto rec = ws.add("R0101", ecg_records({3, 1, 2}));
    state::AppState state;
    ws.load(state, rec);
    const std::string protobuf = ws.protobuf_path(rec);
    // Another window saves record 2.
    {
      state::AppState other;
      ws.load(other, rec);
      commands::SaveData data;
      data.peaks = {42, 99};
      data.comment = "saved in the other window";
      ASSERT_TRUE(commands::save_record(other, protobuf, 2, data).ok());
    }
    const std::string bytes = fixtures::file_bytes(rec.record);
    const record::RecordList before = record::RecordList(state.ecg.list);

    RecordingAppHandle app(kFakeProgram, ws.filter_dir());
    auto answer = c.command(state, app, ws, protobuf);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), std::string(record_file::kRecordFileChanged) + protobuf);
    EXPECT_FALSE(fs::exists(runs)) << "a record ran";
    EXPECT_TRUE(app.events().empty());
    // Compares with the copy taken before the call, so a sort or a partial result in memory would
    // be noticed even though the file was left alone.
    EXPECT_TRUE(record::equal(state.ecg.list, before));
    EXPECT_EQ(fixtures::file_bytes(rec.record), bytes);

    // Loaded again, the state holds the other window's save, and the same
    // command now runs and keeps it.
    ws.load(state, rec);
    // This pointer leads into the state's list, which the command below may reorder or change. It
    // is used before that call and not afterwards; the later check looks the record up again in
    // the list read from disk.
    const record::Record* saved = by_id(state.ecg.list, 2);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->Comment, "saved in the other window");
    EXPECT_EQ(saved->R_locations_human, (std::vector<std::int32_t>{42, 99}));
    // The same command with the same arguments now succeeds, so loading again is enough to recover
    // from the refusal.
    auto again = c.command(state, app, ws, protobuf);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(fs::exists(runs));
    const record::RecordList on_disk = fixtures::read_record_file(rec.record);
    EXPECT_EQ(by_id(on_disk, 2)->Comment, "saved in the other window");
    EXPECT_EQ(encoded(on_disk), encoded(state.ecg.list));
  }
}

}  // namespace
