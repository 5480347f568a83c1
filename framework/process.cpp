// Child processes on POSIX: posix_spawn of an absolute path, standard streams
// on /dev/null, and a wait that can give up, kill and reap.
#include "framework/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/regular_file.h"
#include "base/system_error.h"

extern char** environ;

namespace framework::process {
namespace {

std::atomic<bool> waitpid_loop_only{false};

// Owns the posix_spawn file actions and attributes of one start; the first
// failing call's error is kept.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool have_actions = false;
  bool have_attr = false;
  int error = 0;

  SpawnSetup() {
    const int a = posix_spawn_file_actions_init(&actions);
    have_actions = a == 0;
    check(a);
    const int b = posix_spawnattr_init(&attr);
    have_attr = b == 0;
    check(b);
  }
  ~SpawnSetup() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attr) posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void check(int rc) {
    if (rc != 0 && error == 0) error = rc;
  }
};

// The setup of every start: the standard streams on /dev/null, no
// descriptor above them, `dir` as the working folder when given, an empty
// signal mask and every signal's default action. Kept for the next start on
// the same thread into the same folder, which a batch of runs makes again
// and again: building it costs allocations and a look-up of the descriptor
// limit per file action, and posix_spawn only reads it. None, with `error`
// set, when a step fails.
const SpawnSetup* setup_for(const std::string& dir, int& error) {
  struct Kept {
    std::string dir;
    std::unique_ptr<SpawnSetup> setup;
  };
  thread_local Kept kept;
  if (kept.setup && kept.dir == dir) return kept.setup.get();
  auto setup = std::make_unique<SpawnSetup>();
  // The opens run in the child, so the parent never holds these descriptors.
  setup->check(posix_spawn_file_actions_addopen(&setup->actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  setup->check(posix_spawn_file_actions_addopen(&setup->actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
  setup->check(posix_spawn_file_actions_adddup2(&setup->actions, STDOUT_FILENO, STDERR_FILENO));
  // Any descriptor another thread opened without close-on-exec (a record
  // file being written, say) would otherwise live on in the child.
  setup->check(posix_spawn_file_actions_addclosefrom_np(&setup->actions, STDERR_FILENO + 1));
  if (!dir.empty()) setup->check(posix_spawn_file_actions_addchdir_np(&setup->actions, dir.c_str()));
  // Threads of a GUI block signals and may ignore SIGPIPE; exec keeps both,
  // and the child should start as from a shell.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  setup->check(posix_spawnattr_setsigmask(&setup->attr, &none));
  setup->check(posix_spawnattr_setsigdefault(&setup->attr, &all));
  setup->check(posix_spawnattr_setflags(&setup->attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  if (setup->error != 0) {
    error = setup->error;
    return nullptr;
  }
  kept.dir = dir;
  kept.setup = std::move(setup);
  return kept.setup.get();
}

// The status of a reaped child as the caller sees it: a code, or none for a
// signal.
std::optional<int> exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

// Blocks until `pid` has ended and reaps it.
int reap(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return 0;
    if (errno != EINTR) return errno;
  }
}

// Kills the children that outlive their limit, so that a run with a limit
// waits for its child in one blocking call as a run without one does, with
// no descriptor or poll per child: one thread for the whole process, started
// by the first such run, sleeping until the earliest limit among the runs in
// progress. A child is killed only while its run has it on the list, and the
// run takes it off before reaping it, so the pid never names a process that
// took it over.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // Never destroyed: its thread runs until the process ends.
  static Watchdog& instance() {
    static Watchdog* const watchdog = new Watchdog;
    return *watchdog;
  }

  // Puts `pid` on the list until `deadline`; 0 when no thread could be had.
  std::uint64_t watch(pid_t pid, Clock::time_point deadline) {
    const std::lock_guard lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { keep_watch(); }).detach();
      } catch (const std::system_error&) {
        return 0;
      }
      started_ = true;
    }
    const std::uint64_t ticket = ++last_ticket_;
    runs_.emplace(ticket, Run{pid, deadline, false});
    // The thread already wakes by then when it sleeps until an earlier limit
    // (with one limit for all runs, always but for the first).
    if (!wakes_at_ || deadline < *wakes_at_) woken_.notify_one();
    return ticket;
  }

  // Takes the run off the list: true when its limit passed and it was killed.
  bool release(std::uint64_t ticket) {
    const std::lock_guard lock(mutex_);
    const auto it = runs_.find(ticket);
    const bool killed = it->second.killed;
    runs_.erase(it);
    return killed;
  }

 private:
  struct Run {
    pid_t pid;
    Clock::time_point deadline;
    bool killed;
  };

  void keep_watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto now = Clock::now();
      std::optional<Clock::time_point> next;
      for (auto& [ticket, run] : runs_) {
        if (run.killed) continue;
        if (run.deadline <= now) {
          // Not reaped yet (its run holds it on the list): still our child.
          ::kill(run.pid, SIGKILL);
          run.killed = true;
        } else if (!next || run.deadline < *next) {
          next = run.deadline;
        }
      }
      wakes_at_ = next;
      if (next) {
        woken_.wait_until(lock, *next);
      } else {
        woken_.wait(lock);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  std::map<std::uint64_t, Run> runs_;
  std::uint64_t last_ticket_ = 0;
  bool started_ = false;
  // When the thread wakes next by itself; none while it waits for a run.
  std::optional<Clock::time_point> wakes_at_;
};

// Blocks until `pid` has ended, leaving it to be reaped. 0 or an errno.
int wait_ended(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Waits at most `limit` for `pid` to end. Returns 0 with `ended` and
// `status` set, or an errno. The way of waiting when the watchdog has no
// thread: a pidfd makes the wait a plain poll; kernels without one (or a
// sandbox that refuses it) get a waitpid loop whose sleep
// grows from 50 us to 5 ms, short enough that a fast child is not held up.
int wait_for(pid_t pid, std::chrono::milliseconds limit, bool& ended, int& status) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + limit;
  ended = false;
  const base::FileDescriptor pidfd(
      waitpid_loop_only.load() ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // A pidfd is close-on-exec by definition.
  if (pidfd.get() >= 0) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      // Round up, so a limit never expires a fraction of a millisecond early.
      const auto wait_ms = std::max<std::int64_t>(0, left.count() + 1);
      pollfd p{pidfd.get(), POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(wait_ms, 1 << 30)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n > 0) {
        ended = true;
        return reap(pid, status);
      }
      if (clock::now() >= deadline) return 0;
    }
  }
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      ended = true;
      return 0;
    }
    if (r < 0 && errno != EINTR) return errno;
    const auto now = clock::now();
    if (now >= deadline) return 0;
    const auto nap = std::min<clock::duration>(pause, deadline - now);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(nap).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ::nanosleep(&ts, nullptr);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::microseconds(5000));
  }
}

}  // namespace

