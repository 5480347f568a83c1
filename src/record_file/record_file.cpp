// Record-file paths, and reading and replacing record files.
#include "record_file/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "act_record/codec.h"
#include "base/file_io.h"
#include "base/parts.h"
#include "base/regular_file.h"
#include "base/system_error.h"
#include "base/write_guard.h"
#include "record/codec.h"

namespace record_file {

namespace {

// Position and length of the last path component, trailing separators not
// counted; nullopt for "" or a bare root.
struct Component {
  std::size_t start;
  std::size_t size;
};

std::optional<Component> last_component(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return std::nullopt;
  const std::size_t slash = path.rfind('/', end - 1);
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return Component{start, end - start};
}

// Length of the stem within the last component; nullopt when there is none.
// Hand-written: the library's stem treats trailing separators and ".."
// differently from the record-file rule.
std::optional<Component> stem_of(std::string_view path) {
  const auto c = last_component(path);
  if (!c) return std::nullopt;
  const std::string_view name = path.substr(c->start, c->size);
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  const std::size_t length = (dot == std::string_view::npos || dot == 0) ? name.size() : dot;
  return Component{c->start, length};
}

// A list the reader would refuse is not written: the file would not load again.
constexpr std::string_view kEncodeFailed = "Failed to write data to .protobuf file: ";

// A record file read as its decoder asks, into one buffer that ends up
// holding the whole of a valid file (for its stamp). The decoder asks for a
// field at a time, so a damaged file is refused after the bytes up to its
// first bad one and a read ahead, not after all of it.
class FileSource final : public record::ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  std::uint64_t size() const override { return size_; }
  bool failed() const override { return failed_; }
  const std::string& error() const override { return error_; }
  std::string_view bytes() const { return {buffer_.get(), held_}; }

  bool hold(std::uint64_t n, std::string_view& bytes) override {
    // Past the length taken at the start: whatever there is, to the end.
    if (n > size_) n = std::numeric_limits<std::uint64_t>::max();
    while (held_ < n && !eof_ && !failed_) {
      if (held_ == capacity_ && !grow()) {
        failed_ = true;
        error_ = base::system_error_text(ENOMEM);
        break;
      }
      // What the decoder asked for and a chunk ahead, never the rest at once.
      const std::uint64_t wanted = std::max<std::uint64_t>(n - held_, kReadAhead);
      const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - held_, wanted));
      const ssize_t got = ::read(fd_, buffer_.get() + held_, room);
      if (got < 0) {
        if (errno == EINTR) continue;
        failed_ = true;
        error_ = base::system_error_text(errno);
      } else if (got == 0) {
        eof_ = true;
      } else {
        held_ += static_cast<std::size_t>(got);
      }
    }
    bytes = this->bytes();
    return !failed_;
  }

 private:
  static constexpr std::size_t kFirstBuffer = std::size_t{64} << 10;
  static constexpr std::size_t kReadAhead = std::size_t{1} << 20;

  // Once the decoder has followed a file past its first 64 KiB, the buffer
  // takes the file's length (reserved, not yet read), so that a valid file
  // is read into one buffer of its own size as a whole read would; before
  // that, and past the length, the buffer doubles.
  bool grow() {
    std::size_t capacity = capacity_ == 0 ? kFirstBuffer : capacity_ * 2;
    if (capacity_ >= kFirstBuffer && size_ + 1 > capacity &&
        size_ < std::numeric_limits<std::size_t>::max()) {
      capacity = static_cast<std::size_t>(size_) + 1;  // one byte more to see the end
    }
    std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
    if (!grown) return false;
    if (held_ > 0) std::memcpy(grown.get(), buffer_.get(), held_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
    return true;
  }

  int fd_;
  std::uint64_t size_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  std::string error_;
};

base::Result<record::RecordList> decode(record::ByteSource& source, record::RecordList*) {
  return record::decode_record_list(source);
}

base::Result<act_record::ActRecordList> decode(record::ByteSource& source, act_record::ActRecordList*) {
  return act_record::decode_act_record_list(source);
}

// The record files this process's writers hold, by lock key. Never
// destroyed: a writer on a pool thread may still let go while the program
// ends.
struct HeldFiles {
  std::mutex mutex;
  std::condition_variable released;
  std::unordered_set<std::string> keys;
};

HeldFiles& held_files() {
  static HeldFiles* const held = new HeldFiles;
  return *held;
}

// Where the file really is: the target of a link in the last place (which
// the writer replaces in its own folder), normalised. A path the writer will
// refuse keeps its own text; the write then fails without touching anything.
std::filesystem::path real_location(const std::string& path) {
  auto target = base::write_target(path);
  const std::string normal = normalized_record_path(target ? *target : path);
  return normal.empty() ? std::filesystem::path(path) : std::filesystem::path(normal);
}

