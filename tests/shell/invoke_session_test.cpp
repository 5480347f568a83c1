// Whole sessions through jvx-invoke, as the page drives the application:
// load a recording, show and save a record, process the file with the real
// filter program, export; answers and files on disk are checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/ecg_fixtures.h"
#include "commands/ecg_signal.h"
#include "commands/page_fixtures.h"
#include "record/codec.h"
#include "record_file/record_file.h"
#include "recorder/act_fixtures.h"
#include "support/filter_json.h"

namespace {

namespace fs = std::filesystem;
using fixtures::filter_json;
using nlohmann::json;

// Drives the jvx-invoke program from outside: recordings are written into a TempDir, calls go in
// as one JSON object per line, and JSON lines come back, an "ok" or "err" answer for each call
// with event lines between them. run_session gives one process a whole list of calls and reads its
// output after it has ended, while Driver keeps a process open so that two of them can take turns.
// A loaded recording belongs to its process, so each session that works on one loads it first. The
// answers are then compared with the files on disk.
const fs::path kInvoke = fs::path(QV_BIN_DIR) / "jvx-invoke";

struct Session {
  // Stays -1 if the command was ended by a signal instead of exiting.
  int status = -1;
  std::vector<json> lines;  // every output line, answers and events
};

// Runs jvx-invoke with one call per line on its standard input; `env` is
// put in front of the command ("HOME='...' ").
Session run_session(const fixtures::TempDir& dir, const std::vector<json>& calls,
                    const std::string& env = {}) {
  // dump() without an indent writes no line breaks and escapes those inside strings, so even a
  // call with a comment of several lines takes exactly one line of input.
  std::string input;
  for (const auto& c : calls) input += c.dump() + "\n";
  const std::string in = dir.write("session.in", input);
  const std::string out = dir.path("session.out");
  // env is joined on directly and therefore has to end in a space. The paths stand in single
  // quotes and must not contain one themselves. The error stream is dropped, so only the program's
  // JSON lines reach the parser.
  const std::string command = env + "'" + kInvoke.string() + "' < '" + in + "' > '" + out + "' 2>/dev/null";
  Session s;
  const int raw = std::system(command.c_str());
  s.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream f(out);
  // json::parse throws on a line that is not JSON, so stray text on the program's standard output
  // ends the test.
  for (std::string line; std::getline(f, line);) s.lines.push_back(json::parse(line));
  return s;
}

// Leaves out the event lines and keeps the order, so that answer i belongs to call i. The tests
// compare the number of answers with the number of calls before they use an index.
std::vector<json> answers(const Session& s) {
  std::vector<json> out;
  for (const auto& l : s.lines) {
    if (!l.contains("event")) out.push_back(l);
  }
  return out;
}

// The argument lists at the call sites are braced pairs of a name and a value, which the JSON
// library turns into an object. Braces around a single value, as in {"hatFiles", {hat}}, make an
// array with one element.
json call(const std::string& cmd, json args) {
  return {{"cmd", cmd}, {"args", std::move(args)}};
}

// The filter folder of the data folder that jvx-invoke finds below
// `xdg_data_home`, with the page's filter-constants file in it: the one
// filterDir the processing commands accept.
std::string page_filter_dir(const fs::path& xdg_data_home, const commands::Filter& filter) {
  // The child looks for its data under this name below XDG_DATA_HOME, so a session that uses the
  // returned path has to be started with the same data home; a processing command refuses a
  // filterDir elsewhere.
  const fs::path data = xdg_data_home / "QV-JVX-Analyzer";
  fs::create_directories(data);
  return fixtures::write_filter_constants_file(data, filter);
}

std::string data_home_env(const fs::path& xdg_data_home) {
  // The space at the end separates the assignment from the command that run_session puts behind
  // it.
  return "XDG_DATA_HOME='" + xdg_data_home.string() + "' ";
}

// Each command's failures as the command driver answers them, in the words
// of the commands' own tables: a reader's or writer's text behind the
// command's prefix where the table gives one, the fixed text alone where it
// gives none. One session per table, as the page drives it: the calls run
// in order on one state.
TEST(InvokeSession, EachCommandsFailureTextsAsTheDriverAnswersThem) {
  fixtures::TempDir dir;
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1, 2});
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  // One plan serves three recordings, each written from the state the plan has at that moment. The
  // ordinary header is put back for R0303, so that its DAT file is the only thing wrong with that
  // recording.
  plan.name = "R0202";
  plan.hat_header = fixtures::hat_header_lines("TZB0042");  // one digit group
  const auto one_group = fixtures::write_ecg_recording(dir, plan);
  plan.name = "R0303";
  plan.hat_header = fixtures::hat_header_lines();
  plan.with_dat = false;
  const auto dat_folder = fixtures::write_ecg_recording(dir, plan);
  // A folder under the DAT file's name can be found but not read as a file, which gives "Is a
  // directory" and so a different cause from a path that does not exist.
  fs::create_directories(dat_folder.dat);  // a DAT file that exists and cannot be read
  // Only the R0101 recording meets this folder. The process_folder rows for R0202 and R0303 can
  // use "blocked" as their working folder too and still fail for their own reasons.
  fs::create_directories(dir.root() / "blocked" / "R0101.protobuf");  // a record file that is a folder
  const std::string act =
      dir.write("src/REC01.ACT", act_fixtures::header_text(act_fixtures::default_keys()) +
                                     act_fixtures::record_rows(1, 4) + act_fixtures::record_rows(2, 4, 4));
  const std::string act_no_point = dir.write(
      "src/REC02.ACT",
      act_fixtures::header_text(act_fixtures::without(act_fixtures::default_keys(), "Decimal point:")) +
          act_fixtures::record_rows(1, 4));
  const auto filter = fixtures::tzk_600_filter();
  const fs::path xdg = dir.root() / "xdg";
  const std::string filter_dir = page_filter_dir(xdg, filter);
  const std::string missing = dir.path("src/missing");
  const std::string nowhere = dir.path("nowhere");
  const std::string none = "No such file or directory";
  const std::string folder_read = "Is a directory";
  // Makes a process_folder call for one HAT file. The filter and its folder are the accepted ones,
  // so that a failure comes from the recording or the working folder.
  const auto folder_run = [&](const std::string& hat, const std::string& work) {
    return call("process_folder", {{"hatFiles", {hat}},
                                   {"workingDir", work},
                                   {"filter", filter_json(filter)},
                                   {"filterDir", filter_dir}});
  };
  // The two save commands take different fields: the ACT save has bpm_user and hz_user, the ECG
  // save has bpm, qi_user and the two HRV values.
  const json act_save = {{"peaks", {1}},     {"bpm_user", 60},         {"hz_user", 1},
                         {"comment", "new"}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};
  const json ecg_save = {{"bpm", 72},    {"qi_user", 1},     {"hrv_sdnn", 40},         {"hrv_rmssd", 30.5},
                         {"peaks", {5}}, {"comment", "new"}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};

  struct Row {
    const char* name;
    json call;
    std::string error;    // the answer's text; empty: the call succeeds
    // For a row whose cause is not spelled out in full; only the part up to the cause is compared
    // then.
    bool prefix = false;  // the answer begins with `error`
  };
  // The rows share one process, so their order matters. The record lookup, the save and the
  // exports follow the successful "load" because they work on its list; "ACT record with nothing
  // loaded" has to stand before "ACT load", since it relies on there being no ACT list yet. A new
  // row belongs where the state it needs has been reached.
  const Row rows[] = {
      {"ids of a file that does not open", call("get_ids_from_hat", {{"filePath", missing + ".HAT"}}),
       "Failed to open file"},
      {"header of a file that does not open", call("get_header", {{"filePath", missing + ".HAT"}}),
       "Error reading hat file"},
      {"DAT data of a file that does not open", call("get_dat_data", {{"filePath", missing + ".DAT"}}),
       "Error reading dat file: " + none},
      {"raw DAT header of a file that does not open",
       call("get_dat_header_raw", {{"file", missing + ".DAT"}}), "Failed to open file: " + none},
      {"duration, a start in another notation",
       call("get_duration_of_record", {{"start", "17/03/2023 10:15:00"},
                                       {"end", "17.03.2023 10:16:30"},
                                       {"format", "dd.mm.yyyy HH:MM:SS"}}),
       "Failed to parse start time: input contains invalid characters"},
      {"duration, an end with trailing text",
       call("get_duration_of_record", {{"start", "17.03.2023 10:15:00"},
                                       {"end", "17.03.2023 10:16:30 x"},
                                       {"format", "dd.mm.yyyy HH:MM:SS"}}),
       "Failed to parse end time: trailing input"},
      {"duration, identical stamps",
       call("get_duration_of_record", {{"start", "17.03.2023 10:15:00"},
                                       {"end", "17.03.2023 10:15:00"},
                                       {"format", "dd.mm.yyyy HH:MM:SS"}}),
       "Timestamps are identical; frequency is undefined"},
      {"record file JSON of a file that does not open",
       call("get_ecg_protobuf", {{"filePath", missing + ".protobuf"}}), "Could not open file: " + none},
      {"load, the HAT file does not open",
       call("get_ecg_from_file", {{"hatFile", missing + ".HAT"}, {"workingDir", rec.work}}),
       "Error reading HAT file: Failed to read HAT file header: Failed to open file: " + none},
      {"load, the DAT file cannot be read",
       call("get_ecg_from_file", {{"hatFile", dat_folder.hat}, {"workingDir", rec.work}}),
       "Error reading DAT file: " + folder_read},
      {"load, the logger text holds one digit group",
       call("get_ecg_from_file", {{"hatFile", one_group.hat}, {"workingDir", rec.work}}),
       "Error creating protobuf for " + one_group.hat +
           ": Error parsing logger info: Invalid seq_logger_id format - need at least 2 digit groups"},
      {"load, the record file cannot be read",
       call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", dir.path("blocked")}}),
       "Error reading protobuf: Could not open file: " + folder_read},
      {"load", call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}}), ""},
      {"a record that is in neither the list nor the HAT file",
       call("get_record", {{"id", 99}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}),
       "Could not locate record"},
      {"save of a record that is not there",
       call("save_record", {{"protobufFile", rec.record}, {"recordId", 99}, {"saveData", ecg_save}}),
       "Could not locate record in protobuf"},
      {"EDF into a folder that does not exist",
       call("export_to_edf", {{"isDdMm", true},
                              {"dateSep", "."},
                              {"timeSep", ":"},
                              {"outputFilePath", nowhere + "/R0101.edf"}}),
       "Error writing to .edf file: Error creating .edf file: " + none},
      {"enhanced DAT of a DAT file that does not open",
       call("write_to_enhanced_dat",
            {{"userOrPc", "pc"}, {"datFile", missing + ".DAT"}, {"workingFolder", rec.work}}),
       "Error reading dat file: " + none},
      {"enhanced DAT into a folder that does not exist",
       call("write_to_enhanced_dat", {{"userOrPc", "pc"}, {"datFile", rec.dat}, {"workingFolder", nowhere}}),
       "Error creating enhanced DAT file: " + none},
      {"folder, a HAT file that does not open", folder_run(missing + ".HAT", rec.work),
       "Error reading .HAT file: Failed to read HAT file header: Failed to open file: " + none},
      {"folder, a DAT file that cannot be read", folder_run(dat_folder.hat, dir.path("blocked")),
       "Error reading DAT file: " + folder_read},
      {"folder, the logger text holds one digit group", folder_run(one_group.hat, dir.path("blocked")),
       "Error creating protobuf for " + one_group.hat +
           ": Error parsing logger info: Invalid seq_logger_id format - need at least 2 digit groups"},
      {"folder, a record file that cannot be read", folder_run(rec.hat, dir.path("blocked")),
       "Error reading protobuf: Could not open file: " + folder_read},
      {"ACT header of a file that does not open", call("get_act_header", {{"filePath", missing + ".ACT"}}),
       "Failed to read ACT file header: " + none},
      {"ACT ids of a file that does not open", call("get_ids_from_act", {{"filePath", missing + ".ACT"}}),
       "Failed to open file: " + none},
      {"ACT record with nothing loaded", call("get_act_record", {{"id", 1}, {"idx", -1}}),
       "Could not locate record"},
      {"ACT load, the ACT file does not open",
       call("get_act_from_file", {{"actFile", missing + ".ACT"}, {"workingDir", rec.work}}),
       "Failed to read ACT file: Failed to read ACT file: " + none},
      {"ACT load, a header without its decimal point",
       call("get_act_from_file", {{"actFile", act_no_point}, {"workingDir", rec.work}}),
       "Failed to read ACT file: Failed to read ACT file: ", true},
      {"ACT load", call("get_act_from_file", {{"actFile", act}, {"workingDir", rec.work}}), ""},
      {"ACT save of a record that is not there",
       call("save_act_record",
            {{"protobufFile", dir.path("work/REC01.protobuf")}, {"recordId", 99}, {"saveData", act_save}}),
       "Could not locate record in protobuf"},
      {"BPM table into a folder that does not exist",
       call("write_to_bpm_file",
            {{"filename", "REC01"}, {"workingDir", nowhere}, {"datetimeFormat", "dd.mm.yy HH:MM:SS"}}),
       "Error writing to BPM file: " + none},
  };
  std::vector<json> calls;
  for (const Row& r : rows) calls.push_back(r.call);
  Session s = run_session(dir, calls, data_home_env(xdg));
  // Failed commands are answered with "err" and do not change the exit code, so 0 is expected
  // although most of the rows fail.
  ASSERT_EQ(s.status, 0);
  const auto a = answers(s);
  ASSERT_EQ(a.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    if (rows[i].error.empty()) {
      EXPECT_TRUE(a[i].contains("ok")) << a[i].dump();
    } else if (rows[i].prefix) {
      EXPECT_TRUE(a[i].value("err", "").starts_with(rows[i].error)) << a[i].dump();
    } else {
      // The whole answer is compared, so a further member beside "err" would fail the row as well.
      EXPECT_EQ(a[i], (json{{"err", rows[i].error}}));
    }
  }

  // A record file its owner made read-only: the ECG save gives its text
  // alone, the ACT save the writer's text after it.
  fs::permissions(rec.record, fs::perms(0444));
  // Both record files were made by the loads of the first session, so their modes can be changed
  // only now. Mode 0444 still allows reading, which lets the loads of the next session succeed and
  // leaves the saves as the step that fails.
  fs::permissions(dir.path("work/REC01.protobuf"), fs::perms(0444));
  s = run_session(
      dir,
      {call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}}),
       call("save_record", {{"protobufFile", rec.record}, {"recordId", 1}, {"saveData", ecg_save}}),
       call("get_act_from_file", {{"actFile", act}, {"workingDir", rec.work}}),
       call("save_act_record",
            {{"protobufFile", dir.path("work/REC01.protobuf")}, {"recordId", 1}, {"saveData", act_save}})},
      data_home_env(xdg));
  // Answers 0 and 2 belong to the two loads; the saves are 1 and 3.
  const auto saves = answers(s);
  ASSERT_EQ(saves.size(), 4u);
  EXPECT_EQ(saves[1], (json{{"err", "Error writing data to protobuf file"}}));
  EXPECT_EQ(
      saves[3],
      (json{{"err",
             "Error writing data to protobuf file: Failed to create .protobuf file: Permission denied"}}));
}

