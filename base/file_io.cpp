// Whole-file reads and the one atomic file writer.
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/regular_file.h"
#include "base/system_error.h"
#include "base/write_guard.h"

namespace base {

Result<std::string> read_file_bytes(const std::string& path) {
  auto fd = open_for_reading(path);
  if (!fd) return fail(fd.error());
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return fail(system_error_text(errno));
  // A folder opens for reading on this platform; reading it fails.
  if (S_ISDIR(info.st_mode)) return fail(system_error_text(EISDIR));
  return read_fd_bytes(fd->get());
}

Result<std::string> read_fd_bytes(int fd, std::size_t limit) {
  std::string data;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    data.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit)));
  }
  std::size_t got = 0;
  char more[1 << 16];
  while (got < limit) {
    // Into the buffer while it has room, then through `more` for what grew
    // after the size was taken (or all of a file that tells no size).
    const bool spare = got < data.size();
    const std::size_t room = spare ? data.size() - got : std::min(sizeof more, limit - got);
    const ssize_t n = ::read(fd, spare ? data.data() + got : more, room);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (!spare) data.append(more, static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return data;
}

namespace {

// The folder part of a path, "" when it has none.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Names up to this many bytes keep their whole text in the temporary name.
constexpr std::size_t kWholeNameLimit = 100;
// The short form gives up this many characters of the name for "~", the
// hash, "." and the longest ending ("XXXXXX", 6) of the temporary name.
constexpr std::size_t kShortFormCut = 17;

// What every temporary name of `name` starts with, up to its ending:
// ".<name>." for a short name, ".<name without its last characters>~<hash>."
// for a long one, so that it is never longer than the name itself.
std::string temporary_stem(std::string_view name) {
  if (name.size() <= kWholeNameLimit) return "." + std::string(name) + ".";
  // Whole characters go, so that a name cut in UTF-8 stays UTF-8 and the
  // count of characters drops as much as the count of bytes.
  std::size_t end = name.size();
  for (std::size_t cut = 0; cut < kShortFormCut && end > 0; ++cut) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  }
  // FNV-1a of the whole name: two long names with the same beginning get
  // different temporary names (their locks would keep them apart anyway).
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return "." + std::string(name.substr(0, end)) + "~" + hex + ".";
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Looks at the temporary file `path` of an earlier writer and removes it when
// that writer is gone: its lock went with it. Answers whether the name is
// free now. Anything that is not a regular file, or cannot be locked (a file
// system without locks), is left alone.
bool clear_stale(const std::string& path) {
  // O_NONBLOCK: a FIFO planted under the name must not hold the writer.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT;
  struct stat held {
  }, named{};
  // The name is checked to still be this file after the lock: another
  // writer's clean-up may have removed it and a new writer taken the name.
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &held) == 0 &&
         S_ISREG(held.st_mode) && ::lstat(path.c_str(), &named) == 0 && same_file(held, named) &&
         ::unlink(path.c_str()) == 0;
}

// Creates the temporary file `path` and locks it for this writer. Answers
// the descriptor, or -1 with errno set; EBUSY when another writer's
// clean-up took the new file before the lock (the caller moves on).
int create_locked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(held, named)) return fd;
  } else if (errno != EWOULDBLOCK) {
    // A file system without locks: the file is ours all the same, and the
    // clean-up of later writers leaves it alone there.
    return fd;
  }
  ::close(fd);
  errno = EBUSY;
  return -1;
}

// The temporary file for the target `name` in `folder` (which ends in "/" or
// is ""): stale ones of earlier writers are removed, then the first free
// slot is taken. With every slot in use (writers at work, or leftovers on a
// file system without locks) a random name of the same length is made.
int open_temporary(const std::string& folder, std::string_view name, std::string& temp) {
  int fd = -1;
  for (int slot = 0; slot < kTemporarySlots; ++slot) {
    const std::string candidate = folder + temporary_name(name, slot);
    if (!clear_stale(candidate) || fd >= 0) continue;
    fd = create_locked(candidate);
    if (fd >= 0) {
      temp = candidate;
    } else if (errno != EEXIST && errno != EBUSY) {
      return -1;
    }
  }
  if (fd >= 0) return fd;
  temp = folder + temporary_stem(name) + "XXXXXX";
  return ::mkostemp(temp.data(), O_CLOEXEC);
}