// The folder's descriptor with an exclusive flock on it, or -1 where the
// folder cannot be opened or locked.
int lock_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes and, on success, stamps what was written. The caller holds the
// file's lock.
base::Status write_record_bytes(const std::string& path, std::string_view bytes, RecordFileStamp* stamp) {
  if (auto usable = usable_record_path(path); !usable) return usable;
  // An existing file we may not write stays as it is, as it would if we
  // opened it for writing; the rename alone would not ask.
  if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0 &&
      ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return base::fail("Failed to create .protobuf file: " + base::system_error_text(errno));
  }
  auto replaced = base::replace_file(
      path, bytes, {"Failed to create .protobuf file: ", "Failed to open .protobuf file: "});
  if (replaced && stamp) *stamp = RecordFileStamp::of(bytes);
  return replaced;
}

}  // namespace

std::string normalized_record_path(std::string_view path) {
  if (path.empty() || base::has_nul(path)) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) absolute = fs::path(path);
  // weakly_canonical resolves links in the part that exists, so a working
  // folder reached through a link and the same folder by its own name agree.
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) canonical = absolute;
  return canonical.lexically_normal().string();
}

bool same_record_file(std::string_view loaded, std::string_view path) {
  const std::string a = normalized_record_path(loaded);
  const std::string b = normalized_record_path(path);
  return !a.empty() && a == b;
}

base::Status usable_record_path(const std::string& path) {
  if (auto usable = base::usable_path(path); !usable)
    return base::fail("Failed to create .protobuf file: " + usable.error());
  return {};
}

base::Status check_record_file(std::string_view loaded, std::string_view path) {
  if (same_record_file(loaded, path)) return {};
  return base::fail("Record file does not match the loaded recording: " + std::string(path));
}

RecordFileStamp RecordFileStamp::of(std::string_view bytes) {
  // The process's own hash is enough: a stamp is compared only within the
  // process that took it, and what it guards against is a change, not a
  // forger. A long recording's bytes are hashed a piece at a time on
  // threads, the pieces' hashes then hashed in order: pieces of a fixed size,
  // so the same bytes always give the same stamp.
  constexpr std::size_t kPiece = 1 << 20;
  const std::hash<std::string_view> hash;
  const std::size_t pieces = (bytes.size() + kPiece - 1) / kPiece;
  if (pieces < 2) return RecordFileStamp{true, bytes.size(), hash(bytes)};
  std::vector<std::size_t> hashes(pieces);
  const std::size_t parts = base::parts_for(pieces, 2, 4);
  base::run_parts(parts, [&](std::size_t part) {
    const auto range = base::part_range(pieces, parts, part);
    for (std::size_t i = range.from; i < range.to; ++i) hashes[i] = hash(bytes.substr(i * kPiece, kPiece));
  });
  const std::string_view all(reinterpret_cast<const char*>(hashes.data()), hashes.size() * sizeof hashes[0]);
  return RecordFileStamp{true, bytes.size(), hash(all)};
}

RecordFileLock::RecordFileLock(const std::string& path) : path_(path) {
  const std::filesystem::path location = real_location(path);
  key_ = location.string();
  {
    HeldFiles& held = held_files();
    std::unique_lock lock(held.mutex);
    held.released.wait(lock, [&] { return !held.keys.contains(key_); });
    held.keys.insert(key_);
  }
  // Taken second, so that this process's writers of one file queue on the
  // mutex above and only one of them at a time waits for other processes.
  // A path the writer refuses locks no folder: the system would open the
  // one its text names up to the NUL.
  if (usable_record_path(path)) folder_fd_ = lock_folder(location.parent_path());
}

RecordFileLock::~RecordFileLock() {
  if (folder_fd_ >= 0) {
    // Unlocked before the close: a child process started meanwhile holds a
    // copy of the descriptor until it execs, and the lock would stay with it.
    ::flock(folder_fd_, LOCK_UN);
    ::close(folder_fd_);
  }
  HeldFiles& held = held_files();
  {
    const std::lock_guard lock(held.mutex);
    held.keys.erase(key_);
  }
  held.released.notify_all();
}

base::Status check_record_file_unchanged(const RecordFileLock& lock, const RecordFileStamp& stamp) {
  return check_record_file_unchanged(lock.path(), stamp);
}