TEST(InvokeSession, LoadShowSaveProcessExport) {
  fixtures::TempDir dir;
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::generated_records(3, 1);
  // Sorted, the ids become 10, 11, 12. Record 11 is the last in the file but stands at index 1 of
  // the loaded list, which the checks on the views rely on.
  const std::vector<int> ids = {12, 10, 11};  // out of order in the file
  for (std::size_t i = 0; i < plan.records.size(); ++i) {
    plan.records[i].id = ids[i];
    plan.records[i].samples =
        fixtures::synthetic_ecg(600, 600.0, 300.0 + 20.0 * static_cast<double>(i)).samples;
  }
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  const auto filter = fixtures::tzk_600_filter();
  const fs::path xdg = dir.root() / "xdg";
  const std::string filter_dir = page_filter_dir(xdg, filter);
  // The commands are given the path as the page forms it, while the checks on disk use rec.record.
  // Both have to lead to the same file, or the save would not show up there.
  const std::string protobuf = fixtures::page_protobuf_path(rec.work, rec.hat);
  // The export does not make the folder it writes into: a path in a folder that does not exist is
  // answered with an error, so "edf" has to be there beforehand.
  fs::create_directories(fs::path(rec.work) / "edf");

  const json save_data = {{"bpm", 72},
                          {"qi_user", 1},
                          {"hrv_sdnn", 40},
                          {"hrv_rmssd", 30.5},
                          {"peaks", {5, 99}},
                          {"comment", "ok"},
                          {"timeZoneLabel", "Europe/Vienna"},
                          {"timeZoneHours", 1}};
  // The order of the calls carries the test. The save comes before process_file, so the second
  // view can show that processing adds the computer's values and leaves the user's in place, and
  // the last reading of the record file sees both. The final two calls fail on purpose, one with
  // an unknown id and one with an unknown command.
  const Session s = run_session(
      dir,
      {
          call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}}),
          call("get_record", {{"id", 11}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}),
          call("save_record",
               {{"protobufFile", protobuf}, {"recordId", 11}, {"saveData", save_data}, {"hatFile", rec.hat}}),
          call("write_to_zev_hrv_cqi", {{"filename", "R0101"},
                                        {"workingDir", rec.work},
                                        {"userOrPc", "user"},
                                        {"datetimeFormat", "dd.mm.yy HH:MM:SS"},
                                        {"pcPointOffset", -14}}),
          call("process_file", {{"recordCount", 3},
                                {"filter", filter_json(filter)},
                                {"filterDir", filter_dir},
                                {"protobufPath", protobuf}}),
          call("get_record", {{"id", 11}, {"idx", 1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}),
          call("export_to_edf", {{"isDdMm", true},
                                 {"dateSep", "."},
                                 {"timeSep", ":"},
                                 {"outputFilePath", (fs::path(rec.work) / "edf" / "R0101.edf").string()}}),
          call("write_to_enhanced_dat",
               {{"userOrPc", "pc"}, {"datFile", rec.dat}, {"workingFolder", rec.work}}),
          call("get_ecg_protobuf", {{"filePath", rec.record}}),
          call("get_record", {{"id", 99}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}),
          call("no_such_command", json::object()),
      },
      data_home_env(xdg));
  ASSERT_EQ(s.status, 0);
  const auto a = answers(s);
  std::string transcript;
  // Each line is cut to 120 characters, because a view carries all 600 samples of its record and
  // would drown the message.
  for (const auto& l : s.lines) transcript += l.dump().substr(0, 120) + "\n";
  ASSERT_EQ(a.size(), 11u) << transcript;
  // Answers 0 to 8 have to be successes before their "ok" texts are parsed below; 9 and 10 are the
  // two intended failures.
  for (std::size_t i = 0; i < 9; ++i) ASSERT_TRUE(a[i].contains("ok")) << i << ": " << a[i].dump();

  // Loading answers the metadata as a JSON text; the records are sorted.
  const json meta = json::parse(a[0]["ok"].get<std::string>());
  // The "ok" member is a string that itself holds JSON, so the answer has been parsed twice by
  // now: once as an output line and once as this text.
  EXPECT_EQ(meta["numOfRecords"], 3);
  EXPECT_EQ(meta["frequency"], 600);
  EXPECT_TRUE(fs::exists(rec.record));

  const json view = json::parse(a[1]["ok"].get<std::string>());
  EXPECT_EQ(view["id"], 11);
  // The call passed -1 as the index and the record was found by its id; the answer tells where it
  // really stands in the sorted list.
  EXPECT_EQ(view["idx"], 1);
  EXPECT_EQ(view["ecg"].size(), 600u);

  const json saved = json::parse(a[2]["ok"].get<std::string>());
  // userAnnotated counts records and not saves or peaks: one of the three has been saved by the
  // user so far.
  EXPECT_EQ(saved, (json{{"TimeZoneHours", 1.0}, {"TimeZoneLabel", "Europe/Vienna"}, {"userAnnotated", 1}}));
  EXPECT_EQ(a[3]["ok"], "");  // every export file written
  EXPECT_TRUE(fs::exists(fs::path(rec.work) / "R0101-comments.txt"));

  // Processing: one progress event per record, positions counted from 1.
  std::vector<json> progress;
  for (const auto& l : s.lines) {
    if (l.contains("event") && l["event"] == "filter_progress") progress.push_back(l["payload"]);
  }
  // The payloads are strings, "1" and not 1. Comparing the whole list checks the number of events
  // and their order at once.
  EXPECT_EQ(progress, (std::vector<json>{"1", "2", "3"}));
  const json processed = json::parse(a[4]["ok"].get<std::string>());
  EXPECT_EQ(processed["PcAnnotated"], 3);

  // The shown record now carries the computer's values beside the user's.
  const json after = json::parse(a[5]["ok"].get<std::string>());
  EXPECT_EQ(after["bpm"]["user"], 72);
  // The exact rate is the filter program's own result, so the test asks only that one was found.
  // The user's 72 beside it must be unchanged.
  EXPECT_GT(after["bpm"]["pc"].get<int>(), 0);
  EXPECT_EQ(after["filterId"], filter.ID);
  EXPECT_EQ(after["rPoints"]["user"], (json{5, 99}));
  EXPECT_FALSE(after["rPoints"]["pc"].empty());
  // The filtered curve has one value for each sample of the record.
  EXPECT_EQ(after["bandpass"].size(), 600u);

  EXPECT_EQ(a[6]["ok"], "success");
  // An EDF file opens with a fixed header of 256 bytes, so a file that is larger holds more than
  // this first part.
  EXPECT_GT(fs::file_size(fs::path(rec.work) / "edf" / "R0101.edf"), 256u);
  EXPECT_EQ(a[7]["ok"], "success");
  EXPECT_TRUE(fs::exists(fs::path(rec.work) / "R0101-cenhanced.DAT"));

  // The record file on disk holds the user's save and the processing.
  const json file = json::parse(a[8]["ok"].get<std::string>());
  EXPECT_EQ(file["UserAnnotated"], 1);
  EXPECT_EQ(file["PcAnnotated"], 3);
  // Reads the file with the library directly, so the result does not depend on what the running
  // program answers about it.
  auto list = record_file::read_protobuf_file<record::RecordList>(rec.record);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->Records.size(), 3u);
  for (const auto& r : list->Records) {
    EXPECT_EQ(r.Filter_ID, filter.ID);
    // The records are told apart by id, as only record 11 was saved; the filter id above is
    // expected on all three.
    if (r.ID == 11) {
      EXPECT_EQ(r.Comment, "ok");
      EXPECT_EQ(r.R_locations_human, (std::vector<std::int32_t>{5, 99}));
    }
  }

  // A failed call does not end the session: the unknown id is answered, and the next line is still
  // read and answered.
  EXPECT_EQ(a[9], (json{{"err", "Could not locate record"}}));
  EXPECT_EQ(a[10], (json{{"err", "Command no_such_command not found"}}));
}

