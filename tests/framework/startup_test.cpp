// Start-up: the context thread (its stack, its name, its failures and the
// exit status 101), "--version", and the whole program run headless, where
// the setup hook must have run before the first call and calls go through
// the same bridge and permissions as in the window.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "headless_run.h"
#include "shell/run.h"
#include "shell/shell.h"

namespace {

using nlohmann::json;

// Turns a failed make_context into an exception, because a builder returns a plain
// ApplicationContext and has no other way to report an error. The values matter to callers: the
// thread test expects product name "P", and the --version test expects "1.0.0".
framework::ApplicationContext minimal_context() {
  const std::string config = R"({
    "productName": "P", "version": "1.0.0", "identifier": "P", "page": {"dist": "d"},
    "windows": [{"label": "main", "url": "index.html", "title": "T", "width": 8, "height": 6}],
    "bundle": {"icon": "i", "externalPrograms": []},
    "plugins": {"updater": {"endpoints": [], "pubkey": ""}}, "permissions": []})";
  auto c = framework::make_context({config, {}, {}, {}});
  if (!c) throw std::runtime_error(c.error());
  return std::move(*c);
}

// The builder records facts about the thread it runs on in locals captured by reference. They are
// read afterwards without a lock, which relies on build_context_on_thread having finished with its
// thread before it returns.
TEST(ContextThread, BuildsOnItsOwnNamedThreadWithAnEightMebibyteStack) {
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id builder;
  std::size_t stack = 0;
  char name[32] = {};
  auto context = shell::build_context_on_thread([&] {
    builder = std::this_thread::get_id();
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the size is the one really in force and not
    // merely the one asked for. The call fills attr with resources of its own, hence the destroy
    // after reading.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Linux limits a thread name to 16 bytes with its terminator. "create-context" takes 15, so it
    // comes back whole; a name two characters longer could not be set.
    pthread_getname_np(pthread_self(), name, sizeof name);
    return minimal_context();
  });
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->config.product_name, "P");
  EXPECT_NE(builder, caller);
  EXPECT_EQ(stack, 8u * 1024u * 1024u);
  EXPECT_STREQ(name, "create-context");
}

TEST(ContextThread, ReportsABuilderThatThrows) {
  ::testing::internal::CaptureStderr();
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void and would not fit the builder's type.
  auto context = shell::build_context_on_thread(
      []() -> framework::ApplicationContext { throw std::runtime_error("Invalid configuration: boom"); });
  // Ends the capture before the first ASSERT, which would leave the test early with stderr still
  // redirected.
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(context);
  // The failure is split in two: the caller gets this fixed sentence, while the exception's own
  // text appears only on stderr, after the thread's name.
  EXPECT_EQ(context.error(), "the generated application context failed during creation");
  EXPECT_EQ(err, "thread 'create-context' failed: Invalid configuration: boom\n");
}

TEST(ContextThread, ReportsAThreadThatCannotBeCreated) {
  // More stack than the address space can give.
  auto context = shell::build_context_on_thread(minimal_context, std::size_t{1} << 60);
  ASSERT_FALSE(context);
  // The wording says 8MiB although this call asked for 2^60 bytes: the size in the message does
  // not follow the argument.
  EXPECT_TRUE(context.error().starts_with("unable to create thread with 8MiB stack: ")) << context.error();
  // Something must come after the prefix, namely the cause. Its wording is left open because it
  // comes from the system.
  EXPECT_GT(context.error().size(), std::string("unable to create thread with 8MiB stack: ").size());
}

TEST(Run, StopsWithStatus101WhenTheContextFails) {
  char arg0[] = "qv-jvx-analyzer";
  char arg1[] = "--headless";
  // Laid out as main receives it: writable strings and a closing null pointer that the count of 2
  // leaves out.
  char* argv[] = {arg0, arg1, nullptr};
  struct Case {
    const char* name;
    shell::ContextBuilder build;
    std::size_t stack;
    std::string first_line_start;
  };
  // The first case pins both lines in order, the thread's report and then the context error. The
  // second stops at the prefix, since the system's reason follows it.
  const Case cases[] = {
      {"the builder throws", []() -> framework::ApplicationContext { throw std::runtime_error("broken"); },
       shell::kContextStackBytes,
       "thread 'create-context' failed: broken\n"
       "the generated application context failed during creation\n"},
      {"no thread", minimal_context, std::size_t{1} << 60, "unable to create thread with 8MiB stack: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // run_with hands the status back instead of ending the process, which is what lets one test go
    // through both failures.
    int status = shell::run_with(2, argv, c.build, c.stack);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 101);
    EXPECT_TRUE(err.starts_with(c.first_line_start)) << err;
  }
}