// Replaced files at least this large are freed off the writer's thread.
constexpr off_t kFreedLater = 1 << 20;

// Closes `fd` on a thread of its own, or here when no thread can be had.
void close_elsewhere(FileDescriptor fd) {
  if (fd.get() < 0) return;
  try {
    std::thread([held = std::move(fd)]() mutable { held.close(); }).detach();
  } catch (const std::system_error&) {
  }
}

// The rename is made durable too. A failure here is not reported: the new
// file is complete and in place, there is nothing to undo, and only the name
// change might not survive a power cut.
void sync_folder(const std::string& folder) {
  const FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string temporary_name(std::string_view name, int slot) {
  return temporary_stem(name) + "tmp" + std::to_string(slot);
}

Status make_folder(const std::string& path, const std::vector<std::filesystem::path>& program_folders) {
  namespace stdfs = std::filesystem;
  if (auto usable = usable_path(path); !usable) return usable;
  std::error_code ec;
  stdfs::path named = stdfs::absolute(path, ec);
  if (ec) return fail(ec.message());
  while (named.filename().empty() && named.has_relative_path()) named = named.parent_path();
  const stdfs::path parent = stdfs::weakly_canonical(named.parent_path(), ec);
  if (ec) return fail(ec.message());
  const stdfs::path target = parent / named.filename();
  if (auto allowed = outside_program_folders(target, program_folders); !allowed) return allowed;
  if (auto allowed = write_location_allowed(target); !allowed) return allowed;
  if (::mkdir(target.c_str(), 0777) != 0) return fail(system_error_text(errno));
  return {};
}

Status replace_file(const std::string& path, std::string_view bytes, const ReplaceTexts& texts) {
  const auto failed = [](std::string_view text, int error_number) {
    return fail(std::string(text) + system_error_text(error_number));
  };
  // Links, program folders and what is no file are refused before anything
  // is created.
  auto target = write_target(path);
  if (!target) return fail(std::string(texts.create) + target.error());
  const std::string folder = folder_of(*target);

  // Hidden, so folder listings do not show it while it is written.
  std::string temp;
  const int fd = open_temporary(folder, std::string_view(*target).substr(folder.size()), temp);
  if (fd < 0) return failed(texts.create, errno);
  // The descriptor stays open until the rename is done: its lock tells
  // other writers that the temporary file is in use. It goes after the
  // unlink for the same reason.
  const auto give_up = [&](std::string_view text, int error_number) {
    ::unlink(temp.c_str());
    ::close(fd);
    return failed(text, error_number);
  };

  // The file is made 0600. Setting the mode is best effort: some file
  // systems (FAT on a memory card) refuse it, and the content is what counts.
  // No execute bit survives: what is written here is data, and a program
  // replaced through this writer must not stay runnable with new content.
  struct stat old {};
  const bool replaces = ::stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode);
  ::fchmod(fd, replaces ? (old.st_mode & 0666) : 0644);

  if (const int error_number = write_all(fd, bytes); error_number != 0)
    return give_up(texts.write, error_number);
  if (::fsync(fd) != 0) return give_up(texts.write, errno);
  // A rename frees the file it replaces, which takes milliseconds for a long
  // recording's record file while its user waits for the answer. Held open
  // across the rename, that file is freed when this descriptor closes, on a
  // thread of its own. Without blocking: a FIFO put in its place meanwhile
  // holds nothing up.
  FileDescriptor replaced(
      replaces && old.st_size >= kFreedLater
          ? ::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
          : -1);
  if (::rename(temp.c_str(), target->c_str()) != 0) return give_up(texts.create, errno);
  // The bytes are on disk (fsync above) and in place; a late error of close
  // has nothing left to undo.
  ::close(fd);
  close_elsewhere(std::move(replaced));
  sync_folder(folder);
  return {};
}

}  // namespace base