// The k-th float member `name` of a RecordList JSON text, read as the
// single-precision value it was printed from.
std::optional<float> recordlist_float(const std::string& text, const std::string& name, std::size_t k) {
  // Searches the printed text instead of parsing it, because the JSON library would read the
  // number as a double, while from_chars turns the digits straight into a float. The key includes
  // the colon and one space, so it depends on the spacing of the printed text.
  const std::string key = "\"" + name + "\": ";
  std::size_t at = 0;
  // Each round moves past one occurrence of the key, so k = 0 stops at the first and k = 2 at the
  // third. This is the record's index only as long as each record prints the member once.
  for (std::size_t i = 0; i <= k; ++i) {
    at = text.find(key, at);
    if (at == std::string::npos) return std::nullopt;
    at += key.size();
  }
  float value = 0;
  const char* end = text.data() + text.size();
  // from_chars stops by itself at the comma or line break after the number, so the rest of the
  // text can be given as its end. Only the error code is checked.
  if (std::from_chars(text.data() + at, end, value).ec != std::errc()) return std::nullopt;
  return value;
}

// Values saved through the dispatcher come back from get_record equal to what
// get_ecg_protobuf answers for them, and to what was saved: random float bit
// patterns (a fixed seed) beside everyday values, one save and one view per
// record, so numbers of every length follow each other through the writer.
TEST(InvokeSession, SavedValuesReadBackAlike) {
  fixtures::TempDir dir;
  fixtures::EcgRecordingSpec plan;
  constexpr int kRecords = 150;
  // The ids run from 1 to 150, so the record at index i has the id i + 1 in the calls below.
  std::vector<std::int32_t> ids;
  for (int i = 1; i <= kRecords; ++i) ids.push_back(i);
  plan.records = fixtures::records_with_ids(ids, 1);
  const auto rec = fixtures::write_ecg_recording(dir, plan);

  // mt19937 yields the same numbers for the same seed on every platform, so a failing value comes
  // back in the next run.
  std::mt19937 random(41'27);
  const auto some_float = [&](int i) {
    // The first seven indices give the listed values and later ones random values. Record 0 is
    // saved with 41.27 and 946.9, record 3 with 3.4028235e38, the largest float, and the first
    // random value.
    const float everyday[] = {41.27f, 946.9f, 2.863558769226074f, 0.1f, -1.0f, 1e-7f, 3.4028235e38f};
    if (i < 7) return everyday[i];
    while (true) {
      // Filling all 32 bits at random reaches very large and very small magnitudes and both signs
      // evenly, which random numbers from a range would not. Infinities and NaNs are drawn again,
      // since JSON has no number for them.
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
      if (std::isfinite(f)) return f;
    }
  };
  struct Saved {
    float sdnn, rmssd, hours;
  };
  std::vector<Saved> saved;
  std::vector<json> calls = {call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}})};
  for (int i = 0; i < kRecords; ++i) {
    // Inside braces the three calls run from left to right, so the random values land in the same
    // fields in each run; as plain function arguments their order would be open.
    const Saved v{some_float(2 * i), some_float(2 * i + 1), some_float(i)};
    saved.push_back(v);
    // A float becomes a double in the JSON value without loss, and the library prints enough
    // digits to read the same double back, so the program receives exactly the saved value.
    const json data = {{"bpm", 60},    {"qi_user", 1},  {"hrv_sdnn", v.sdnn},     {"hrv_rmssd", v.rmssd},
                       {"peaks", {1}}, {"comment", ""}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", v.hours}};
    calls.push_back(
        call("save_record", {{"protobufFile", rec.record}, {"recordId", i + 1}, {"saveData", data}}));
    calls.push_back(
        call("get_record", {{"id", i + 1}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}));
  }
  calls.push_back(call("get_ecg_protobuf", {{"filePath", rec.record}}));
  const Session s = run_session(dir, calls);
  ASSERT_EQ(s.status, 0);
  const auto a = answers(s);
  ASSERT_EQ(a.size(), calls.size());
  for (const auto& answer : a) ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  // Kept as text on purpose: recordlist_float needs the digits as they were printed.
  const std::string record_list = a.back()["ok"].get<std::string>();

  for (int i = 0; i < kRecords; ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    // Answer 0 is the load; after it come two answers for each record, the save at 1 + 2i and the
    // view at 2 + 2i. For i = 3 these are 7 and 8.
    const json result = json::parse(a[1 + 2 * i]["ok"].get<std::string>());
    // The answer has to carry the float widened to a double. The short text 41.27 would not do,
    // because read as a double it differs from 41.27f widened.
    EXPECT_EQ(result["TimeZoneHours"].get<double>(), static_cast<double>(saved[i].hours));
    const json view = json::parse(a[2 + 2 * i]["ok"].get<std::string>());
    const struct {
      const char* field;
      json shown;
      float saved;
    } values[] = {
        {"HRV_SDNN_human", view["hrv"]["sdnn"]["user"], saved[i].sdnn},
        {"HRV_RMSSD_human", view["hrv"]["rmssd"]["user"], saved[i].rmssd},
    };
    for (const auto& v : values) {
      SCOPED_TRACE(v.field);
      const auto in_file = recordlist_float(record_list, v.field, static_cast<std::size_t>(i));
      ASSERT_TRUE(in_file);
      // Checked first because get<double>() throws on a null and would end the test without naming
      // the field.
      ASSERT_TRUE(v.shown.is_number());
      // Two comparisons close the circle: the view equals what the file's text says, and the
      // file's text equals what was saved. A difference shows which of the two outputs is off.
      EXPECT_EQ(v.shown.get<double>(), static_cast<double>(*in_file));
      EXPECT_EQ(*in_file, v.saved);
    }
  }
  // The time zone belongs to the list and not to a record, so there is only one, and each save
  // replaces it. After 150 saves the last record's value remains.
  const auto hours = recordlist_float(record_list, "TimeZoneHours", 0);
  ASSERT_TRUE(hours);
  EXPECT_EQ(*hours, saved.back().hours);
}

