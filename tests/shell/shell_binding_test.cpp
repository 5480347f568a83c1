// The command table's argument binding: the first failing key in binding
// order wins, with the exact rejection text, and the body never runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "recorder/recorder_fixtures.h"
#include "shell/app_handle_impl.h"
#include "shell/shell.h"

namespace {

using nlohmann::json;

// Calls one command and waits for its one answer.
struct Answer {
  bool handled = false;
  bool at_once = false;  // answered before invoke_handler returned
  bool ok = false;
  std::string payload;
};

Answer call(shell::Shell& shell, const std::string& name, const json& args) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Answer a;
  auto reply = std::make_shared<shell::Reply>([&](bool ok, std::string payload) {
    std::lock_guard lock(m);
    a.ok = ok;
    a.payload = std::move(payload);
    done = true;
    cv.notify_all();
  });
  a.handled = shell.invoke_handler(name, args, reply);
  reply.reset();
  if (!a.handled) return a;
  std::unique_lock lock(m);
  a.at_once = done;
  cv.wait(lock, [&] { return done; });
  return a;
}

std::shared_ptr<shell::ShellAppHandle> quiet_app() {
  return std::make_shared<shell::ShellAppHandle>(nullptr, "/nonexistent/qv_jvx_filters_tarn");
}

const json kFilter = {
    {"Version", 1},        {"ID", 7},         {"TargetFrequency", 150}, {"Title", "t"},
    {"Frequency", {1, 2}}, {"Delay", {3, 4}}, {"Period", {5, 6, 7}},    {"Filters", json::array()}};
const json kSaveData = {{"bpm", 60},       {"qi_user", 1},   {"hrv_sdnn", 1.5},        {"hrv_rmssd", 2},
                        {"peaks", {1, 2}}, {"comment", "c"}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 0}};
const json kActSaveData = {{"peaks", {1}},  {"bpm_user", 60},         {"hz_user", 1},
                           {"comment", ""}, {"timeZoneLabel", "UTC"}, {"timeZoneHours", 1}};

std::string missing(const std::string& command, const std::string& key) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command +
         " missing required key " + key;
}

