// /usr/bin/qv-jvx-analyzer: starts the user's newer per-user version when it
// is sound, else the program the package installed beside this launcher,
// with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/system_error.h"
#include "framework/paths.h"
#include "framework/updater.h"
#include "packaging/launcher/launcher.h"

namespace {

// How long a per-user program may take to answer its version.
constexpr std::chrono::seconds kAskLimit{10};

void start(const std::filesystem::path& program, int argc, char** argv) {
  std::vector<char*> args;
  std::string path = program.string();
  args.push_back(path.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "qv-jvx-analyzer: cannot locate the launcher: %s\n", ec.message().c_str());
    return 127;
  }
  const std::filesystem::path packaged = launcher::packaged_program(self);
  if (auto user_root = framework::paths::user_versions_dir()) {
    auto user = launcher::newer_user_program(*user_root, QV_PACKAGED_VERSION, kAskLimit);
    if (user) {
      start(*user, argc, argv);
      std::fprintf(stderr, "qv-jvx-analyzer: cannot start %s: %s; starting the installed version\n",
                   user->c_str(), base::system_error_text(errno).c_str());
    } else if (!user.error().empty()) {
      std::fprintf(stderr,
                   "qv-jvx-analyzer: not starting the per-user version: %s; starting the installed version\n",
                   user.error().c_str());
    }
  }
  start(packaged, argc, argv);
  std::fprintf(stderr, "qv-jvx-analyzer: cannot start %s: %s\n", packaged.c_str(),
               base::system_error_text(errno).c_str());
  return 127;
}
