// Opening inputs and in-place outputs, regular files only.
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/system_error.h"
#include "base/write_guard.h"

namespace base {
namespace {

// Back to blocking reads and writes; O_NONBLOCK was only for the open.
bool clear_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

Result<Stream> as_stream(Result<FileDescriptor> fd, const char* mode) {
  if (!fd) return fail(fd.error());
  std::FILE* stream = ::fdopen(fd->get(), mode);
  if (stream == nullptr) return fail(system_error_text(errno));
  fd->release();  // the stream owns it now
  return Stream(stream);
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Status usable_path(std::string_view path) {
  if (has_nul(path)) return fail(std::string(kNulInPath));
  return {};
}

bool path_is_taken(const std::string& path) {
  if (has_nul(path)) return true;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

int FileDescriptor::close() {
  if (fd_ < 0) return 0;
  const int result = ::close(release());
  return result == 0 ? 0 : errno;
}

Result<FileDescriptor> open_for_reading(const std::string& path) {
  if (auto usable = usable_path(path); !usable) return fail(usable.error());
  // O_NOCTTY: a terminal named here must not become the process's own.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // A socket, or a device without its driver, fails the open with ENXIO.
  if (fd.get() < 0) return fail(errno == ENXIO ? std::string(kNotRegularFile) : system_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return fail(std::string(kNotRegularFile));
  if (!clear_nonblocking(fd.get())) return fail(system_error_text(errno));
  return fd;
}

Result<Stream> open_stream_for_reading(const std::string& path) {
  return as_stream(open_for_reading(path), "rb");
}

Result<FileDescriptor> open_for_writing(const std::string& path) {
  auto target = write_target(path);
  if (!target) return fail(target.error());
  // Not truncated by the open: what is there is looked at first. A FIFO
  // without a reader fails this open with ENXIO instead of blocking it, and
  // so does a socket or a device without its driver. O_NOFOLLOW: a link put
  // in the target's place after the check is not written through.
  FileDescriptor fd(
      ::open(target->c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(errno == ENXIO ? std::string(kNotRegularFile) : system_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFile));
  // Looked at on the open file, so the name checked is the file truncated.
  if (info.st_nlink > 1) return fail(std::string(kOtherLinks));
  if (!clear_nonblocking(fd.get())) return fail(system_error_text(errno));
  if (::ftruncate(fd.get(), 0) != 0) return fail(system_error_text(errno));
  return fd;
}

Result<Stream> open_stream_for_writing(const std::string& path) {
  return as_stream(open_for_writing(path), "wb");
}

}  // namespace base
