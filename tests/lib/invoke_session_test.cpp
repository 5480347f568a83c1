// Whole sessions through jvx-invoke, as the page drives the application:
// load a recording, show and save a record, process the file with the real
// filter program, export; answers and files on disk are checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <iterator>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "act_util/act_fixtures.h"
#include "commands/ecg_fixtures.h"
#include "commands/ecg_signal.h"
#include "commands/page_fixtures.h"
#include "record/codec.h"
#include "util/record_file.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kInvoke = fs::path(QV_BIN_DIR) / "jvx-invoke";

struct Session {
  int status = -1;
  std::vector<json> lines;  // every output line, answers and events
};

// Runs jvx-invoke with one call per line on its standard input; `env` is
// put in front of the command ("HOME='...' ").
Session run_session(const fixtures::TempDir& dir, const std::vector<json>& calls, const std::string& env = {}) {
  std::string input;
  for (const auto& c : calls) input += c.dump() + "\n";
  const std::string in = dir.write("session.in", input);
  const std::string out = dir.path("session.out");
  const std::string command = env + "'" + kInvoke.string() + "' < '" + in + "' > '" + out + "' 2>/dev/null";
  Session s;
  const int raw = std::system(command.c_str());
  s.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream f(out);
  for (std::string line; std::getline(f, line);) s.lines.push_back(json::parse(line));
  return s;
}

std::vector<json> answers(const Session& s) {
  std::vector<json> out;
  for (const auto& l : s.lines) {
    if (!l.contains("event")) out.push_back(l);
  }
  return out;
}

json call(const std::string& cmd, json args) { return {{"cmd", cmd}, {"args", std::move(args)}}; }

json filter_json(const commands::Filter& f) {
  return {{"Version", f.Version}, {"ID", f.ID},          {"TargetFrequency", f.TargetFrequency},
          {"Title", f.Title},     {"Frequency", f.Frequency}, {"Delay", f.Delay},
          {"Period", f.Period},   {"Filters", f.Filters}};
}

