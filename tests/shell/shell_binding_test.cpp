// The command table's argument binding: the first failing key in binding
// order wins, with the exact rejection text, and the body never runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_handle_impl.h"
#include "shell/shell.h"

namespace {

using nlohmann::json;

// Calls one command and waits for its one answer.
struct Answer {
  bool handled = false;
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

TEST(ShellBinding, RejectionTexts) {
  struct Case {
    const char* name;
    std::string command;
    json args;
    std::string expected;
  };
  const Case cases[] = {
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
  shell::Shell shell(quiet_app());
  shell.setup();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = call(shell, c.command, c.args);
    EXPECT_TRUE(a.handled);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.payload, c.expected);
  }
}

// Every key of every command, in binding order: with the keys before it
// given, each one is the one reported missing. A table row that names its
// keys in another order than the page's, or spells one differently, fails
// here even where two keys share a type.
TEST(ShellBinding, EveryCommandReadsItsKeysInOrder) {
  const json text = "x";
  const json i32 = 1;
  const json i64 = 2;
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, json>>>> commands = {
      {"get_header", {{"filePath", text}}},
      {"get_dat_data", {{"filePath", text}}},
      {"get_dat_header_raw", {{"file", text}}},
      {"get_ids_from_hat", {{"filePath", text}}},
      {"get_ids_from_act", {{"filePath", text}}},
      {"get_ecg_protobuf", {{"filePath", text}}},
      {"get_duration_of_record", {{"start", text}, {"end", text}, {"format", text}}},
      {"get_record", {{"id", i32}, {"idx", i64}, {"hatFile", text}, {"workingDir", text}}},
      {"save_record", {{"protobufFile", text}, {"recordId", i32}, {"saveData", kSaveData}}},
      {"get_ecg_from_file", {{"hatFile", text}, {"workingDir", text}}},
      {"process_file",
       {{"recordCount", i64}, {"filter", kFilter}, {"filterDir", text}, {"protobufPath", text}}},
      {"process_record_command",
       {{"id", i32}, {"filter", kFilter}, {"filterDir", text}, {"protobufPath", text}, {"idx", i64}}},
      {"process_folder",
       {{"hatFiles", json::array()}, {"workingDir", text}, {"filter", kFilter}, {"filterDir", text}}},
      {"export_to_edf", {{"isDdMm", true}, {"dateSep", text}, {"timeSep", text}, {"outputFilePath", text}}},
      {"write_to_enhanced_dat", {{"userOrPc", text}, {"datFile", text}, {"workingFolder", text}}},
      {"write_to_zev_hrv_cqi",
       {{"filename", text},
        {"workingDir", text},
        {"userOrPc", text},
        {"datetimeFormat", text},
        {"pcPointOffset", i32}}},
      {"get_act_header", {{"filePath", text}}},
      {"get_act_from_file", {{"actFile", text}, {"workingDir", text}}},
      {"get_act_record", {{"id", i32}, {"idx", i64}}},
      {"save_act_record", {{"protobufFile", text}, {"recordId", i32}, {"saveData", kActSaveData}}},
      {"write_to_bpm_file", {{"filename", text}, {"workingDir", text}, {"datetimeFormat", text}}},
  };
  shell::Shell shell(quiet_app());
  shell.setup();
  for (const auto& [command, keys] : commands) {
    json args = json::object();
    for (const auto& [key, value] : keys) {
      SCOPED_TRACE(command + " before " + key);
      const Answer a = call(shell, command, args);
      EXPECT_TRUE(a.handled);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.payload, missing(command, key));
      args[key] = value;
    }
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