TEST(InvokeSession, UnusableInputExitsTwo) {
  fixtures::TempDir dir;
  // The line is valid JSON and lacks only "cmd". That is a malformed input and ends the program
  // with 2, unlike a command that fails, which is answered with "err" and leaves the exit code at
  // 0.
  const std::string in = dir.write("bad.in", "{\"args\":{}}\n");
  const std::string command = "'" + kInvoke.string() + "' < '" + in + "' > /dev/null 2>&1";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
}

// One jvx-invoke kept running, spoken to a line at a time: each call waits
// for its answer, so two drivers interleave exactly as written.
class Driver {
 public:
  // `xdg_data_home`, when given, is the child's XDG_DATA_HOME.
  explicit Driver(const fs::path& xdg_data_home = {}) {
    // Both pipes are named from the child's side: it reads from in[0] and writes to out[1], while
    // the parent keeps in[1] to write calls and out[0] to read answers.
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      // The copies made by dup2 stay open as descriptors 0 to 2. The original ends have to go,
      // above all in[1]: if the child held the writing end of its own input, it would not see that
      // input end and would keep running.
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      // Set after the fork, so it changes only the child's environment; the test process and
      // drivers started later keep theirs.
      if (!xdg_data_home.empty()) ::setenv("XDG_DATA_HOME", xdg_data_home.c_str(), 1);
      ::execl(kInvoke.c_str(), kInvoke.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  // Ends the child and collects its exit status. The input has to be closed before waitpid,
  // because the child runs until its input ends and the wait would otherwise not return.
  ~Driver() {
    if (to_) std::fclose(to_);  // end of input ends the driver
    if (from_) std::fclose(from_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  // The object owns the process and both streams; a copy would close the streams and wait for the
  // child a second time.
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The answer line of one call; event lines before it are passed over.
  json call(const std::string& cmd, json args) {
    const std::string line = json{{"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
    std::fputs(line.c_str(), to_);
    // The stream is buffered, so without the flush the call could stay in this process while
    // getline below waits for its answer.
    std::fflush(to_);
    char* text = nullptr;
    std::size_t size = 0;
    // getline allocates the buffer and enlarges it as needed, so one free on each way out is
    // enough. If the child ends without answering, the loop stops and an "err" answer is made up,
    // so that the test fails with a message instead of waiting.
    while (::getline(&text, &size, from_) > 0) {
      json answer = json::parse(text);
      if (answer.contains("event")) continue;
      std::free(text);
      return answer;
    }
    std::free(text);
    return json{{"err", "the driver ended"}};
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

// Two programs on one recording, as two windows would be: both load it, A
// saves record 1, B then saves record 2 from its older list. B's save is
// refused with the reason and the file keeps A's marks; after a reload B's
// save lands beside them.
TEST(InvokeSession, TwoDriversOnOneRecordingKeepTheFirstSave) {
  fixtures::TempDir dir;
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1, 2, 3}, 1);
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  const std::string protobuf = fixtures::page_protobuf_path(rec.work, rec.hat);
  const json load = {{"hatFile", rec.hat}, {"workingDir", rec.work}};
  // Builds only the arguments of a save; the command's name is added by Driver::call. Each save
  // has its own peaks and comment, so the file shows whose save it holds.
  const auto save = [&](int id, std::vector<int> peaks, const std::string& comment) {
    const json data = {
        {"bpm", 70},      {"qi_user", 1},       {"hrv_sdnn", -1},         {"hrv_rmssd", -1},
        {"peaks", peaks}, {"comment", comment}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};
    return json{{"protobufFile", protobuf}, {"recordId", id}, {"saveData", data}, {"hatFile", rec.hat}};
  };

  // b is forked while a's pipes are open and its child inherits them, so a's child sees the end of
  // its input only after b's child has gone. Objects of one declaration are destroyed in reverse
  // order, b before a, which is the order this needs.
  Driver a, b;
  ASSERT_TRUE(a.call("get_ecg_from_file", load).contains("ok"));
  ASSERT_TRUE(b.call("get_ecg_from_file", load).contains("ok"));
  const json first = a.call("save_record", save(1, {10, 20}, "A's marks"));
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  // B touches a different record than A did, but it would write its whole list, and that list was
  // loaded before A's save. This is why the save is refused although the two marks do not overlap.
  const json second = b.call("save_record", save(2, {30}, "B's marks"));
  EXPECT_EQ(second, (json{{"err", "Record file changed on disk since it was loaded: " + protobuf}}));

  auto stored = record_file::read_protobuf_file<record::RecordList>(rec.record);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->Records[0].R_locations_human, (std::vector<std::int32_t>{10, 20}));
  EXPECT_EQ(stored->Records[0].Comment, "A's marks");
  // The refused save left no trace: record 2 has no marks and the count of annotated records is
  // still the 1 that A's save made.
  EXPECT_TRUE(stored->Records[1].R_locations_human.empty());
  EXPECT_EQ(stored->UserAnnotated, 1);

  // The reload brings A's marks into B's list, so the same save now writes both; the count rises
  // to 2.
  ASSERT_TRUE(b.call("get_ecg_from_file", load).contains("ok"));
  ASSERT_TRUE(b.call("save_record", save(2, {30}, "B's marks")).contains("ok"));
  stored = record_file::read_protobuf_file<record::RecordList>(rec.record);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->Records[0].Comment, "A's marks");
  EXPECT_EQ(stored->Records[1].Comment, "B's marks");
  EXPECT_EQ(stored->UserAnnotated, 2);
  // And now A holds the older list.
  EXPECT_TRUE(a.call("save_record", save(3, {5}, "A again")).contains("err"));
}

// A home folder of the test's own, with a shell start-up file and a
// per-user versions folder holding an installed program, as jvx-invoke's
// environment sees it (HOME and XDG_DATA_HOME of the child only).
struct FakeHome {
  // versions is built from home, which works because home is declared before it and members are
  // initialised in the order of their declaration. The version folder lies where the program looks
  // for it when env() is used.
  explicit FakeHome(const fixtures::TempDir& dir)
      : home(dir.root() / "home"),
        versions(home / ".local" / "share" / "qv-jvx-analyzer" / "versions" / "3.0.0") {
    fs::create_directories(versions);
    bashrc = (home / ".bashrc").string();
    // The unnamed stream is closed at the end of the statement, so the content is on disk before a
    // session starts.
    std::ofstream(bashrc) << "# the user's own\n";
    program = (versions / "qv-jvx-analyzer").string();
    std::ofstream(program) << "#!installed program\n";
    fs::permissions(program, fs::perms(0755));
  }
  std::string env() const {
    // Both variables point into the same home, so the per-user versions folder and the
    // application's data folder lie below the XDG_DATA_HOME that the child sees. The space at the
    // end is needed by run_session.
    return "HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / ".local" / "share").string() + "' ";
  }
  fs::path home;
  fs::path versions;
  std::string bashrc;
  std::string program;
};

std::string slurp(const std::string& path) {
  // A file that cannot be opened gives an empty string, so a comparison with the planted text also
  // fails if the file has been removed.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names, sizes and modes of a folder's entries: a file planted, replaced or
// changed there shows.
std::vector<std::string> snapshot(const fs::path& folder) {
  // Looks at the folder's own entries only and does not go into subfolders. Contents are not read,
  // so a change that keeps name, size and mode does not show; the tests compare the planted files
  // with slurp for that.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::error_code ec;
    const auto size = e.is_regular_file(ec) ? e.file_size(ec) : 0;
    // symlink_status describes a link itself and not its target, so a file replaced by a link
    // shows up as a changed mode.
    const auto perms = static_cast<unsigned>(e.symlink_status(ec).permissions());
    out.push_back(e.path().filename().string() + " " + std::to_string(size) + " " + std::to_string(perms));
  }
  // A directory iterator gives its entries in no fixed order, so two snapshots can be compared
  // only after sorting.
  std::sort(out.begin(), out.end());
  return out;
}

constexpr std::string_view kProgramFolderText = "the path lies in a folder of installed programs";
constexpr std::string_view kHiddenText =
    "the path is a hidden file or folder of the home folder, or lies in one";

// The page's own chain: a recording whose recorder text is a shell command,
// loaded and exported "as EDF" over the shell's start-up file and over an
// installed program. Both are refused and stay as they were.
TEST(InvokeSession, AnExportCannotOverwriteAShellStartUpFileOrAProgram) {
  fixtures::TempDir dir;
  const FakeHome home(dir);
  fixtures::EcgRecordingSpec plan;
  plan.name = "MIT100";
  plan.records = fixtures::generated_records(2, 1);
  // The text still holds two digit groups, 1 and 2, so it passes as a recorder text and the
  // recording loads. What is refused later is therefore the export and not the load.
  plan.hat_header = fixtures::hat_header_lines("1;touch ~/PWNED;#2");
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  auto edf_to = [](const std::string& path) {
    return call("export_to_edf",
                {{"isDdMm", true}, {"dateSep", "."}, {"timeSep", ":"}, {"outputFilePath", path}});
  };
  // This name does end in .edf, so the call passes the check of the name and reaches the check of
  // the folder; the other two paths are stopped by their names.
  const std::string beside_program = (home.versions / "MIT100.edf").string();
  const Session s = run_session(dir,
                                {call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}}),
                                 edf_to(home.bashrc), edf_to(home.program), edf_to(beside_program)},
                                home.env());
  ASSERT_EQ(s.status, 0);
  const auto a = answers(s);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_TRUE(a[0].contains("ok")) << a[0].dump();
  // The two texts show the stage that refused: a wrong ending is answered before a file is
  // created, while a refused folder is reported behind "Error creating .edf file".
  const std::string not_edf = "Error writing to .edf file: the file name does not end in .edf";
  EXPECT_EQ(a[1].value("err", ""), not_edf);
  EXPECT_EQ(a[2].value("err", ""), not_edf);
  EXPECT_EQ(a[3].value("err", ""),
            "Error writing to .edf file: Error creating .edf file: " + std::string(kProgramFolderText));
  EXPECT_EQ(slurp(home.bashrc), "# the user's own\n");
  EXPECT_EQ(slurp(home.program), "#!installed program\n");
  EXPECT_EQ(fs::status(home.program).permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(beside_program));
  EXPECT_FALSE(fs::exists(home.home / "PWNED"));

  // The second chain: a folder whose every file the shell sources at start
  // ("~/.bashrc.d", as the page's mkdir would have made it), a comment that
  // is a shell line after its line break, and the tables, the record file,
  // the enhanced DAT and the EDF written there. Each write is refused with
  // the reason; the folder stays empty, and a shell that sources it runs
  // nothing. The comment itself is kept as typed, line break and all.
  const fs::path sourced = home.home / ".bashrc.d";
  fs::create_directories(sourced);
  // A second way to the home whose own path has no hidden part up to the file name. It is used for
  // the last export below.
  fs::create_directory_symlink(home.home, dir.root() / "home-link");
  // The quotes and the line break are part of the comment. dump() escapes them on the way in, so
  // the program receives the text exactly as it stands here.
  const std::string comment = "ok\nid > \"$HOME/PWNED-BY-PAGE\" #";
  const json save_data = {
      {"bpm", 72},        {"qi_user", 1},       {"hrv_sdnn", 40},         {"hrv_rmssd", 30.5},
      {"peaks", {5, 99}}, {"comment", comment}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};
  auto tables_in = [](const fs::path& folder) {
    return call("write_to_zev_hrv_cqi", {{"filename", "MIT100"},
                                         {"workingDir", folder.string()},
                                         {"userOrPc", "user"},
                                         {"datetimeFormat", "dd.mm.yy HH:MM:SS"},
                                         {"pcPointOffset", -14}});
  };
  // A new process, so the recording is loaded and the comment saved again before the writes. The
  // tables are written twice, first into the refused folder and then into the ordinary working
  // folder, which shows that the folder and not the comment is the reason for the refusal.
  const Session chain =
      run_session(dir,
                  {call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}}),
                   call("save_record", {{"protobufFile", fixtures::page_protobuf_path(rec.work, rec.hat)},
                                        {"recordId", plan.records[0].id},
                                        {"saveData", save_data},
                                        {"hatFile", rec.hat}}),
                   tables_in(sourced), tables_in(rec.work),
                   call("write_to_enhanced_dat",
                        {{"userOrPc", "user"}, {"datFile", rec.dat}, {"workingFolder", sourced.string()}}),
                   edf_to((sourced / "MIT100.edf").string()),
                   call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", sourced.string()}}),
                   edf_to((dir.root() / "home-link" / ".start.edf").string())},
                  home.env());
  ASSERT_EQ(chain.status, 0);
  const auto c = answers(chain);
  ASSERT_EQ(c.size(), 8u);
  ASSERT_TRUE(c[0].contains("ok")) << c[0].dump();
  ASSERT_TRUE(c[1].contains("ok")) << c[1].dump();
  const std::string hidden(kHiddenText);
  // The command tries all four tables and gathers their errors in one answer, so each table's
  // message is looked for inside it.
  const std::string in_tables = c[2].value("err", "");
  for (const char* table : {"ZEV", "HRV", "CQI", "comments"})
    EXPECT_NE(in_tables.find(std::string("Error writing to ") + table + " file: " + hidden),
              std::string::npos)
        << in_tables;
  // The same call with the ordinary working folder: an empty text means that no table reported an
  // error.
  EXPECT_EQ(c[3], (json{{"ok", ""}}));
  EXPECT_EQ(c[4].value("err", ""), "Error creating enhanced DAT file: " + hidden);
  EXPECT_EQ(c[5].value("err", ""), "Error writing to .edf file: Error creating .edf file: " + hidden);
  EXPECT_EQ(c[6].value("err", ""),
            "Error creating protobuf for " + rec.hat + ": Failed to create .protobuf file: " + hidden);
  EXPECT_EQ(c[7].value("err", ""), "Error writing to .edf file: Error creating .edf file: " + hidden)
      << "a hidden name in a working folder that is a link to the home";
  EXPECT_FALSE(fs::exists(home.home / ".start.edf"));
  EXPECT_TRUE(fs::is_empty(sourced));
  EXPECT_NE(slurp((fs::path(rec.work) / "MIT100-comments.txt").string()).find(comment), std::string::npos)
      << "the comment as typed";
  // Sources each file of the folder as a start-up script would. With an empty folder the pattern
  // stays as it is and the -f test passes over it; the final true keeps the exit code at 0 then,
  // so that only the file checked below tells whether something ran.
  const std::string shell =
      "HOME='" + home.home.string() +
      "' sh -c 'for f in \"$HOME\"/.bashrc.d/*; do [ -f \"$f\" ] && . \"$f\"; done; true'";
  ASSERT_EQ(std::system(shell.c_str()), 0);
  EXPECT_FALSE(fs::exists(home.home / "PWNED-BY-PAGE"));
}

