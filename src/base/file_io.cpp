// Whole-file reads, the one atomic file writer, and the system's error texts.
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/regular_file.h"

namespace base {

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

Result<std::string> read_file_bytes(const std::string& path) {
  auto file = open_stream_for_reading(path);
  if (!file) return fail(file.error());
  std::FILE* const raw = file->get();
  struct stat info {};
  if (::fstat(::fileno(raw), &info) != 0) return fail(system_error_text(errno));
  // A folder opens for reading on this platform; reading it fails.
  if (S_ISDIR(info.st_mode)) return fail(system_error_text(EISDIR));
  std::string data;
  // The file tells its size, so a large recording is read in one piece.
  if (info.st_size > 0) {
    data.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
      const std::size_t n = std::fread(data.data() + got, 1, data.size() - got, raw);
      if (n == 0) break;
      got += n;
    }
    data.resize(got);
    if (std::ferror(raw)) return fail(system_error_text(errno));
  }
  // Whatever grew after the size was taken.
  char chunk[1 << 16];
  while (true) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, raw);
    if (n == 0) break;
    data.append(chunk, n);
  }
  if (std::ferror(raw)) return fail(system_error_text(errno));
  return data;
}

namespace {

// The folder part of a path, "" when it has none.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a write of `path` lands in. A symbolic link in the last place is
// followed, and a link it names in turn, up to the system's own limit; a
// target that does not exist yet is where the new file goes. Anything that
// is no link (or cannot be looked at) is its own target: the steps after
// report why it cannot be written.
Result<std::string> last_link_target(const std::string& path) {
  std::string target = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    if (hops == 40) return fail(system_error_text(ELOOP));
    std::error_code ec;
    const std::string link = std::filesystem::read_symlink(target, ec).string();
    if (ec) return fail(ec.message());
    target = link.starts_with('/') ? link : folder_of(target) + link;
  }
}

// The rename is made durable too. A failure here is not reported: the new
// file is complete and in place, there is nothing to undo, and only the name
// change might not survive a power cut.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status replace_file(const std::string& path, std::string_view bytes, const ReplaceTexts& texts) {
  const auto failed = [](std::string_view text, int error_number) {
    return fail(std::string(text) + system_error_text(error_number));
  };
  auto target = last_link_target(path);
  if (!target) return fail(std::string(texts.create) + target.error());
  const std::string folder = folder_of(*target);

  // Hidden, so folder listings do not show it while it is written.
  std::string temp = folder + "." + target->substr(folder.size()) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failed(texts.create, errno);
  const auto give_up = [&](std::string_view text, int error_number) {
    ::unlink(temp.c_str());
    return failed(text, error_number);
  };

  // mkostemp makes the file 0600. Setting the mode is best effort: some file
  // systems (FAT on a memory card) refuse it, and the content is what counts.
  struct stat old {};
  const bool replaces = ::stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode);
  ::fchmod(fd, replaces ? (old.st_mode & 07777) : 0644);

  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      ::close(fd);
      return give_up(texts.write, error_number);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error_number = errno;
    ::close(fd);
    return give_up(texts.write, error_number);
  }
  if (::close(fd) != 0) return give_up(texts.write, errno);
  if (::rename(temp.c_str(), target->c_str()) != 0) return give_up(texts.create, errno);
  sync_folder(folder);
  return {};
}

}  // namespace base