base::Result<std::optional<int>> run(const Command& command, std::optional<std::chrono::milliseconds> timeout,
                                     const std::function<void()>& while_running) {
  const std::string program = command.program.string();
  if (!command.program.is_absolute()) return base::fail("program path is not absolute: " + program);
  if (base::has_nul(program)) return base::fail("argument contains a NUL character");
  for (const auto& a : command.args) {
    if (base::has_nul(a)) return base::fail("argument contains a NUL character");
  }
  const std::string dir = command.working_dir.string();
  if (base::has_nul(dir)) return base::fail("argument contains a NUL character");

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int setup_error = 0;
  const SpawnSetup* setup = setup_for(dir, setup_error);
  if (setup == nullptr)
    return base::fail("cannot start " + program + ": " + base::system_error_text(setup_error));

  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: no PATH search. glibc reports a failed
  // exec (missing file, no execute permission, a failed chdir) here.
  const int rc = ::posix_spawn(&pid, program.c_str(), &setup->actions, &setup->attr, argv.data(), environ);
  if (rc != 0) return base::fail("cannot start " + program + ": " + base::system_error_text(rc));

  int status = 0;
  // The limit counts from the start, the caller's work meanwhile included.
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  Watchdog* watchdog = nullptr;
  std::uint64_t ticket = 0;
  if (timeout && !waitpid_loop_only.load()) {
    watchdog = &Watchdog::instance();
    ticket = watchdog->watch(pid, deadline);
    if (ticket == 0) watchdog = nullptr;
  }
  if (while_running) {
    try {
      while_running();
    } catch (...) {
      ::kill(pid, SIGKILL);
      if (watchdog) watchdog->release(ticket);
      reap(pid, status);
      throw;
    }
  }
  if (!timeout) {
    if (const int e = reap(pid, status); e != 0)
      return base::fail("cannot wait for " + program + ": " + base::system_error_text(e));
    return exit_code(status);
  }
  if (watchdog) {
    const int e = wait_ended(pid);
    const bool killed = watchdog->release(ticket);
    if (e != 0) {
      ::kill(pid, SIGKILL);
      reap(pid, status);
      return base::fail("cannot wait for " + program + ": " + base::system_error_text(e));
    }
    reap(pid, status);
    if (killed) return base::fail("timed out");
    return exit_code(status);
  }
  bool ended = false;
  const auto left =
      std::max(std::chrono::milliseconds(0),
               std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  if (const int e = wait_for(pid, left, ended, status); e != 0) {
    // The child must not outlive a failed wait: kill it and reap it.
    ::kill(pid, SIGKILL);
    reap(pid, status);
    return base::fail("cannot wait for " + program + ": " + base::system_error_text(e));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    reap(pid, status);
    return base::fail("timed out");
  }
  return exit_code(status);
}

base::Status start_detached(const std::filesystem::path& program) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const int error_number = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error_number != 0)
    return base::fail("Cannot start " + path + ": " + base::system_error_text(error_number));
  return {};
}

void use_waitpid_loop_for_tests(bool on) {
  waitpid_loop_only = on;
}

}  // namespace framework::process