// --version stands second, after another option, so it has to be found anywhere among the
// arguments and must win over a start.
TEST(Run, VersionPrintsTheBuiltInVersionAndStartsNothing) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/qv-startup-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // The data directory would be made by a start; --version makes nothing.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1), 0);
  char arg0[] = "qv-jvx-analyzer";
  char arg1[] = "--automation";
  char arg2[] = "--version";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  ::testing::internal::CaptureStdout();
  const int status = shell::run_with(3, argv, minimal_context);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "1.0.0\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
  std::filesystem::remove_all(dir);
}

// The program itself, headless, in a home of its own.
class HeadlessProgram : public test_support::HeadlessRun {};

TEST_F(HeadlessProgram, AnswersTheFirstCallsWithTheStateInPlace) {
  const std::string filter =
      R"({"Version":1,"ID":1,"TargetFrequency":1,"Title":"t","Frequency":[1],"Delay":[1],"Period":[1],"Filters":[1]})";
  // The processing commands run only in the data folder's filter folder.
  const std::filesystem::path filter_dir = dir_ / "data" / "QV-JVX-Analyzer" / "filter_files";
  std::filesystem::create_directories(filter_dir);
  // Answers are looked up by id, so the ids need not be in order. The order of the messages does
  // matter: listen (8) must come before process_folder (9), or no handler would be there for the
  // folder's event.
  auto o = run({
      // A state command as the very first call: the setup hook has run.
      R"({"id":1,"cmd":"get_act_record","args":{"id":1,"idx":-1}})",
      R"({"id":2,"cmd":"plugin:app|version"})",
      R"({"id":3,"cmd":"plugin:fs|read_file","args":{"path":"/etc/hostname"}})",
      R"({"id":4,"cmd":"plugin:shell|execute","args":{"program":"sh"}})",
      R"({"id":5,"cmd":"get_duration_of_record","args":{"start":"01.02.2024 10:00:00","end":"01.02.2024 10:00:12","format":"dd.mm.yyyy HH:MM:SS"}})",
      R"({"id":6,"cmd":"no_such_command"})",
      R"({"id":7,"cmd":"plugin:path|resolve_directory","args":{"directory":"AppLocalData"}})",
      R"({"id":10,"cmd":"plugin:path|resolve_directory","args":{"directory":"Home"}})",
      R"({"id":8,"cmd":"plugin:event|listen","args":{"event":"num_of_records_in_folder","handler":1}})",
      R"({"id":9,"cmd":"process_folder","args":{"hatFiles":[],"workingDir":")" + dir_.string() +
          R"(","filterDir":")" + filter_dir.string() + R"(","filter":)" + filter + "}}",
  });
  EXPECT_EQ(o.status, 0) << o.err;
  json first = answer(o, 1);
  ASSERT_TRUE(first.is_object());
  EXPECT_FALSE(first["ok"]);  // nothing is loaded yet
  // The call has to fail, but for want of a record. The "state not managed" error would mean that
  // the command ran before the setup hook had put its state in place.
  EXPECT_NE(first["error"], shell::state_not_managed("get_act_record"));
  EXPECT_EQ(answer(o, 2)["value"], "2.0.0");
  // Calls 3 and 4 are refused by permission, which is a different error from the "not found" that
  // the unknown command 6 gets.
  EXPECT_EQ(answer(o, 3)["error"], "Command plugin:fs|read_file not allowed by ACL");
  EXPECT_EQ(answer(o, 4)["error"], "Command plugin:shell|execute not allowed by ACL");
  // From 10:00:00 to 10:00:12 is 12 seconds, answered as a floating-point number.
  EXPECT_EQ(answer(o, 5), (json{{"id", 5}, {"ok", true}, {"value", 12.0}}));
  EXPECT_EQ(answer(o, 6)["error"], "Command no_such_command not found");
  EXPECT_EQ(answer(o, 7)["value"], (dir_ / "data" / "QV-JVX-Analyzer").string());
  EXPECT_EQ(answer(o, 10)["value"], dir_.string());
  EXPECT_EQ(answer(o, 9), (json{{"id", 9}, {"ok", true}, {"value", "success"}}));
  // The folder's total reached the listener before the command's answer.
  std::size_t event_at = o.lines.size(), answer_at = o.lines.size();
  // Both positions start at lines.size(), meaning "not seen", so the ASSERT_LT below must pass
  // before event_at is used as an index.
  for (std::size_t i = 0; i < o.lines.size(); ++i) {
    if (o.lines[i].contains("event")) event_at = i;
    // The contains check comes first because [] on a missing key would add a null "id" to the
    // event's line and spoil the exact comparison below.
    if (o.lines[i].contains("id") && o.lines[i]["id"] == 9) answer_at = i;
  }
  ASSERT_LT(event_at, o.lines.size());
  // With no files given the total is 0, and the handlers list carries the number 1 that listen
  // registered.
  EXPECT_EQ(o.lines[event_at],
            (json{{"event", "num_of_records_in_folder"}, {"payload", 0}, {"handlers", {1}}}));
  EXPECT_LT(event_at, answer_at);
}