std::string invalid(const std::string& command, const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// One case a failing key: the call and its exact rejection.
struct RejectionCase {
  const char* name;
  std::string command;
  json args;
  std::string expected;
};
const std::vector<RejectionCase>& rejection_cases() {
  static const std::vector<RejectionCase> cases = {
      // A missing key of every command: the first key in binding order.
      {"get_header without filePath", "get_header", json::object(), missing("get_header", "filePath")},
      {"get_dat_data without filePath", "get_dat_data", json::object(), missing("get_dat_data", "filePath")},
      {"get_dat_header_raw takes file, not filePath",
       "get_dat_header_raw",
       {{"filePath", "x"}},
       missing("get_dat_header_raw", "file")},
      {"get_ids_from_hat", "get_ids_from_hat", json::object(), missing("get_ids_from_hat", "filePath")},
      {"get_ids_from_act", "get_ids_from_act", json::object(), missing("get_ids_from_act", "filePath")},
      {"get_ecg_protobuf", "get_ecg_protobuf", json::object(), missing("get_ecg_protobuf", "filePath")},
      {"get_duration_of_record reads start, end, format in order",
       "get_duration_of_record",
       {{"start", "a"}, {"format", "f"}},
       missing("get_duration_of_record", "end")},
      {"get_record without id and idx reports id alone",
       "get_record",
       {{"hatFile", "h"}, {"workingDir", "w"}},
       missing("get_record", "id")},
      {"get_record without idx",
       "get_record",
       {{"id", 1}, {"hatFile", "h"}, {"workingDir", "w"}},
       missing("get_record", "idx")},
      {"save_record without saveData",
       "save_record",
       {{"protobufFile", "p"}, {"recordId", 1}},
       missing("save_record", "saveData")},
      {"get_ecg_from_file without workingDir",
       "get_ecg_from_file",
       {{"hatFile", "h"}},
       missing("get_ecg_from_file", "workingDir")},
      {"process_file without recordCount",
       "process_file",
       {{"filter", kFilter}},
       missing("process_file", "recordCount")},
      {"process_record_command reads idx last",
       "process_record_command",
       {{"id", 1}, {"filter", kFilter}, {"filterDir", "d"}, {"protobufPath", "p"}},
       missing("process_record_command", "idx")},
      {"process_folder without hatFiles", "process_folder", json::object(),
       missing("process_folder", "hatFiles")},
      {"export_to_edf without isDdMm", "export_to_edf", json::object(), missing("export_to_edf", "isDdMm")},
      {"write_to_enhanced_dat without workingFolder",
       "write_to_enhanced_dat",
       {{"userOrPc", "user"}, {"datFile", "d"}},
       missing("write_to_enhanced_dat", "workingFolder")},
      {"write_to_zev_hrv_cqi without pcPointOffset",
       "write_to_zev_hrv_cqi",
       {{"filename", "f"}, {"workingDir", "w"}, {"userOrPc", "user"}, {"datetimeFormat", "x"}},
       missing("write_to_zev_hrv_cqi", "pcPointOffset")},
      {"get_act_header", "get_act_header", json::object(), missing("get_act_header", "filePath")},
      {"get_act_from_file without actFile",
       "get_act_from_file",
       {{"workingDir", "w"}},
       missing("get_act_from_file", "actFile")},
      {"get_act_record without idx", "get_act_record", {{"id", 1}}, missing("get_act_record", "idx")},
      {"save_act_record without saveData",
       "save_act_record",
       {{"protobufFile", "p"}, {"recordId", 1}},
       missing("save_act_record", "saveData")},
      {"write_to_bpm_file without datetimeFormat",
       "write_to_bpm_file",
       {{"filename", "f"}, {"workingDir", "w"}},
       missing("write_to_bpm_file", "datetimeFormat")},

      // Wrong kinds and ranges.
      {"a text given as a number",
       "get_header",
       {{"filePath", 5}},
       invalid("get_header", "filePath", "invalid type: integer `5`, expected a borrowed string")},
      {"an owned text given as null",
       "process_file",
       {{"recordCount", 1}, {"filter", kFilter}, {"filterDir", nullptr}, {"protobufPath", "p"}},
       invalid("process_file", "filterDir", "invalid type: null, expected a string")},
      {"an i32 given as a string",
       "get_record",
       {{"id", "12"}, {"idx", -1}, {"hatFile", "h"}, {"workingDir", "w"}},
       invalid("get_record", "id", "invalid type: string \"12\", expected i32")},
      {"an i32 out of range",
       "write_to_zev_hrv_cqi",
       {{"filename", "f"},
        {"workingDir", "w"},
        {"userOrPc", "user"},
        {"datetimeFormat", "x"},
        {"pcPointOffset", 3000000000LL}},
       invalid("write_to_zev_hrv_cqi", "pcPointOffset", "invalid value: integer `3000000000`, expected i32")},
      {"an i32 below range",
       "get_act_record",
       {{"id", -2147483649LL}, {"idx", 0}},
       invalid("get_act_record", "id", "invalid value: integer `-2147483649`, expected i32")},
      {"a null where an i32 is expected",
       "save_record",
       {{"protobufFile", "p"}, {"recordId", nullptr}},
       invalid("save_record", "recordId", "invalid type: null, expected i32")},
      {"an i64 with a fraction",
       "get_act_record",
       {{"id", 1}, {"idx", 1.5}},
       invalid("get_act_record", "idx", "invalid type: floating point `1.5`, expected i64")},
      {"an i64 out of range",
       "process_file",
       {{"recordCount", 10000000000000000000ULL}},
       invalid("process_file", "recordCount", "invalid value: integer `10000000000000000000`, expected i64")},
      {"a boolean given as a number",
       "export_to_edf",
       {{"isDdMm", 1}},
       invalid("export_to_edf", "isDdMm", "invalid type: integer `1`, expected a boolean")},
      {"a list of texts given as a text",
       "process_folder",
       {{"hatFiles", "a.HAT"}},
       invalid("process_folder", "hatFiles", "invalid type: string \"a.HAT\", expected a sequence")},
      {"a list of texts holding a number",
       "process_folder",
       {{"hatFiles", {"a.HAT", 3}}},
       invalid("process_folder", "hatFiles", "invalid type: integer `3`, expected a string")},
      {"a struct argument goes through its reader",
       "process_folder",
       {{"hatFiles", json::array()}, {"workingDir", "w"}, {"filter", {{"Version", 1}}}},
       invalid("process_folder", "filter", "missing field `ID`")},
      {"a save struct's reader text",
       "save_record",
       {{"protobufFile", "p"}, {"recordId", 1}, {"saveData", nullptr}},
       invalid("save_record", "saveData", "invalid type: null, expected struct SaveData")},
  };
  return cases;
}

TEST(ShellBinding, RejectionTexts) {
  shell::Shell shell(quiet_app());
  shell.setup();
  for (const auto& c : rejection_cases()) {
    SCOPED_TRACE(c.name);
    const Answer a = call(shell, c.command, c.args);
    EXPECT_TRUE(a.handled);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.payload, c.expected);
  }
}

