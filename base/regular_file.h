// Opening the files the commands read, and the outputs they write in place,
// so that only regular files are ever read or truncated: a FIFO at a path
// would block the call for good, and a device such as /dev/zero would never
// end (and grow the reader's buffer without bound). Also the one refusal of
// a path that holds a NUL character.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// The cause a command puts after its own open-failure text when the path is
// a FIFO, a device or a socket.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
// The cause after a command's own text when a path holds a NUL character:
// the system calls would stop reading the path there and open another file,
// so such a path is refused before any file is touched.
inline constexpr std::string_view kNulInPath = "path contains a NUL character";
inline bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}
// The refusal of such a path: the command's own text ("Error reading dat
// file: "), then kNulInPath.
inline Failure nul_refusal(std::string_view text = {}) {
  return fail(std::string(text) + std::string(kNulInPath));
}
// The one check of a path before a system call gets it: kNulInPath for a
// path holding a NUL, which the call would read only up to the NUL while
// every check before it read the whole text (".../.bashrc" NUL "/.." passes
// as the folder above and makes ".bashrc" itself). Every opener, writer and
// the folder maker of base asks it first, so a command or service that
// forgets its own check still touches no file; the file-system service
// asks it of every path the page sends.
Status usable_path(std::string_view path);
// Whether anything at all is at the path: a file, a folder, even a link that
// leads nowhere. A path that cannot be looked at counts as taken, so nothing
// is created over it; so does a path holding a NUL, which the system would
// read only up to the NUL (the reader's open then refuses it).
bool path_is_taken(const std::string& path);
// The cause after an in-place writer's own text when the file has another
// name (a hard link): truncating it would rewrite that other file too.
inline constexpr std::string_view kOtherLinks = "the file has other hard links, which would change with it";

// An open file descriptor, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  // Closes it now; answers 0 or the close's errno, where a delayed write
  // error (a full disk over NFS, say) surfaces.
  int close();
  // Hands the descriptor over; this one no longer closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

struct StreamCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// Opens an existing file for reading. The open itself does not block (a FIFO
// without a writer would block it), and anything but a regular file is then
// refused with kNotRegularFile. A folder is let through: it opens on this
// platform and fails on its first read with "Is a directory", which each
// reader reports as it always has. The descriptor is back in blocking mode.
// A path holding a NUL is refused with kNulInPath before anything is opened,
// here and in every opener and writer below. The error is the cause alone:
// the system's description, kNotRegularFile or kNulInPath.
Result<FileDescriptor> open_for_reading(const std::string& path);
// The same as a stdio stream.
Result<Stream> open_stream_for_reading(const std::string& path);

// A file handed to a reader by the caller that opened it and looked at what
// it opened (recorder/file_kind.h): open and positioned at its start, or the
// open's failure (or the look's refusal), which the reader reports in its
// own words, as when it opens a path itself. So the file a check passed is
// the file read, with no second look at the path between.
using OpenedFile = Result<FileDescriptor>;

// Opens an output that is written in place: created when missing (0666
// before the umask), truncated when it is a regular file. Anything else at
// the path (a FIFO, with or without a reader, a device) is refused with
// kNotRegularFile before a byte is written, and nothing there changes; so is
// a file with more than one link (kOtherLinks: a link in the working folder
// to a shell start-up file or a program would get the text), and what
// base::write_target refuses (base/write_guard.h: a link to a file of
// another kind, a path in a guarded program folder or a hidden place of the
// home folder, a read-only file). The error is the cause alone, as above.
Result<FileDescriptor> open_for_writing(const std::string& path);
// The same as a stdio stream.
Result<Stream> open_stream_for_writing(const std::string& path);

}  // namespace base