// Every command that writes, as a row: the call that loads what it works on
// (or null) and the call itself, writing into the folder it is given.
struct WritingRow {
  const char* name;
  // Null for commands that load their recording themselves; run_row then sends one call instead of
  // two.
  json before;
  std::function<json(const std::string& folder)> command;
  // Used to clear the folder before a run and to find the result after it. For the processing rows
  // it is a file of the filter folder.
  const char* writes;          // a file the command writes in the folder
  bool filter_folder = false;  // the folder is the filterDir, not a working folder
};

// One recording of each kind with the page's filter-constants file in
// `filter_dir`, and the writing commands on them.
struct WritingCommands {
  // Writes the recordings once, and the rows then use them with different folders. filter_dir_in
  // has to be the filter folder of the data home the sessions are started with, as the
  // process_folder row passes it on and would be refused with another one.
  WritingCommands(const fixtures::TempDir& dir, const std::string& filter_dir_in)
      : filter_dir(filter_dir_in) {
    fixtures::EcgRecordingSpec plan;
    plan.records = fixtures::generated_records(2, 1);
    // Records the filter program takes (600 samples at 600 Hz), so that a
    // processing command allowed to run succeeds.
    for (std::size_t i = 0; i < plan.records.size(); ++i)
      plan.records[i].samples =
          fixtures::synthetic_ecg(600, 600.0, 300.0 + 20.0 * static_cast<double>(i)).samples;
    rec = fixtures::write_ecg_recording(dir, plan);
    protobuf = fixtures::page_protobuf_path(rec.work, rec.hat);
    act = dir.write("src/REC01.ACT", act_fixtures::header_text(act_fixtures::default_keys()) +
                                         act_fixtures::record_rows(1, 3));
  }

