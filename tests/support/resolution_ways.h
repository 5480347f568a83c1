// Test helper: ways to a file that the kernel follows while the C library's
// realpath cannot resolve them, for the checks that must look at the file
// that opened rather than at a path they rebuilt:
//  - beyond_path_max: a link whose way runs through links into folders of
//    long names, where the resolved text passes PATH_MAX, and back out by
//    "..": realpath fails with ENAMETOOLONG, open() reaches the file;
//  - chain: a chain of links one short of the kernel's limit of 40;
//  - as_user_in: a child process of another user whose working folder lies
//    in a folder it may not search: a relative path opens, realpath fails
//    with EACCES on the way down from "/".
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace fixtures {

class ResolutionWays {
 public:
  // Makes the long folders below `root` once: 12 folders of 250-character
  // names reached by the link "L1", five more below them by "L2" in the
  // twelfth, so that "L1/L2" lies 17 levels below `root`.
  explicit ResolutionWays(std::filesystem::path root) : root_(std::move(root)) {
    const std::string name(250, 'n');
    std::filesystem::path outer = root_;
    for (int i = 0; i < 12; ++i) outer /= name + std::to_string(i % 10);
    std::filesystem::create_directories(outer);
    std::filesystem::create_directory_symlink(outer, root_ / "L1");
    // The inner five cannot be named from "/" (their path passes
    // PATH_MAX): made one by one from a descriptor of the folder above.
    int fd = ::open(outer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string inner;
    for (int i = 0; i < 5; ++i) {
      const std::string part = name + "i" + std::to_string(i);
      if (::mkdirat(fd, part.c_str(), 0777) != 0) throw std::runtime_error("mkdirat failed");
      const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
      inner += (inner.empty() ? "" : "/") + part;
    }
    ::close(fd);
    std::filesystem::create_directory_symlink(inner, outer / "L2");
  }

  // A link `link` in `root` whose way to `target` (a path relative to
  // `root`) is longer than PATH_MAX once resolved as text.
  std::filesystem::path beyond_path_max(const std::string& link, const std::string& target) const {
    std::string way = "L1/L2/";
    for (int i = 0; i < 17; ++i) way += "../";
    std::filesystem::create_symlink(way + target, root_ / link);
    return root_ / link;
  }

  // A chain of 39 links in `root`, `link` first, the last leading to
  // `target` (relative to `root`); the links between are named after
  // `link` with a number before its extension.
  std::filesystem::path chain(const std::string& link, const std::string& target) const {
    const std::filesystem::path first(link);
    const std::string stem = first.stem().string();
    const std::string extension = first.extension().string();
    std::string next = target;
    for (int i = 38; i >= 1; --i) {
      const std::string name = stem + "-" + std::to_string(i) + extension;
      std::filesystem::create_symlink(next, root_ / name);
      next = name;
    }
    std::filesystem::create_symlink(next, root_ / link);
    return root_ / link;
  }

  // Runs `look` in a child process that works in `folder` as the user
  // "nobody", with every folder from `root` down to `folder`'s parent
  // searchable by it only as far as `locked`, which it may not search; the
  // child's answer comes back as text. Without the rights to change user
  // (not root) the look runs as this user, who owns `locked`: give it
  // mode 0 then, which only root would pass.
  static std::string as_user_in(const std::filesystem::path& folder, const std::filesystem::path& locked,
                                const std::function<std::string()>& look) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      ::close(pipe_fds[0]);
      const bool root = ::geteuid() == 0;
      if (::chdir(folder.c_str()) != 0) ::_exit(2);
      if (::chmod(locked.c_str(), root ? 0700 : 0) != 0) ::_exit(3);
      if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(4);
      const std::string answer = look();
      if (::write(pipe_fds[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
        ::_exit(5);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      answer.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(locked.c_str(), 0755);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("the child failed with " + std::to_string(status));
    return answer;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace fixtures