// Every row of the shell's own table, through the dispatcher: with the keys
// before it given, each key is the one reported missing, so every key is
// required and they are read in the row's order; at each key one kind of
// value binds and every other kind, null among them, is refused with that
// key's text; a refusal is answered at once, before anything runs. What the
// keys are is held by their callers: a row spelled otherwise than the page
// fails the page flows, whose harness reports every page call the
// application refuses to bind, and one spelled or ordered otherwise than its
// body's parameters fails the sessions that call the command.
TEST(ShellBinding, EveryRowOfTheTableBindsItsKeysInOrder) {
  // Texts that bind are paths in a folder of the test's own: a body that
  // runs once every key is bound finds nothing there and writes nowhere else.
  fixtures::TempDir dir;
  const json text = dir.path("absent/x");
  // A value of each kind the argument readers take.
  const std::vector<std::pair<const char*, json>> kinds = {
      {"a text", text},
      {"an integer", 1},
      {"a boolean", true},
      {"a list", json::array()},
      {"a filter", kFilter},
      {"an ECG save", kSaveData},
      {"an ACT save", kActSaveData},
  };
  const auto rows = shell::command_keys();
  // A listing that lost rows would check nothing of them.
  for (const auto& c : rejection_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(std::ranges::any_of(rows, [&](const shell::CommandKeys& r) { return r.name == c.command; }));
  }
  shell::Shell shell(quiet_app());
  shell.setup();
  for (const auto& row : rows) {
    const std::string command(row.name);
    SCOPED_TRACE(command);
    EXPECT_FALSE(row.keys.empty());
    json args = json::object();
    for (const auto key_view : row.keys) {
      const std::string key(key_view);
      SCOPED_TRACE("at " + key);
      const std::string refused = "invalid args `" + key + "` for command `" + command + "`: ";

      const Answer absent = call(shell, command, args);
      EXPECT_TRUE(absent.handled);
      EXPECT_TRUE(absent.at_once);
      EXPECT_FALSE(absent.ok);
      EXPECT_EQ(absent.payload, missing(command, key));

      json given = args;
      given[key] = nullptr;
      const Answer null = call(shell, command, given);
      EXPECT_TRUE(null.at_once);
      EXPECT_FALSE(null.ok);
      EXPECT_EQ(null.payload.rfind(refused + "invalid type: null, expected ", 0), 0u) << null.payload;

      std::vector<const char*> bound;
      for (const auto& [kind, value] : kinds) {
        SCOPED_TRACE(kind);
        given[key] = value;
        const Answer a = call(shell, command, given);
        EXPECT_TRUE(a.handled);
        if (a.payload.rfind(refused, 0) != 0) {
          bound.push_back(kind);
          args[key] = given[key];
          continue;
        }
        EXPECT_TRUE(a.at_once);
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.payload, missing(command, key));
        EXPECT_GT(a.payload.size(), refused.size()) << "a refusal without its reason";
      }
      ASSERT_EQ(bound.size(), 1u) << "kinds that bind: " << testing::PrintToString(bound);
    }
    // Every key given: the row binds, and whatever the body answers is no
    // binding text.
    const Answer full = call(shell, command, args);
    EXPECT_TRUE(full.handled);
    EXPECT_NE(full.payload.rfind("invalid args `", 0), 0u) << full.payload;
  }
}

TEST(ShellBinding, UnknownNamesAreNotHandled) {
  shell::Shell shell(quiet_app());
  shell.setup();
  for (const char* name : {"Get_header", "get_header ", "", "plugin:fs|read_dir", "get_headers"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call(shell, name, json::object()).handled);
  }
  EXPECT_EQ(shell::not_found_text("Get_header"), "Command Get_header not found");
}

TEST(ShellBinding, StateCommandsNeedTheStateRegistered) {
  shell::Shell shell(quiet_app());  // no setup()
  const Answer a = call(shell, "get_act_record", {{"id", 1}, {"idx", -1}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(
      a.payload,
      "state not managed for field `state` on command `get_act_record`. You must call `.manage()` before "
      "using this command");
  // A command without state still runs.
  const Answer d =
      call(shell, "get_duration_of_record",
           {{"start", "01.01.24 00:00:00"}, {"end", "01.01.24 00:00:12"}, {"format", "dd.mm.yy HH:MM:SS"}});
  EXPECT_TRUE(d.ok) << d.payload;
}

TEST(ShellBinding, ResultsArriveAsJsonValues) {
  shell::Shell shell(quiet_app());
  shell.setup();
  // A number stays a number, unknown keys are ignored.
  const Answer number = call(shell, "get_duration_of_record",
                             {{"start", "01.01.24 00:00:00.000"},
                              {"end", "01.01.24 00:00:12.500"},
                              {"format", "dd.mm.yy HH:MM:SS.f"},
                              {"extra", {1, 2}}});
  ASSERT_TRUE(number.ok) << number.payload;
  EXPECT_EQ(number.payload, "12.5");
  // A state command before anything was loaded sees empty lists: the
  // record lookup by position fails in an orderly way.
  const Answer record = call(shell, "get_act_record", {{"id", 1}, {"idx", 0}});
  EXPECT_FALSE(record.ok);
  EXPECT_FALSE(record.payload.empty());
  // A body's error text passes unchanged.
  const Answer missing_file = call(shell, "get_ids_from_hat", {{"filePath", "/nonexistent/x.HAT"}});
  EXPECT_FALSE(missing_file.ok);
  EXPECT_EQ(missing_file.payload.rfind("Failed to open file", 0), 0u) << missing_file.payload;
}

}  // namespace