  std::vector<WritingRow> rows() const {
    // The returned commands hold a pointer to this object and must not be used after it is gone.
    // The filter's JSON is a local value and is therefore captured by copy. Each command takes
    // only the folder, so that a test can run the whole table against a folder of its choice.
    const json load_ecg = call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}});
    const json load_act = call("get_act_from_file", {{"actFile", act}, {"workingDir", rec.work}});
    const json f_json = filter_json(filter);
    return {
        {"record file of a loaded recording", nullptr,
         [this](const std::string& f) {
           return call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", f}});
         },
         "R0101.protobuf"},
        {"ZEV, HRV, CQI and comments tables", load_ecg,
         [](const std::string& f) {
           return call("write_to_zev_hrv_cqi", {{"filename", "R0101"},
                                                {"workingDir", f},
                                                {"userOrPc", "user"},
                                                {"datetimeFormat", "dd.mm.yy HH:MM:SS"},
                                                {"pcPointOffset", -14}});
         },
         "R0101.ZEV"},
        {"enhanced DAT", load_ecg,
         [this](const std::string& f) {
           return call("write_to_enhanced_dat",
                       {{"userOrPc", "pc"}, {"datFile", rec.dat}, {"workingFolder", f}});
         },
         "R0101-cenhanced.DAT"},
        {"EDF", load_ecg,
         [](const std::string& f) {
           return call("export_to_edf", {{"isDdMm", true},
                                         {"dateSep", "."},
                                         {"timeSep", ":"},
                                         {"outputFilePath", (fs::path(f) / "R0101.edf").string()}});
         },
         "R0101.edf"},
        {"processing files in the filter folder", load_ecg,
         [this, f_json](const std::string& f) {
           return call(
               "process_file",
               {{"recordCount", 2}, {"filter", f_json}, {"filterDir", f}, {"protobufPath", protobuf}});
         },
         "input.ecg", true},
        {"processing one record in the filter folder", load_ecg,
         [this, f_json](const std::string& f) {
           return call(
               "process_record_command",
               {{"id", 1}, {"filter", f_json}, {"filterDir", f}, {"protobufPath", protobuf}, {"idx", -1}});
         },
         "input.ecg", true},
        {"record files of a processed folder", nullptr,
         [this, f_json](const std::string& f) {
           return call(
               "process_folder",
               {{"hatFiles", {rec.hat}}, {"workingDir", f}, {"filter", f_json}, {"filterDir", filter_dir}});
         },
         "R0101.protobuf"},
        {"ACT record file", nullptr,
         [this](const std::string& f) {
           return call("get_act_from_file", {{"actFile", act}, {"workingDir", f}});
         },
         "REC01.protobuf"},
        {"BPM and comments tables", load_act,
         [](const std::string& f) {
           return call("write_to_bpm_file",
                       {{"filename", "REC01"}, {"workingDir", f}, {"datetimeFormat", "dd.mm.yy HH:MM:SS"}});
         },
         "REC01.BPM"},
    };
  }

  commands::Filter filter = fixtures::tzk_600_filter();
  std::string filter_dir;
  fixtures::EcgRecording rec;
  std::string protobuf;
  std::string act;
};

// The row's calls in one session; the transcript of every line.
struct RowRun {
  std::vector<json> answers;
  std::string transcript;
};
RowRun run_row(const fixtures::TempDir& dir, const WritingRow& row, const std::string& folder,
               const std::string& env) {
  // Each row gets a process of its own, so nothing loaded by an earlier row can help or disturb
  // it. The command's answer is the last one, whether or not a load goes before it.
  std::vector<json> calls;
  if (!row.before.is_null()) calls.push_back(row.before);
  calls.push_back(row.command(folder));
  const Session s = run_session(dir, calls, env);
  EXPECT_EQ(s.status, 0);
  RowRun out{answers(s), {}};
  // The transcript keeps the event lines too, so a reason reported there instead of in the answer
  // can also be found.
  for (const auto& l : s.lines) out.transcript += l.dump() + "\n";
  EXPECT_EQ(out.answers.size(), calls.size()) << out.transcript;
  // A failed load would make the command fail for the wrong reason and could pass for a refusal,
  // so it is reported on its own.
  if (!row.before.is_null() && !out.answers.empty())
    EXPECT_TRUE(out.answers.front().contains("ok")) << out.transcript;
  return out;
}

// Every command that writes, pointed into the per-user versions folder and
// into the running program's own folder: refused with the program-folder
// text, and the folder keeps exactly what it held.
TEST(InvokeSession, NoWritingCommandChangesAFolderOfPrograms) {
  fixtures::TempDir dir;
  const FakeHome home(dir);
  // The filter folder is put below the same data home that home.env() names. A row that passes the
  // proper filter folder is then refused for the folder under test and not for its filter.
  const WritingCommands writing(dir,
                                page_filter_dir(home.home / ".local" / "share", fixtures::tzk_600_filter()));
  // The second folder holds the jvx-invoke that the test itself runs, so a write let through there
  // would change the programs under test.
  const std::pair<const char*, fs::path> folders[] = {
      {"the per-user versions folder", home.versions},
      {"the running program's folder", fs::path(QV_BIN_DIR)},
  };
  for (const auto& [where, folder] : folders) {
    for (const WritingRow& row : writing.rows()) {
      SCOPED_TRACE(std::string(row.name) + " in " + where);
      // Taken anew for each row, so a change is reported with the command that made it.
      const auto before = snapshot(folder);
      const RowRun run = run_row(dir, row, folder.string(), home.env());
      ASSERT_FALSE(run.answers.empty());
      EXPECT_NE(run.transcript.find(kProgramFolderText), std::string::npos) << run.transcript;
      // "success" is the answer that the EDF and the enhanced DAT commands give for a file
      // written. Another "ok" is let through here, since the reason in the transcript and the
      // unchanged folder decide.
      EXPECT_FALSE(run.answers.back().contains("ok") && run.answers.back()["ok"] == "success")
          << run.transcript;
      EXPECT_EQ(snapshot(folder), before);
    }
  }
  EXPECT_EQ(slurp(home.program), "#!installed program\n");
}

// Every command that writes, pointed into the hidden folders of the home
// where a shell, a desktop or a login reads what it finds, and into working
// folders under /tmp that are links to them: refused with the reason, and
// nothing lands there.
TEST(InvokeSession, NoWritingCommandLandsInAHiddenFolderOfTheHome) {
  fixtures::TempDir dir;
  const FakeHome home(dir);
  const WritingCommands writing(dir,
                                page_filter_dir(home.home / ".local" / "share", fixtures::tzk_600_filter()));
  for (const char* folder : {".bashrc.d", ".config/autostart", ".ssh", ".local/bin"})
    fs::create_directories(home.home / folder);
  // The links themselves have ordinary names. "config-link/autostart" shows no hidden part as
  // written, so the refusal has to come from where the path really leads.
  fs::create_directory_symlink(home.home / ".ssh", dir.root() / "ssh-link");
  fs::create_directory_symlink(home.home / ".config", dir.root() / "config-link");
  const std::pair<const char*, fs::path> folders[] = {
      {"a folder the shell sources whole", home.home / ".bashrc.d"},
      {"the desktop's autostart folder", home.home / ".config" / "autostart"},
      {"the key folder", home.home / ".ssh"},
      {"the user's program folder", home.home / ".local" / "bin"},
      {"a working folder under /tmp linked to the key folder", dir.root() / "ssh-link"},
      {"a folder below a link to a hidden folder", dir.root() / "config-link" / "autostart"},
  };
  for (const auto& [where, folder] : folders) {
    for (const WritingRow& row : writing.rows()) {
      SCOPED_TRACE(std::string(row.name) + " in " + where);
      // Resolves the links, so that the snapshot is taken of the folder where a file would really
      // land.
      const fs::path real = fs::canonical(folder);
      const auto before = snapshot(real);
      const RowRun run = run_row(dir, row, folder.string(), home.env());
      ASSERT_FALSE(run.answers.empty());
      EXPECT_NE(run.transcript.find(kHiddenText), std::string::npos) << run.transcript;
      // Stricter than in the test on program folders: no command may answer "ok" in any form here.
      EXPECT_FALSE(run.answers.back().contains("ok")) << run.transcript;
      EXPECT_EQ(snapshot(real), before);
    }
  }
  EXPECT_EQ(slurp(home.bashrc), "# the user's own\n");
}

