// Tests of framework::process::run: exit codes, signals, start failures, the
// child's streams, descriptors, signals and working folder, and the timeout.
#include "framework/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "recorder/recorder_fixtures.h"

namespace {

namespace fs = std::filesystem;
using framework::process::Command;
using framework::process::run;

const fs::path kChild = fs::path(QV_BIN_DIR) / "framework_test_child";

Command child(std::vector<std::string> args) {
  return Command{kChild, std::move(args), {}};
}

// The report of the child's "report" mode: key to the values in line order.
std::multimap<std::string, std::string> read_report(const std::string& path) {
  std::multimap<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    out.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
  }
  return out;
}

std::string one(const std::multimap<std::string, std::string>& report, const std::string& key) {
  auto it = report.find(key);
  return it == report.end() ? "<missing>" : it->second;
}

TEST(ProcessRun, ExitCodesComeBackAsTheyWere) {
  struct Case {
    const char* name;
    std::string code;
    int expected;
  };
  const Case cases[] = {
      {"success", "0", 0},
      {"failure", "1", 1},
      {"other small code", "3", 3},
      {"largest code", "255", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool with_timeout : {false, true}) {
      SCOPED_TRACE(with_timeout ? "with timeout" : "no timeout");
      auto r = with_timeout ? run(child({"exit", c.code}), std::chrono::seconds(30))
                            : run(child({"exit", c.code}));
      ASSERT_TRUE(r.ok()) << r.error();
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ(**r, c.expected);
    }
  }
}

TEST(ProcessRun, ASignalLeavesNoCodeEvenWhenTheParentIgnoresIt) {
  // An ignored signal stays ignored across exec unless the start resets it.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &previous);
  auto plain = run(child({"signal"}));
  auto timed = run(child({"signal"}), std::chrono::seconds(30));
  sigaction(SIGTERM, &previous, nullptr);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_FALSE(plain->has_value());
  ASSERT_TRUE(timed.ok()) << timed.error();
  EXPECT_FALSE(timed->has_value());
}

