// Real paths from the kernel: /proc/self/fd names what a descriptor is open
// on, however long the way to it was.
#include "base/real_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/regular_file.h"
#include "base/system_error.h"

namespace base {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

// Without /proc: the C library's resolution of the name, accepted only when
// it leads to the very file that is open.
Result<std::string> resolved_by_name(int fd, const std::string& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return fail(ec.message());
  struct stat open_info {};
  struct stat named_info {};
  if (::fstat(fd, &open_info) != 0) return fail(system_error_text(errno));
  if (::stat(real.c_str(), &named_info) != 0) return fail(system_error_text(errno));
  if (open_info.st_dev != named_info.st_dev || open_info.st_ino != named_info.st_ino)
    return fail(system_error_text(ESTALE));
  return real.string();
}

}  // namespace

Result<std::string> real_path_of_open_file(int fd, const std::string& path) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // The kernel writes at most a page; one byte more tells a cut answer.
  std::string target(8192, '\0');
  const ssize_t n = ::readlink(link, target.data(), target.size());
  if (n < 0) {
    // No /proc mounted: the only other way to tell.
    if (errno == ENOENT) return resolved_by_name(fd, path);
    return fail(system_error_text(errno));
  }
  if (static_cast<std::size_t>(n) == target.size()) return fail(system_error_text(ENAMETOOLONG));
  target.resize(static_cast<std::size_t>(n));
  // Anything but a path (a pipe, a socket) has no place in a folder.
  if (target.empty() || target.front() != '/') return fail(std::string(kNotRegularFile));
  struct stat info {};
  if (target.ends_with(kDeleted) && ::fstat(fd, &info) == 0 && info.st_nlink == 0)
    target.resize(target.size() - kDeleted.size());
  return target;
}

Result<std::filesystem::path> real_location_of(const std::filesystem::path& path) {
  if (auto usable = usable_path(path.native()); !usable) return fail(usable.error());
  std::filesystem::path existing = path;
  // The names below the longest part that exists, last name first.
  std::vector<std::filesystem::path> missing;
  while (true) {
    // A trailing "/" adds nothing.
    while (existing.has_relative_path() && existing.filename().empty()) existing = existing.parent_path();
    const std::filesystem::path opened = existing.empty() ? std::filesystem::path(".") : existing;
    FileDescriptor fd(::open(opened.c_str(), O_PATH | O_CLOEXEC));
    if (fd.get() >= 0) {
      auto real = real_path_of_open_file(fd.get(), opened.string());
      if (!real) return fail(real.error());
      std::filesystem::path location(*real);
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) location /= *it;
      location = location.lexically_normal();
      if (location.has_relative_path() && location.filename().empty()) location = location.parent_path();
      return location;
    }
    // Only a name that is not there (or a file where a folder would be) is
    // left for the write to make; anything else is not known.
    if ((errno != ENOENT && errno != ENOTDIR) || existing.empty() || !existing.has_relative_path())
      return fail(system_error_text(errno));
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
}

}  // namespace base