TEST(InvokeSession, LoadShowSaveProcessExport) {
  fixtures::TempDir dir;
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::generated_records(3, 1);
  const std::vector<int> ids = {12, 10, 11};  // out of order in the file
  for (std::size_t i = 0; i < plan.records.size(); ++i) {
    plan.records[i].id = ids[i];
    plan.records[i].samples = fixtures::synthetic_ecg(600, 600.0, 300.0 + 20.0 * static_cast<double>(i)).samples;
  }
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  const auto filter = fixtures::tzk_600_filter();
  const std::string filter_dir = fixtures::write_filter_constants_file(dir.root(), filter);
  const std::string protobuf = fixtures::page_protobuf_path(rec.work, rec.hat);
  fs::create_directories(fs::path(rec.work) / "edf");

  const json save_data = {{"bpm", 72},     {"qi_user", 1},     {"hrv_sdnn", 40},           {"hrv_rmssd", 30.5},
                          {"peaks", {5, 99}}, {"comment", "ok"}, {"timeZoneLabel", "Europe/Vienna"}, {"timeZoneHours", 1}};
  const Session s = run_session(
      dir, {
               call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}}),
               call("get_record", {{"id", 11}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}),
               call("save_record", {{"protobufFile", protobuf}, {"recordId", 11}, {"saveData", save_data},
                                    {"hatFile", rec.hat}}),
               call("write_to_zev_hrv_cqi", {{"filename", "R0101"}, {"workingDir", rec.work}, {"userOrPc", "user"},
                                             {"datetimeFormat", "dd.mm.yy HH:MM:SS"}, {"pcPointOffset", -14}}),
               call("process_file", {{"recordCount", 3}, {"filter", filter_json(filter)}, {"filterDir", filter_dir},
                                     {"protobufPath", protobuf}}),
               call("get_record", {{"id", 11}, {"idx", 1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}),
               call("export_to_edf", {{"isDdMm", true}, {"dateSep", "."}, {"timeSep", ":"},
                                      {"outputFilePath", (fs::path(rec.work) / "edf" / "R0101.edf").string()}}),
               call("write_to_enhanced_dat", {{"userOrPc", "pc"}, {"datFile", rec.dat}, {"workingFolder", rec.work}}),
               call("get_ecg_protobuf", {{"filePath", rec.record}}),
               call("get_record", {{"id", 99}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}),
               call("no_such_command", json::object()),
           });
  ASSERT_EQ(s.status, 0);
  const auto a = answers(s);
  std::string transcript;
  for (const auto& l : s.lines) transcript += l.dump().substr(0, 120) + "\n";
  ASSERT_EQ(a.size(), 11u) << transcript;
  for (std::size_t i = 0; i < 9; ++i) ASSERT_TRUE(a[i].contains("ok")) << i << ": " << a[i].dump();

  // Loading answers the metadata as a JSON text; the records are sorted.
  const json meta = json::parse(a[0]["ok"].get<std::string>());
  EXPECT_EQ(meta["numOfRecords"], 3);
  EXPECT_EQ(meta["frequency"], 600);
  EXPECT_TRUE(fs::exists(rec.record));

  const json view = json::parse(a[1]["ok"].get<std::string>());
  EXPECT_EQ(view["id"], 11);
  EXPECT_EQ(view["idx"], 1);
  EXPECT_EQ(view["ecg"].size(), 600u);

  const json saved = json::parse(a[2]["ok"].get<std::string>());
  EXPECT_EQ(saved, (json{{"TimeZoneHours", 1.0}, {"TimeZoneLabel", "Europe/Vienna"}, {"userAnnotated", 1}}));
  EXPECT_EQ(a[3]["ok"], "");  // every export file written
  EXPECT_TRUE(fs::exists(fs::path(rec.work) / "R0101-comments.txt"));

  // Processing: one progress event per record, positions counted from 1.
  std::vector<json> progress;
  for (const auto& l : s.lines) {
    if (l.contains("event") && l["event"] == "filter_progress") progress.push_back(l["payload"]);
  }
  EXPECT_EQ(progress, (std::vector<json>{"1", "2", "3"}));
  const json processed = json::parse(a[4]["ok"].get<std::string>());
  EXPECT_EQ(processed["PcAnnotated"], 3);

  // The shown record now carries the computer's values beside the user's.
  const json after = json::parse(a[5]["ok"].get<std::string>());
  EXPECT_EQ(after["bpm"]["user"], 72);
  EXPECT_GT(after["bpm"]["pc"].get<int>(), 0);
  EXPECT_EQ(after["filterId"], filter.ID);
  EXPECT_EQ(after["rPoints"]["user"], (json{5, 99}));
  EXPECT_FALSE(after["rPoints"]["pc"].empty());
  EXPECT_EQ(after["bandpass"].size(), 600u);

  EXPECT_EQ(a[6]["ok"], "success");
  EXPECT_GT(fs::file_size(fs::path(rec.work) / "edf" / "R0101.edf"), 256u);
  EXPECT_EQ(a[7]["ok"], "success");
  EXPECT_TRUE(fs::exists(fs::path(rec.work) / "R0101-cenhanced.DAT"));

  // The record file on disk holds the user's save and the processing.
  const json file = json::parse(a[8]["ok"].get<std::string>());
  EXPECT_EQ(file["UserAnnotated"], 1);
  EXPECT_EQ(file["PcAnnotated"], 3);
  auto list = util::read_protobuf_file<record::RecordList>(rec.record);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->Records.size(), 3u);
  for (const auto& r : list->Records) {
    EXPECT_EQ(r.Filter_ID, filter.ID);
    if (r.ID == 11) {
      EXPECT_EQ(r.Comment, "ok");
      EXPECT_EQ(r.R_locations_human, (std::vector<std::int32_t>{5, 99}));
    }
  }

  EXPECT_EQ(a[9], (json{{"err", "Could not locate record"}}));
  EXPECT_EQ(a[10], (json{{"err", "Command no_such_command not found"}}));
}