TEST(ProcessRun, StartFailuresNameTheCause) {
  fixtures::TempDir dir;
  const std::string not_exec = dir.write("plain.txt", "#!/bin/sh\nexit 0\n");
  ::chmod(not_exec.c_str(), 0644);
  struct Case {
    const char* name;
    Command command;
    std::string expected;
  };
  const Case cases[] = {
      {"relative path is refused, no PATH search", Command{"framework_test_child", {"exit", "0"}, {}},
       "program path is not absolute: framework_test_child"},
      {"shell word is not looked up", Command{"sh", {"-c", "exit 0"}, {}},
       "program path is not absolute: sh"},
      {"missing file", Command{dir.path("nope"), {}, {}},
       "cannot start " + dir.path("nope") + ": No such file or directory"},
      {"file without execute permission", Command{not_exec, {}, {}},
       "cannot start " + not_exec + ": Permission denied"},
      {"missing working folder", Command{kChild, {"exit", "0"}, dir.path("no-such-folder")},
       "cannot start " + kChild.string() + ": No such file or directory"},
      {"NUL inside an argument", Command{kChild, {"exit", std::string("0\0rm", 4)}, {}},
       "argument contains a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.command);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST(ProcessRun, ChildStartsWithNullStreamsOwnFolderAndNothingInherited) {
  fixtures::TempDir dir;
  const std::string work = dir.path("work");
  fs::create_directory(work);
  const std::string report = dir.path("report.txt");
  // A descriptor of ours without close-on-exec, and a blocked signal and an
  // ignored SIGPIPE in this thread: none of them may reach the child.
  const int leaky = ::open(dir.write("held.txt", "x").c_str(), O_RDONLY);
  ASSERT_GE(leaky, 3);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);

  const std::vector<std::string> args = {"report",         report, "a b", "",
                                         "$(touch pwned)", "*",    "'q'", ";exit 9"};
  auto r = run(Command{kChild, args, work});

  sigaction(SIGPIPE, &old_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::close(leaky);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(*r, std::optional<int>(0));

  const auto facts = read_report(report);
  EXPECT_EQ(one(facts, "cwd"), fs::canonical(work).string());
  EXPECT_EQ(one(facts, "argc"), std::to_string(args.size() + 1));
  std::vector<std::string> seen;
  for (auto [it, end] = facts.equal_range("arg"); it != end; ++it) seen.push_back(it->second);
  std::vector<std::string> expected = {kChild.string()};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(seen, expected) << "arguments reach the child unchanged, no shell in between";
  EXPECT_FALSE(fs::exists(fs::path(work) / "pwned"));
  EXPECT_EQ(one(facts, "stdin_null"), "1");
  EXPECT_EQ(one(facts, "stdout_null"), "1");
  EXPECT_EQ(one(facts, "stderr_null"), "1");
  EXPECT_EQ(one(facts, "fds"), "0,1,2");
  EXPECT_EQ(one(facts, "sigusr1_blocked"), "0");
  EXPECT_EQ(one(facts, "sigpipe_default"), "1");
}

// Starts in a row on one thread into changing folders, each reused setup
// among them: every child starts in its own run's folder, or in the
// caller's when none is given, with the streams and descriptors as ever.
TEST(ProcessRun, StartsInARowEachGetTheirOwnFolder) {
  fixtures::TempDir dir;
  const std::string a = dir.path("a");
  const std::string b = dir.path("b");
  fs::create_directory(a);
  fs::create_directory(b);
  struct Case {
    const char* name;
    std::string folder;  // empty: the caller's
  };
  const Case cases[] = {
      {"first into a", a},         {"again into a", a},  {"into b", b},
      {"back into a", a},          {"the caller's", ""}, {"the caller's again", ""},
      {"b after the caller's", b},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = dir.path("report" + std::to_string(n++) + ".txt");
    auto r = run(Command{kChild, {"report", report}, c.folder});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(*r, std::optional<int>(0));
    const auto facts = read_report(report);
    EXPECT_EQ(one(facts, "cwd"),
              c.folder.empty() ? fs::current_path().string() : fs::canonical(c.folder).string());
    EXPECT_EQ(one(facts, "stdin_null"), "1");
    EXPECT_EQ(one(facts, "stdout_null"), "1");
    EXPECT_EQ(one(facts, "fds"), "0,1,2");
  }
}

TEST(ProcessRun, EmptyWorkingFolderKeepsTheCallers) {
  fixtures::TempDir dir;
  const std::string report = dir.path("report.txt");
  auto r = run(child({"report", report}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(one(read_report(report), "cwd"), fs::current_path().string());
}

TEST(ProcessRun, OutputNobodyReadsDoesNotStopTheChild) {
  // 4 MiB on each stream: far beyond any pipe buffer.
  auto r = run(child({"spew", std::to_string(4 << 20)}), std::chrono::seconds(60));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::optional<int>(0));
}

// The two ways of waiting with a limit: blocking while the watchdog thread
// keeps the limit, and the waitpid loop for kernels without pidfds.
class TimedWait : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { framework::process::use_waitpid_loop_for_tests(GetParam()); }
  void TearDown() override { framework::process::use_waitpid_loop_for_tests(false); }
};
INSTANTIATE_TEST_SUITE_P(Both, TimedWait, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WaitpidLoop" : "Watchdog"; });

TEST_P(TimedWait, ExitCodesAndSignalsComeBack) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"success", {"exit", "0"}, 0},
      {"failure", {"exit", "1"}, 1},
      {"signal", {"signal"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(child(c.args), std::chrono::seconds(30));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.expected);
  }
}

TEST_P(TimedWait, AHangingChildIsKilledAndReapedAtTheTimeout) {
  fixtures::TempDir dir;
  const std::string pid_file = dir.path("pid");
  const auto start = std::chrono::steady_clock::now();
  auto r = run(child({"hang", pid_file}), std::chrono::milliseconds(300));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "timed out");
  EXPECT_GE(waited, std::chrono::milliseconds(300)) << "the limit is not cut short";
  std::ifstream in(pid_file);
  int pid = 0;
  ASSERT_TRUE(in >> pid) << "the child started and wrote its pid";
  // Reaped: the pid is no child of ours any more, and nothing is left to wait for.
  const pid_t waited_pid = ::waitpid(pid, nullptr, WNOHANG);
  const int wait_error = errno;
  EXPECT_EQ(waited_pid, -1);
  EXPECT_EQ(wait_error, ECHILD);
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_P(TimedWait, AChildEndingBeforeTheLimitIsNotKept) {
  const auto start = std::chrono::steady_clock::now();
  auto r = run(child({"exit", "7"}), std::chrono::seconds(60));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::optional<int>(7));
  // Generous: only proves the wait ends with the child, not at the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The pid a "hang" child wrote to `path`, once it has.
int pid_written(const std::string& path) {
  for (;;) {
    std::ifstream in(path);
    int pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs side by side with different limits: a short limit that begins while a
// long one is kept still ends its own child on time, and only that one, the
// long run's child living on until something else ends it (here this test,
// so its run answers a signal, not "timed out").
TEST_P(TimedWait, AShortLimitBesideALongOneKillsOnlyItsOwnChild) {
  fixtures::TempDir dir;
  const std::string long_pid = dir.path("long");
  std::optional<base::Result<std::optional<int>>> long_run;
  std::thread beside([&] { long_run = run(child({"hang", long_pid}), std::chrono::minutes(2)); });
  const int pid = pid_written(long_pid);

  auto short_run = run(child({"hang", dir.path("short")}), std::chrono::milliseconds(200));
  ASSERT_FALSE(short_run.ok());
  EXPECT_EQ(short_run.error(), "timed out");
  // Still unreaped, so still the long run's child and no other process.
  EXPECT_EQ(::kill(pid, SIGKILL), 0);
  beside.join();
  ASSERT_TRUE(long_run.has_value());
  ASSERT_TRUE(long_run->ok()) << long_run->error();
  EXPECT_EQ(**long_run, std::nullopt);
}

// Descriptors this process has open.
std::vector<std::string> open_descriptors() {
  std::vector<std::string> out;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.' && std::atoi(e->d_name) != ::dirfd(d)) out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

// The ways a run waits for its child: no limit; a limit kept by the
// watchdog or by the waitpid loop.
struct WayOfWaiting {
  const char* name;
  std::optional<std::chrono::milliseconds> limit;
  bool waitpid_loop;
};
const WayOfWaiting kWaysOfWaiting[] = {
    {"no limit", std::nullopt, false},
    {"limit, watchdog", std::chrono::seconds(60), false},
    {"limit, waitpid loop", std::chrono::seconds(60), true},
};
// The waitpid loop for the scope's runs when asked for.
struct WaitingAs {
  explicit WaitingAs(bool loop) { framework::process::use_waitpid_loop_for_tests(loop); }
  ~WaitingAs() { framework::process::use_waitpid_loop_for_tests(false); }
};

// Work beside the child (`while_running`), in every way of waiting: called
// once, after the start and before the wait, while the child lives; not at
// all when the start fails; and a throw from it kills and reaps the child
// before it goes on.
TEST(ProcessRun, WorkBesideTheChildRunsWhileItLives) {
  for (const auto& way : kWaysOfWaiting) {
    SCOPED_TRACE(way.name);
    const WaitingAs waiting(way.waitpid_loop);
    fixtures::TempDir dir;

    const std::string pid_file = dir.path("pid");
    int calls = 0;
    bool alive = false;
    auto ended = run(child({"hang", pid_file}), way.limit, [&] {
      ++calls;
      const int pid = pid_written(pid_file);
      alive = ::kill(pid, 0) == 0;
      ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(ended.ok()) << ended.error();
    EXPECT_EQ(*ended, std::nullopt) << "the child ended by the signal sent beside it";
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(alive);

    calls = 0;
    auto missing = run(Command{dir.root() / "no-such-program", {}, {}}, way.limit, [&] { ++calls; });
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("cannot start ", 0), 0u) << missing.error();
    EXPECT_EQ(calls, 0);

    const std::string thrown_pid = dir.path("thrown");
    EXPECT_THROW(run(child({"hang", thrown_pid}), way.limit,
                     [&] {
                       pid_written(thrown_pid);
                       throw std::runtime_error("beside");
                     }),
                 std::runtime_error);
    const int pid = pid_written(thrown_pid);
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    const int wait_error = errno;
    EXPECT_EQ(reaped, -1);
    EXPECT_EQ(wait_error, ECHILD);
    EXPECT_EQ(::kill(pid, 0), -1);
  }
}

// Many children in a row, in each way of waiting (no limit; a limit kept by
// the watchdog or by the waitpid loop): every one is reaped, so no zombie is
// left to wait for, and none leaves a descriptor open here (a pidfd, say).
TEST(ProcessRun, ManyChildrenInARowLeaveNoZombieAndNoDescriptor) {
  const auto before = open_descriptors();
  for (const auto& way : kWaysOfWaiting) {
    SCOPED_TRACE(way.name);
    const WaitingAs waiting(way.waitpid_loop);
    for (int i = 0; i < 50; ++i) {
      auto r = run(child({"exit", std::to_string(i % 4)}), way.limit);
      ASSERT_TRUE(r.ok()) << r.error();
      ASSERT_EQ(*r, std::optional<int>(i % 4));
    }
    EXPECT_EQ(open_descriptors(), before);
    const pid_t any = ::waitpid(-1, nullptr, WNOHANG);
    const int wait_error = errno;
    EXPECT_EQ(any, -1);
    EXPECT_EQ(wait_error, ECHILD);
  }
}

}  // namespace
