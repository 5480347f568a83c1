// Test child of the process layer: exits, dies, hangs, floods its output or
// reports what it was started with, as its first argument says.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Two names mean the same file when device and inode number agree, so it doesn't matter how the
// descriptor was opened. A closed descriptor makes fstat fail and counts as "not the same".
bool same_file(int fd, const char* path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One "key value" line per fact; the test reads them back.
int report(const char* file, int argc, char** argv) {
  std::FILE* out = std::fopen(file, "w");
  if (out == nullptr) return 2;
  char cwd[4096];
  std::fprintf(out, "cwd %s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
  std::fprintf(out, "argc %d\n", argc);
  for (int i = 0; i < argc; i++) std::fprintf(out, "arg %s\n", argv[i]);
  std::fprintf(out, "stdin_null %d\n", same_file(0, "/dev/null") ? 1 : 0);
  std::fprintf(out, "stdout_null %d\n", same_file(1, "/dev/null") ? 1 : 0);
  std::fprintf(out, "stderr_null %d\n", same_file(2, "/dev/null") ? 1 : 0);
  // Descriptors open besides the report file and the directory being read.
  const int own = fileno(out);
  // Listing the descriptors opens one more, and the report file is open already; both are taken
  // out below, so what remains was open when the report began.
  DIR* d = opendir("/proc/self/fd");
  std::string fds;
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd == own || fd == dirfd(d)) continue;
      fds += (fds.empty() ? "" : ",") + std::string(e->d_name);
    }
    closedir(d);
  }
  std::fprintf(out, "fds %s\n", fds.c_str());
  sigset_t blocked;
  // With a null new set the call changes nothing and only reads the current mask.
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  std::fprintf(out, "sigusr1_blocked %d\n", sigismember(&blocked, SIGUSR1));
  struct sigaction sa;
  sigaction(SIGPIPE, nullptr, &sa);
  std::fprintf(out, "sigpipe_default %d\n", sa.sa_handler == SIG_DFL ? 1 : 0);
  // Buffered lines may reach the disk only at the close, so a failed close also gives exit code 2.
  return std::fclose(out) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "signal") {
    // SIGTERM's default action ends the process here; the exit code 0 is reached only if the
    // process survives the signal and a handled one ends the pause.
    kill(getpid(), SIGTERM);
    pause();
    return 0;
  }
  if (mode == "hang") {
    if (argc > 2) {
      std::FILE* f = std::fopen(argv[2], "w");
      if (f != nullptr) {
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        // Closing before the endless wait flushes the process id, so a reader can find it while
        // this process hangs.
        std::fclose(f);
      }
    }
    for (;;) pause();
  }
  if (mode == "spew" && argc > 2) {
    const long total = std::atol(argv[2]);
    std::vector<char> line(1024, 'x');
    line.back() = '\n';
    // The total counts for each stream, in whole lines of 1024 bytes: 1500 gives two rounds, so
    // 2048 bytes on stdout and as many on stderr.
    for (long done = 0; done < total; done += static_cast<long>(line.size())) {
      if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) return 3;
      if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size()) return 3;
    }
    return 0;
  }
  if (mode == "report" && argc > 2) return report(argv[2], argc, argv);
  // An unknown mode, or a mode without the argument it needs, ends here.
  return 100;
}