// The same commands in a working folder under /tmp, in ordinary folders of
// the home, in the home itself and through a link to it: written as before.
// A processing command given such a folder as filterDir is refused, and the
// files a run would write or remove there are left as they were.
TEST(InvokeSession, WritingCommandsWorkInOrdinaryFoldersAndTheHome) {
  fixtures::TempDir dir;
  const FakeHome home(dir);
  const WritingCommands writing(dir,
                                page_filter_dir(home.home / ".local" / "share", fixtures::tzk_600_filter()));
  // The folders have to exist before the loop, as fs::canonical below throws on a path that does
  // not.
  fs::create_directories(dir.root() / "elsewhere");
  fs::create_directories(home.home / "Documents" / "study");
  fs::create_directory_symlink(home.home, dir.root() / "home-link");
  // The home is visited twice, directly and through the link, so the second visit finds the files
  // that the first one wrote.
  const std::pair<const char*, fs::path> folders[] = {
      {"a working folder under /tmp", dir.root() / "elsewhere"},
      {"an ordinary folder of the home", home.home / "Documents" / "study"},
      {"the home itself", home.home},
      {"a working folder linked to the home", dir.root() / "home-link"},
  };
  const std::string not_filter_folder =
      "Error creating filter path: the folder is not the filter folder in the "
      "application's data folder";
  for (const auto& [where, folder] : folders) {
    for (const WritingRow& row : writing.rows()) {
      SCOPED_TRACE(std::string(row.name) + " in " + where);
      const fs::path real = fs::canonical(folder);
      // The two kinds of row need opposite preparations. For a processing row the files of a run
      // are planted with known content, to show that they survive the refusal; for the others the
      // output is removed, so that finding it afterwards proves this run wrote it.
      if (row.filter_folder) {
        for (const char* name : {"thresholdmethod.info", "input.ecg", "input.out", "input.highpass"})
          std::ofstream(real / name) << "the user's own " << name << "\n";
      } else {
        fs::remove(real / row.writes);  // an earlier row's, or the same folder's by another name
      }
      const auto before = snapshot(real);
      const RowRun run = run_row(dir, row, folder.string(), home.env());
      ASSERT_FALSE(run.answers.empty());
      if (row.filter_folder) {
        // The whole answer is compared, so the command must have stopped at the check of the
        // folder. The snapshot then shows that none of the planted files was removed and none
        // changed its size or mode.
        EXPECT_EQ(run.answers.back(), (json{{"err", not_filter_folder}})) << run.transcript;
        EXPECT_EQ(snapshot(real), before);
        EXPECT_EQ(slurp((real / "thresholdmethod.info").string()), "the user's own thresholdmethod.info\n");
      } else {
        EXPECT_TRUE(run.answers.back().contains("ok")) << run.transcript;
        // The file is looked for at the resolved place, which also shows that writing through the
        // link reached the home itself.
        EXPECT_TRUE(fs::is_regular_file(real / row.writes)) << row.writes;
      }
    }
  }
}

// Every writer over a file that has a second name (a hard link in the
// working folder to a shell start-up file, say) and over a file its owner
// made read-only. The in-place writers (the tables and the enhanced DAT)
// refuse the first, the atomic ones (EDF, record files) replace the name
// they were given and leave the other name's content; every writer refuses
// the second with "Permission denied", even as root.
TEST(InvokeSession, NoWriterRewritesAHardLinkedOrReadOnlyFile) {
  const std::string other_links = "the file has other hard links, which would change with it";
  struct Row {
    const char* name;
    std::string output;  // the file in the output folder
    // If it ends in ": ", the cause is expected right behind it; without that ending it is the
    // complete answer. The branch on the answer below relies on this.
    std::string prefix;  // the command's text before the cause
    // True for a writer that changes the existing file itself, so that a second name would see the
    // new content; false for one that puts a new file under the name.
    bool in_place;
    bool made_by_prepare;  // the output is a record file the first session makes
  };
  const Row rows[] = {
      {"ZEV table", "R0101.ZEV", "Error writing to ZEV file: ", true, false},
      {"HRV table", "R0101-user.HRV", "Error writing to HRV file: ", true, false},
      {"CQI table", "R0101-user.CQI", "Error writing to CQI file: ", true, false},
      {"comments table", "R0101-comments.txt", "Error writing to comments file: ", true, false},
      {"BPM table", "REC01.BPM", "Error writing to BPM file: ", true, false},
      {"ACT comments table", "REC01-comments.txt", "Error writing to comments file: ", true, false},
      {"enhanced DAT", "R0101-cenhanced.DAT", "Error creating enhanced DAT file: ", true, false},
      {"EDF", "R0101.edf", "Error writing to .edf file: Error creating .edf file: ", false, false},
      {"ECG record file at a save", "R0101.protobuf", "Error writing data to protobuf file", false, true},
      {"ACT record file at a save", "REC01.protobuf", "Failed to create .protobuf file: ", false, true},
  };
  enum class Mode { hard_link, read_only };
  // Ten outputs in two modes make twenty runs, each with a TempDir of its own, so that no links or
  // modes are carried over from one run to the next.
  for (const Mode mode : {Mode::hard_link, Mode::read_only}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) +
                   (mode == Mode::hard_link ? " with another link" : " made read-only"));
      fixtures::TempDir dir;
      fixtures::EcgRecordingSpec plan;
      plan.records = fixtures::generated_records(2, 1);
      const auto rec = fixtures::write_ecg_recording(dir, plan);
      const std::string act =
          dir.write("src/REC01.ACT", act_fixtures::header_text(act_fixtures::default_keys()) +
                                         act_fixtures::record_rows(1, 3));
      // The output folder is apart from rec.work, where the ordinary loads put their record files,
      // so the only file in the way of a write is the one the row prepares.
      const fs::path out = dir.root() / "out";
      fs::create_directories(out);
      const std::string w = out.string();
      const json load_ecg = call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}});
      const json load_act = call("get_act_from_file", {{"actFile", act}, {"workingDir", rec.work}});
      const json ecg_save = {
          {"bpm", 72},    {"qi_user", 1},     {"hrv_sdnn", 40},         {"hrv_rmssd", 30.5},
          {"peaks", {5}}, {"comment", "new"}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};
      const json act_save = {{"peaks", {1}},     {"bpm_user", 60},         {"hz_user", 1},
                             {"comment", "new"}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};
      std::vector<json> prepare, calls;
      const std::string tables = std::string(row.output).starts_with("REC01") ? "act" : "ecg";
      // The order of the branches matters. The ACT record file "REC01.protobuf" also begins with
      // REC01 and would be taken for a table if that test came first, and the last branch takes
      // whatever is left, the four ECG tables.
      if (std::string(row.name) == "ECG record file at a save") {
        prepare = {call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", w}})};
        // The load is repeated although prepare has just done it, because the calls run in a new
        // process that has no recording loaded yet.
        calls = {prepare[0], call("save_record", {{"protobufFile", (out / row.output).string()},
                                                  {"recordId", plan.records[0].id},
                                                  {"saveData", ecg_save},
                                                  {"hatFile", rec.hat}})};
      } else if (std::string(row.name) == "ACT record file at a save") {
        prepare = {call("get_act_from_file", {{"actFile", act}, {"workingDir", w}})};
        calls = {prepare[0], call("save_act_record", {{"protobufFile", (out / row.output).string()},
                                                      {"recordId", 1},
                                                      {"saveData", act_save}})};
      } else if (row.output == "R0101-cenhanced.DAT") {
        calls = {load_ecg, call("write_to_enhanced_dat",
                                {{"userOrPc", "pc"}, {"datFile", rec.dat}, {"workingFolder", w}})};
      } else if (row.output == "R0101.edf") {
        calls = {load_ecg, call("export_to_edf", {{"isDdMm", true},
                                                  {"dateSep", "."},
                                                  {"timeSep", ":"},
                                                  {"outputFilePath", (out / row.output).string()}})};
      } else if (tables == "act") {
        calls = {load_act,
                 call("write_to_bpm_file",
                      {{"filename", "REC01"}, {"workingDir", w}, {"datetimeFormat", "dd.mm.yy HH:MM:SS"}})};
      } else {
        // One command writes all four ECG tables, but only the row's own output exists beforehand.
        // The other three can be written, so the answer is searched for the row's message.
        calls = {load_ecg, call("write_to_zev_hrv_cqi", {{"filename", "R0101"},
                                                         {"workingDir", w},
                                                         {"userOrPc", "user"},
                                                         {"datetimeFormat", "dd.mm.yy HH:MM:SS"},
                                                         {"pcPointOffset", -14}})};
      }
      const fs::path target = out / row.output;
      // A record file has to be a real one, or the load in front of the save would fail on it; so
      // a session makes it. For the other outputs any text will do, as the writer would replace
      // it.
      if (!prepare.empty()) {
        const Session made = run_session(dir, prepare);
        ASSERT_EQ(answers(made).size(), 1u);
        ASSERT_TRUE(answers(made)[0].contains("ok")) << answers(made)[0].dump();
      } else {
        std::ofstream(target) << "# the user's own\n";
      }
      const std::string before = slurp(target.string());
      // Lies in the same TempDir as the target, since a hard link cannot reach into another file
      // system.
      const fs::path other = dir.root() / "start-up.sh";
      if (mode == Mode::hard_link) {
        fs::create_hard_link(target, other);
      } else {
        fs::permissions(target, fs::perms(0444));
      }

      const Session s = run_session(dir, calls);
      ASSERT_EQ(s.status, 0);
      const auto a = answers(s);
      ASSERT_EQ(a.size(), calls.size());
      ASSERT_TRUE(a[0].contains("ok")) << a[0].dump();
      const json& answer = a.back();
      // Of the four combinations only one goes ahead: a writer that replaces the file, met by a
      // second link. A BPM table with a second link is refused, an EDF with one is written, and
      // both are refused when read-only.
      const bool refused = mode == Mode::read_only || row.in_place;
      if (refused) {
        const std::string cause = mode == Mode::read_only ? "Permission denied" : other_links;
        // The ECG save gives no cause after its text, so its whole answer is compared; for the
        // others prefix and cause have to stand directly together somewhere in the answer.
        if (row.prefix.ends_with(": ")) {
          EXPECT_NE(answer.value("err", "").find(row.prefix + cause), std::string::npos) << answer.dump();
        } else {
          EXPECT_EQ(answer, (json{{"err", row.prefix}}));
        }
        EXPECT_EQ(slurp(target.string()), before);
      } else {
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        EXPECT_NE(slurp(target.string()), before) << "the name given has the new content";
        // The writer put a new file under the name, and a new file has one link. Had it written
        // into the old one, the count would still be 2 and the other name would show the new
        // content.
        EXPECT_EQ(fs::hard_link_count(target), 1u);
      }
      if (mode == Mode::hard_link) {
        EXPECT_EQ(slurp(other.string()), before) << "the other name keeps its content";
      } else {
        // The refusal must not have changed the mode on the way, for example by making the file
        // writable for a moment and leaving it so.
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0444));
      }
    }
  }
}