// The k-th float member `name` of a RecordList JSON text, read as the
// single-precision value it was printed from.
std::optional<float> recordlist_float(const std::string& text, const std::string& name, std::size_t k) {
  const std::string key = "\"" + name + "\": ";
  std::size_t at = 0;
  for (std::size_t i = 0; i <= k; ++i) {
    at = text.find(key, at);
    if (at == std::string::npos) return std::nullopt;
    at += key.size();
  }
  float value = 0;
  const char* end = text.data() + text.size();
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
  std::vector<std::int32_t> ids;
  for (int i = 1; i <= kRecords; ++i) ids.push_back(i);
  plan.records = fixtures::records_with_ids(ids, 1);
  const auto rec = fixtures::write_ecg_recording(dir, plan);

  std::mt19937 random(41'27);
  const auto some_float = [&](int i) {
    const float everyday[] = {41.27f, 946.9f, 2.863558769226074f, 0.1f, -1.0f, 1e-7f, 3.4028235e38f};
    if (i < 7) return everyday[i];
    while (true) {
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
    const Saved v{some_float(2 * i), some_float(2 * i + 1), some_float(i)};
    saved.push_back(v);
    const json data = {{"bpm", 60}, {"qi_user", 1}, {"hrv_sdnn", v.sdnn}, {"hrv_rmssd", v.rmssd}, {"peaks", {1}},
                       {"comment", ""}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", v.hours}};
    calls.push_back(call("save_record", {{"protobufFile", rec.record}, {"recordId", i + 1}, {"saveData", data}}));
    calls.push_back(
        call("get_record", {{"id", i + 1}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}));
  }
  calls.push_back(call("get_ecg_protobuf", {{"filePath", rec.record}}));
  const Session s = run_session(dir, calls);
  ASSERT_EQ(s.status, 0);
  const auto a = answers(s);
  ASSERT_EQ(a.size(), calls.size());
  for (const auto& answer : a) ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const std::string record_list = a.back()["ok"].get<std::string>();

  for (int i = 0; i < kRecords; ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const json result = json::parse(a[1 + 2 * i]["ok"].get<std::string>());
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
      ASSERT_TRUE(v.shown.is_number());
      EXPECT_EQ(v.shown.get<double>(), static_cast<double>(*in_file));
      EXPECT_EQ(*in_file, v.saved);
    }
  }
  const auto hours = recordlist_float(record_list, "TimeZoneHours", 0);
  ASSERT_TRUE(hours);
  EXPECT_EQ(*hours, saved.back().hours);
}

TEST(InvokeSession, UnusableInputExitsTwo) {
  fixtures::TempDir dir;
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
  Driver() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      ::execl(kInvoke.c_str(), kInvoke.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Driver() {
    if (to_) std::fclose(to_);  // end of input ends the driver
    if (from_) std::fclose(from_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The answer line of one call; event lines before it are passed over.
  json call(const std::string& cmd, json args) {
    const std::string line = json{{"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
    std::fputs(line.c_str(), to_);
    std::fflush(to_);
    char* text = nullptr;
    std::size_t size = 0;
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
  const auto save = [&](int id, std::vector<int> peaks, const std::string& comment) {
    const json data = {{"bpm", 70},          {"qi_user", 1},         {"hrv_sdnn", -1},
                       {"hrv_rmssd", -1},    {"peaks", peaks},       {"comment", comment},
                       {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};
    return json{{"protobufFile", protobuf}, {"recordId", id}, {"saveData", data}, {"hatFile", rec.hat}};
  };

  Driver a, b;
  ASSERT_TRUE(a.call("get_ecg_from_file", load).contains("ok"));
  ASSERT_TRUE(b.call("get_ecg_from_file", load).contains("ok"));
  const json first = a.call("save_record", save(1, {10, 20}, "A's marks"));
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  const json second = b.call("save_record", save(2, {30}, "B's marks"));
  EXPECT_EQ(second, (json{{"err", "Record file changed on disk since it was loaded: " + protobuf}}));

  auto stored = util::read_protobuf_file<record::RecordList>(rec.record);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->Records[0].R_locations_human, (std::vector<std::int32_t>{10, 20}));
  EXPECT_EQ(stored->Records[0].Comment, "A's marks");
  EXPECT_TRUE(stored->Records[1].R_locations_human.empty());
  EXPECT_EQ(stored->UserAnnotated, 1);

  ASSERT_TRUE(b.call("get_ecg_from_file", load).contains("ok"));
  ASSERT_TRUE(b.call("save_record", save(2, {30}, "B's marks")).contains("ok"));
  stored = util::read_protobuf_file<record::RecordList>(rec.record);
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
  explicit FakeHome(const fixtures::TempDir& dir)
      : home(dir.root() / "home"), versions(home / ".local" / "share" / "qv-jvx-analyzer" / "versions" / "3.0.0") {
    fs::create_directories(versions);
    bashrc = (home / ".bashrc").string();
    std::ofstream(bashrc) << "# the user's own\n";
    program = (versions / "qv-jvx-analyzer").string();
    std::ofstream(program) << "#!installed program\n";
    fs::permissions(program, fs::perms(0755));
  }
  std::string env() const {
    return "HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / ".local" / "share").string() + "' ";
  }
  fs::path home;
  fs::path versions;
  std::string bashrc;
  std::string program;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names, sizes and modes of a folder's entries: a file planted, replaced or
// changed there shows.
std::vector<std::string> snapshot(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::error_code ec;
    const auto size = e.is_regular_file(ec) ? e.file_size(ec) : 0;
    const auto perms = static_cast<unsigned>(e.symlink_status(ec).permissions());
    out.push_back(e.path().filename().string() + " " + std::to_string(size) + " " + std::to_string(perms));
  }
  std::sort(out.begin(), out.end());
  return out;
}

constexpr std::string_view kProgramFolderText = "the path lies in a folder of installed programs";

// The page's own chain: a recording whose recorder text is a shell command,
// loaded and exported "as EDF" over the shell's start-up file and over an
// installed program. Both are refused and stay as they were.
TEST(InvokeSession, AnExportCannotOverwriteAShellStartUpFileOrAProgram) {
  fixtures::TempDir dir;
  const FakeHome home(dir);
  fixtures::EcgRecordingSpec plan;
  plan.name = "MIT100";
  plan.records = fixtures::generated_records(2, 1);
  plan.hat_header = fixtures::hat_header_lines("1;touch ~/PWNED;#2");
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  auto edf_to = [](const std::string& path) {
    return call("export_to_edf", {{"isDdMm", true}, {"dateSep", "."}, {"timeSep", ":"}, {"outputFilePath", path}});
  };
  const std::string beside_program = (home.versions / "MIT100.edf").string();
  const Session s = run_session(dir,
                                {call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}}),
                                 edf_to(home.bashrc), edf_to(home.program), edf_to(beside_program)},
                                home.env());
  ASSERT_EQ(s.status, 0);
  const auto a = answers(s);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_TRUE(a[0].contains("ok")) << a[0].dump();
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
}

// Every command that writes, pointed into the per-user versions folder and
// into the running program's own folder: refused with the program-folder
// text, and the folder keeps exactly what it held.
TEST(InvokeSession, NoWritingCommandChangesAFolderOfPrograms) {
  fixtures::TempDir dir;
  const FakeHome home(dir);
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::generated_records(2, 1);
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  const std::string protobuf = fixtures::page_protobuf_path(rec.work, rec.hat);
  const auto filter = fixtures::tzk_600_filter();
  const std::string filter_dir = fixtures::write_filter_constants_file(dir.root(), filter);
  const std::string act = dir.write("src/REC01.ACT", act_fixtures::header_text(act_fixtures::default_keys()) +
                                                         act_fixtures::record_rows(1, 3));
  const json load_ecg = call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}});
  const json load_act = call("get_act_from_file", {{"actFile", act}, {"workingDir", rec.work}});

  struct Row {
    const char* name;
    json before;  // a call that loads what the command works on, or null
    std::function<json(const std::string& folder)> command;
  };
  const Row rows[] = {
      {"record file of a loaded recording", nullptr,
       [&](const std::string& f) { return call("get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", f}}); }},
      {"ZEV, HRV, CQI and comments tables", load_ecg,
       [&](const std::string& f) {
         return call("write_to_zev_hrv_cqi", {{"filename", "R0101"}, {"workingDir", f}, {"userOrPc", "user"},
                                              {"datetimeFormat", "dd.mm.yy HH:MM:SS"}, {"pcPointOffset", -14}});
       }},
      {"enhanced DAT", load_ecg,
       [&](const std::string& f) {
         return call("write_to_enhanced_dat", {{"userOrPc", "pc"}, {"datFile", rec.dat}, {"workingFolder", f}});
       }},
      {"EDF", load_ecg,
       [&](const std::string& f) {
         return call("export_to_edf", {{"isDdMm", true}, {"dateSep", "."}, {"timeSep", ":"},
                                       {"outputFilePath", (fs::path(f) / "R0101.edf").string()}});
       }},
      {"processing files in the filter folder", load_ecg,
       [&](const std::string& f) {
         return call("process_file", {{"recordCount", 2}, {"filter", filter_json(filter)}, {"filterDir", f},
                                      {"protobufPath", protobuf}});
       }},
      {"processing one record in the filter folder", load_ecg,
       [&](const std::string& f) {
         return call("process_record_command", {{"id", 1}, {"filter", filter_json(filter)}, {"filterDir", f},
                                                {"protobufPath", protobuf}, {"idx", -1}});
       }},
      {"record files of a processed folder", nullptr,
       [&](const std::string& f) {
         return call("process_folder", {{"hatFiles", {rec.hat}}, {"workingDir", f}, {"filter", filter_json(filter)},
                                        {"filterDir", filter_dir}});
       }},
      {"ACT record file", nullptr,
       [&](const std::string& f) { return call("get_act_from_file", {{"actFile", act}, {"workingDir", f}}); }},
      {"BPM and comments tables", load_act,
       [&](const std::string& f) {
         return call("write_to_bpm_file", {{"filename", "REC01"}, {"workingDir", f},
                                           {"datetimeFormat", "dd.mm.yy HH:MM:SS"}});
       }},
  };
  const std::pair<const char*, fs::path> folders[] = {
      {"the per-user versions folder", home.versions},
      {"the running program's folder", fs::path(QV_BIN_DIR)},
  };
  for (const auto& [where, folder] : folders) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " in " + where);
      const auto before = snapshot(folder);
      std::vector<json> calls;
      if (!row.before.is_null()) calls.push_back(row.before);
      calls.push_back(row.command(folder.string()));
      const Session s = run_session(dir, calls, home.env());
      ASSERT_EQ(s.status, 0);
      const auto a = answers(s);
      ASSERT_EQ(a.size(), calls.size());
      if (!row.before.is_null()) ASSERT_TRUE(a.front().contains("ok")) << a.front().dump();
      std::string transcript;
      for (const auto& l : s.lines) transcript += l.dump() + "\n";
      EXPECT_NE(transcript.find(kProgramFolderText), std::string::npos) << transcript;
      EXPECT_FALSE(a.back().contains("ok") && a.back()["ok"] == "success") << transcript;
      EXPECT_EQ(snapshot(folder), before);
    }
  }
  EXPECT_EQ(slurp(home.program), "#!installed program\n");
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
    std::size_t records_after;  // in the file once the command went ahead
  };
  const Case cases[] = {
      {"get_record of a record the list lacks: the extension's write", "get_record",
       [](const fixtures::EcgRecording& rec, const std::string&, const std::string&) {
         return json{{"id", 3}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}};
       },
       3},
      {"process_record_command", "process_record_command",
       [&filter](const fixtures::EcgRecording&, const std::string& protobuf, const std::string& filter_dir) {
         return json{{"id", 1},  {"filter", filter_json(filter)}, {"filterDir", filter_dir},
                     {"protobufPath", protobuf}, {"idx", -1}};
       },
       2},
      {"process_file", "process_file",
       [&filter](const fixtures::EcgRecording&, const std::string& protobuf, const std::string& filter_dir) {
         return json{{"recordCount", 2}, {"filter", filter_json(filter)}, {"filterDir", filter_dir},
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
    shorter.name = "shorter";
    shorter.records.pop_back();
    const auto part = fixtures::write_ecg_recording(dir, shorter);
    {
      Driver maker;
      ASSERT_TRUE(maker.call("get_ecg_from_file", {{"hatFile", part.hat}, {"workingDir", part.work}}).contains("ok"));
    }
    fs::rename(part.record, rec.record);
    const std::string filter_dir = fixtures::write_filter_constants_file(dir.root(), filter);
    const std::string protobuf = fixtures::page_protobuf_path(rec.work, rec.hat);
    const json load = {{"hatFile", rec.hat}, {"workingDir", rec.work}};
    const json show_first = {{"id", 1}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}};

    Driver a, b;
    ASSERT_TRUE(a.call("get_ecg_from_file", load).contains("ok"));
    ASSERT_TRUE(b.call("get_ecg_from_file", load).contains("ok"));
    const json data = {{"bpm", 70},      {"qi_user", 1},   {"hrv_sdnn", -1},         {"hrv_rmssd", -1},
                       {"peaks", {10, 20}}, {"comment", "B's marks"}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};
    const json saved =
        b.call("save_record", {{"protobufFile", protobuf}, {"recordId", 1}, {"saveData", data}, {"hatFile", rec.hat}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    std::ifstream in(rec.record, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const json refused = a.call(c.cmd, c.args(rec, protobuf, filter_dir));
    EXPECT_EQ(refused, (json{{"err", "Record file changed on disk since it was loaded: " + protobuf}}));
    std::ifstream after_in(rec.record, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(after_in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, bytes) << "the other program's save is kept";

    // The next "Load Record": the load and the record's view.
    ASSERT_TRUE(a.call("get_ecg_from_file", load).contains("ok"));
    const json shown = a.call("get_record", show_first);
    ASSERT_TRUE(shown.contains("ok")) << shown.dump();
    const json view = json::parse(shown["ok"].get<std::string>());
    EXPECT_EQ(view["comment"], "B's marks");
    EXPECT_EQ(view["rPoints"]["user"], (json{10, 20}));
    // And the refused command goes ahead now, keeping B's save.
    const json again = a.call(c.cmd, c.args(rec, protobuf, filter_dir));
    ASSERT_TRUE(again.contains("ok")) << again.dump().substr(0, 200);
    auto stored = util::read_protobuf_file<record::RecordList>(rec.record);
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_EQ(stored->Records.size(), c.records_after);
    EXPECT_EQ(stored->Records[0].Comment, "B's marks");
  }
}

}  // namespace