base::Status check_record_file_unchanged(const std::string& path, const RecordFileStamp& stamp) {
  if (!stamp.known) return {};
  if (stamp.absent) {
    // Anything at all, even a link that leads nowhere, was put there since.
    if (!base::path_is_taken(path)) return {};
    return base::fail(std::string(kRecordFileChanged) + path);
  }
  auto fd = base::open_for_reading(path);
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const auto changed = [&path] { return base::fail(std::string(kRecordFileChanged) + path); };
  if (static_cast<std::uint64_t>(st.st_size) != stamp.size) return changed();
  auto bytes = base::read_fd_bytes(fd->get());
  if (!bytes) return {};
  const RecordFileStamp now = RecordFileStamp::of(*bytes);
  if (now.size != stamp.size || now.hash != stamp.hash) return changed();
  return {};
}

std::string record_file_path(std::string_view data_file, std::string_view working_dir) {
  const auto stem = stem_of(data_file);
  std::string name = stem ? std::string(data_file.substr(stem->start, stem->size)) : std::string();
  name += ".protobuf";
  if (working_dir.empty()) return name;
  std::string out(working_dir);
  if (out.back() != '/') out.push_back('/');
  return out + name;
}

std::string dat_file_path(std::string_view hat_file) {
  const auto stem = stem_of(hat_file);
  if (!stem) return std::string(hat_file);
  return std::string(hat_file.substr(0, stem->start + stem->size)) + ".DAT";
}

template <class Message>
base::Result<Message> read_protobuf_file(const std::string& path, RecordFileStamp* stamp) {
  return read_protobuf_file<Message>(base::open_for_reading(path), stamp);
}

template <class Message>
base::Result<Message> read_protobuf_file(base::OpenedFile fd, RecordFileStamp* stamp) {
  // No lock is taken: other programs may read or write the file meanwhile.
  if (!fd) return base::fail("Could not open file: " + fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0)
    return base::fail("Error reading protobuf file: " + base::system_error_text(errno));
  if (S_ISDIR(st.st_mode)) return base::fail("Could not open file: " + base::system_error_text(EISDIR));
  FileSource source(fd->get(), st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
  auto message = decode(source, static_cast<Message*>(nullptr));
  if (source.failed()) return base::fail("Error reading protobuf file: " + source.error());
  if (!message) return base::fail("Error reading .protobuf file: " + message.error());
  // A decoded file has been read to its end: the stamp covers all of it.
  if (stamp) *stamp = RecordFileStamp::of(source.bytes());
  return message;
}

template base::Result<record::RecordList> read_protobuf_file<record::RecordList>(const std::string&,
                                                                                 RecordFileStamp*);
template base::Result<record::RecordList> read_protobuf_file<record::RecordList>(base::OpenedFile,
                                                                                 RecordFileStamp*);
template base::Result<act_record::ActRecordList> read_protobuf_file<act_record::ActRecordList>(
    base::OpenedFile, RecordFileStamp*);
template base::Result<act_record::ActRecordList> read_protobuf_file<act_record::ActRecordList>(
    const std::string&, RecordFileStamp*);

base::Status write_protobuf_file(record::RecordList& list, const RecordFileLock& lock,
                                 RecordFileStamp* stamp) {
  if (auto within = record::check_bounds(list); !within) {
    return base::fail(std::string(kEncodeFailed) + within.error());
  }
  return write_record_bytes(lock.path(), record::encode_record_list(list), stamp);
}

base::Status write_protobuf_file(act_record::ActRecordList& list, const RecordFileLock& lock,
                                 RecordFileStamp* stamp) {
  if (auto within = act_record::check_bounds(list); !within) {
    return base::fail(std::string(kEncodeFailed) + within.error());
  }
  return write_record_bytes(lock.path(), act_record::encode_act_record_list(list), stamp);
}

base::Status replace_loaded_record_file(record::RecordList& list, const std::string& path,
                                        RecordFileStamp* stamp, const WhileWritten& beside) {
  if (auto usable = usable_record_path(path); !usable) return usable;
  const RecordFileLock lock(path);
  if (stamp) {
    if (auto unchanged = check_record_file_unchanged(lock, *stamp); !unchanged) return unchanged;
  }
  if (auto within = record::check_bounds(list); !within) {
    return base::fail(std::string(kEncodeFailed) + within.error());
  }

  // The text beside on a thread of its own (or after the write, when the
  // system has no thread to give).
  base::Status written;
  base::run_parts(2, [&](std::size_t part) {
    if (part == 0) {
      written = write_record_bytes(lock.path(), record::encode_record_list(list), stamp);
    } else {
      beside(std::as_const(list));
    }
  });
  return written;
}

base::Status write_protobuf_file(record::RecordList& list, const std::string& path, RecordFileStamp* stamp) {
  const RecordFileLock lock(path);
  return write_protobuf_file(list, lock, stamp);
}

base::Status write_protobuf_file(act_record::ActRecordList& list, const std::string& path,
                                 RecordFileStamp* stamp) {
  const RecordFileLock lock(path);
  return write_protobuf_file(list, lock, stamp);
}

}  // namespace record_file