// Another program changes the record file under a loaded recording; each
// command that would write the loaded list over it is refused with the
// reason (the page reads the recording again on that text), the file keeps
// the other program's save, and the next load shows it.
TEST(InvokeSession, ACommandOnAChangedRecordFileIsRefusedAndAReloadShowsTheChange) {
  const auto filter = fixtures::tzk_600_filter();
  struct Case {
    const char* name;
    std::string cmd;
    // The call's arguments, given the HAT path, working folder, record-file
    // path the page passes and the filter folder.
    std::function<json(const fixtures::EcgRecording&, const std::string&, const std::string&)> args;
    // 3 for get_record, which adds the HAT file's third record to the list, and 2 for the
    // processing commands, which work on the records that are already there.
    std::size_t records_after;  // in the file once the command went ahead
  };
  const Case cases[] = {
      {"get_record of a record the list lacks: the extension's write", "get_record",
       [](const fixtures::EcgRecording& rec, const std::string&, const std::string&) {
         // Record 3 is in the HAT file but not in the shortened record file, so showing it means
         // extending the list and writing it out.
         return json{{"id", 3}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}};
       },
       3},
      {"process_record_command", "process_record_command",
       [&filter](const fixtures::EcgRecording&, const std::string& protobuf, const std::string& filter_dir) {
         return json{{"id", 1},
                     {"filter", filter_json(filter)},
                     {"filterDir", filter_dir},
                     {"protobufPath", protobuf},
                     {"idx", -1}};
       },
       2},
      {"process_file", "process_file",
       [&filter](const fixtures::EcgRecording&, const std::string& protobuf, const std::string& filter_dir) {
         return json{{"recordCount", 2},
                     {"filter", filter_json(filter)},
                     {"filterDir", filter_dir},
                     {"protobufPath", protobuf}};
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    fixtures::EcgRecordingSpec plan;
    plan.records = fixtures::generated_records(3, 1);
    for (std::size_t i = 0; i < plan.records.size(); ++i) {
      plan.records[i].id = static_cast<std::int32_t>(i + 1);
      plan.records[i].samples =
          fixtures::synthetic_ecg(600, 600.0, 300.0 + 20.0 * static_cast<double>(i)).samples;
    }
    const auto rec = fixtures::write_ecg_recording(dir, plan);
    // The record file holds the first two of the HAT file's three records,
    // as one made from an earlier, shorter state of it would.
    fixtures::EcgRecordingSpec shorter = plan;
    // The shorter recording gets a name of its own so that its files do not overwrite the full
    // one's. It is a copy of the plan, so removing its last record leaves the other with three.
    shorter.name = "shorter";
    shorter.records.pop_back();
    const auto part = fixtures::write_ecg_recording(dir, shorter);
    {
      // The block ends the driver, and its destructor waits for the process, so the record file is
      // finished before it is renamed below.
      Driver maker;
      ASSERT_TRUE(
          maker.call("get_ecg_from_file", {{"hatFile", part.hat}, {"workingDir", part.work}}).contains("ok"));
    }
    // Puts the two-record file under the name that belongs to the full recording. Both drivers
    // then load a list that is one record shorter than the HAT file.
    fs::rename(part.record, rec.record);
    const fs::path xdg = dir.root() / "xdg";
    const std::string filter_dir = page_filter_dir(xdg, filter);
    const std::string protobuf = fixtures::page_protobuf_path(rec.work, rec.hat);
    const json load = {{"hatFile", rec.hat}, {"workingDir", rec.work}};
    const json show_first = {{"id", 1}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}};

    Driver a(xdg), b(xdg);
    // Both load before B saves, so A holds the state from before the change. The order of the
    // following calls decides which list is the older one.
    ASSERT_TRUE(a.call("get_ecg_from_file", load).contains("ok"));
    ASSERT_TRUE(b.call("get_ecg_from_file", load).contains("ok"));
    const json data = {
        {"bpm", 70},         {"qi_user", 1},           {"hrv_sdnn", -1},         {"hrv_rmssd", -1},
        {"peaks", {10, 20}}, {"comment", "B's marks"}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};
    const json saved =
        b.call("save_record",
               {{"protobufFile", protobuf}, {"recordId", 1}, {"saveData", data}, {"hatFile", rec.hat}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    // The content is taken after B's save and before A's command, so it is exactly what A must
    // leave untouched.
    std::ifstream in(rec.record, std::ios::binary);
    // The extra parentheses around the first argument are needed; without them the line would
    // declare a function instead of a string.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // The arguments are valid and the same ones succeed further down, so the only reason for the
    // refusal is the changed file.
    const json refused = a.call(c.cmd, c.args(rec, protobuf, filter_dir));
    EXPECT_EQ(refused, (json{{"err", "Record file changed on disk since it was loaded: " + protobuf}}));
    std::ifstream after_in(rec.record, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(after_in)), std::istreambuf_iterator<char>());
    // Compared byte for byte, so even a rewrite with equal records but another encoding would be
    // noticed.
    EXPECT_EQ(after, bytes) << "the other program's save is kept";

    // The next "Load Record": the load and the record's view.
    ASSERT_TRUE(a.call("get_ecg_from_file", load).contains("ok"));
    // This view comes from the list that A has just loaded again; B's comment and peaks in it show
    // that the reload took them from disk.
    const json shown = a.call("get_record", show_first);
    ASSERT_TRUE(shown.contains("ok")) << shown.dump();
    const json view = json::parse(shown["ok"].get<std::string>());
    EXPECT_EQ(view["comment"], "B's marks");
    EXPECT_EQ(view["rPoints"]["user"], (json{10, 20}));
    // And the refused command goes ahead now, keeping B's save.
    const json again = a.call(c.cmd, c.args(rec, protobuf, filter_dir));
    // The message is cut to 200 characters, as a successful answer can hold a whole record's
    // samples.
    ASSERT_TRUE(again.contains("ok")) << again.dump().substr(0, 200);
    auto stored = record_file::read_protobuf_file<record::RecordList>(rec.record);
    ASSERT_TRUE(stored) << stored.error();
    // The size shows that the command really wrote what it should: with get_record the third
    // record has been added, with the processing commands the count stays at two. B's comment on
    // the first record has to survive either way.
    ASSERT_EQ(stored->Records.size(), c.records_after);
    EXPECT_EQ(stored->Records[0].Comment, "B's marks");
  }
}

}  // namespace
