// The launcher's choice between the packaged program and a per-user one.
#include "packaging/launcher/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/system_error.h"
#include "framework/semver.h"

extern char** environ;

namespace launcher {

namespace stdfs = std::filesystem;

namespace {

// Waits for `pid` to end, for at most `limit`; kills it when it does not.
base::Result<int> wait_for(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR)
      return base::fail("cannot wait for it: " + base::system_error_text(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return base::fail("it did not answer in time");
    }
    ::usleep(2000);
  }
}

// Refuses what another user could have put in place or could change: the
// entry must belong to this user and be writable by no one else. `follow`:
// a link is judged by what it names (the versions folder may lie on another
// disk through a link the user made); otherwise a link is refused.
base::Status private_to_user(const stdfs::path& path, bool follow) {
  struct stat info {};
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
    return base::fail(path.string() + " cannot be checked: " + base::system_error_text(errno));
  if (S_ISLNK(info.st_mode)) return base::fail(path.string() + " is a link");
  if (info.st_uid != ::geteuid())
    return base::fail(path.string() + " belongs to user id " + std::to_string(info.st_uid) +
                      ", not to this user");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return base::fail(path.string() + " can be written by other users");
  return {};
}

}  // namespace

stdfs::path packaged_program(const stdfs::path& launcher) {
  return (launcher.parent_path() / kPackagedFolder / kProgram).lexically_normal();
}

base::Result<std::string> ask_version(const stdfs::path& program, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return base::fail("cannot ask its version: " + base::system_error_text(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string path = program.string();
  std::string flag = "--version";
  char* argv[] = {path.data(), flag.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return base::fail("cannot start it: " + base::system_error_text(spawned));
  }
  // A version is a short line; more than this is not an answer.
  std::string out;
  struct pollfd readable {
    pipe_fds[0], POLLIN, 0
  };
  while (out.size() < 256) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  auto status = wait_for(pid, deadline);
  if (!status) return base::fail(status.error());
  if (WIFSIGNALED(*status)) return base::fail("it ended with signal " + std::to_string(WTERMSIG(*status)));
  if (WEXITSTATUS(*status) != 0)
    return base::fail("it ended with status " + std::to_string(WEXITSTATUS(*status)));
  const std::size_t end = out.find('\n');
  if (end == std::string::npos) return base::fail("it printed no version");
  return out.substr(0, end);
}

base::Result<stdfs::path> newer_user_program(const stdfs::path& user_root, std::string_view packaged_version,
                                             std::chrono::milliseconds limit) {
  namespace updater = framework::updater;
  const stdfs::path link = user_root / "current";
  std::error_code ec;
  if (!stdfs::is_symlink(stdfs::symlink_status(link, ec))) return base::fail("");
  const stdfs::path target = stdfs::read_symlink(link, ec);
  if (ec) return base::fail("cannot read " + link.string() + ": " + ec.message());
  // The updater points the link at a version folder by its plain name;
  // anything else was not made by it.
  const std::string name = target.string();
  auto version = updater::parse_version(name);
  if (!version || target.has_parent_path())
    return base::fail(link.string() + " points at " + name + ", which is not a version folder");
  auto packaged = updater::parse_version(packaged_version);
  if (!packaged) return base::fail("the packaged version is not valid: " + packaged.error());
  if (updater::compare(*version, *packaged) <= 0) return base::fail("");

  const stdfs::path program = user_root / name / kProgram;
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0)
    return base::fail(program.string() + " is missing: " + base::system_error_text(errno));
  if (!S_ISREG(info.st_mode) || ::access(program.c_str(), X_OK) != 0)
    return base::fail(program.string() + " is not an executable file");
  // Nothing runs that another user could have written: the folders on the
  // way from the versions folder and both programs are this user's alone.
  const stdfs::path filter = user_root / name / kFilterProgram;
  std::error_code ignored;
  const bool has_filter = stdfs::exists(stdfs::symlink_status(filter, ignored));
  for (const auto& [path, follow] : {std::pair{user_root, true}, std::pair{user_root / name, false},
                                     std::pair{program, false}, std::pair{filter, false}}) {
    if (path == filter && !has_filter) continue;
    if (auto own = private_to_user(path, follow); !own) return base::fail(own.error());
  }
  auto answered = ask_version(program, limit);
  if (!answered) return base::fail(program.string() + " does not start: " + answered.error());
  if (*answered != name)
    return base::fail(program.string() + " answers version " + *answered + " instead of " + name);
  return program;
}

}  // namespace launcher