// The page's file service through the program's own bridge: a path holding
// a NUL (written "\u0000" in the message) is refused by every command, so
// "~/.bash_profile" NUL "/.." makes no folder of the login shell's file and
// nothing else is made, written, read or removed by the part before the NUL.
TEST_F(HeadlessProgram, TheFileServiceRefusesEveryPathHoldingANul) {
  const std::filesystem::path data = dir_ / "data" / "QV-JVX-Analyzer";
  std::filesystem::create_directories(data / "filter_files");
  std::filesystem::create_directories(dir_ / "Documents" / "proj");
  { std::ofstream(dir_ / ".bash_profile") << "# login shell\n"; }
  { std::ofstream(dir_ / "notes.txt") << "password=hunter2\n"; }
  { std::ofstream(data / "settings.json") << "{}"; }
  const std::string home = dir_.string();
  const std::string in_data = data.string();
  struct Case {
    const char* command;
    std::string args;  // JSON members after the path
    std::string path;  // JSON text, the NUL as its escape
  };
  const Case cases[] = {
      {"mkdir", "", home + "/.bash_profile\\u0000/.."},
      {"mkdir", "", home + "/.bashrc.d\\u0000/.."},
      {"mkdir", "", home + "/.gnupg\\u0000/.."},
      {"mkdir", "", home + "/Documents/proj/.git\\u0000/.."},
      {"read_text_file", "", home + "/notes.txt\\u0000.FLT"},
      {"write_text_file", R"(,"data":"{}")", in_data + "/settings.json\\u0000/../new.json"},
      {"write_file", R"(,"data":[1,2,3])", in_data + "/settings.json\\u0000.bin"},
      {"create", "", in_data + "/settings.json\\u0000.json"},
      {"remove", "", in_data + "/settings.json\\u0000x"},
      {"exists", "", home + "/.bash_profile\\u0000.missing"},
      {"read_dir", "", home + "/Documents\\u0000/x"},
      {"lstat", "", home + "/notes.txt\\u0000.missing"},
  };
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Builds the JSON by hand, so a case's extra members must begin with their own comma:
    // write_file becomes "path":"...","data":[1,2,3]. Ids are the index plus one, matching the
    // lookup below.
    messages.push_back(R"({"id":)" + std::to_string(i + 1) + R"(,"cmd":"plugin:fs|)" + cases[i].command +
                       R"(","args":{"path":")" + cases[i].path + "\"" + cases[i].args + "}}");
  }
  // All the messages go to one run, and the folders are inspected only after it ends, so a trace
  // left by any of the commands would show.
  auto o = run(messages);
  EXPECT_EQ(o.status, 0) << o.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(messages[i]);
    const json a = answer(o, static_cast<int>(i + 1));
    ASSERT_TRUE(a.is_object());
    EXPECT_EQ(a["ok"], false);
    // The error names the bare command, without the "plugin:fs|" prefix it was called by.
    EXPECT_EQ(a["error"], "invalid args `path` for command `" + std::string(cases[i].command) +
                              "`: path contains a NUL character");
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / ".bash_profile"));
  for (const char* made : {".bashrc.d", ".gnupg", "Documents/proj/.git"})
    EXPECT_FALSE(std::filesystem::exists(dir_ / made)) << made;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing. The exact list
  // catches a stray new.json as well as a removed settings.json.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filter_files", "settings.json"}));
  std::ifstream settings(data / "settings.json");
  // The bytes 1, 2, 3 from the write_file case would show up here had its path been cut at the
  // NUL.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(settings), {}), "{}");
}

}  // namespace
