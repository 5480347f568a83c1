// Whole-file reads and writes. Every file the application replaces goes
// through replace_file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// The whole file; the error text is the system's description alone, or
// kNotRegularFile (base/regular_file.h) for a FIFO, a device or a socket.
Result<std::string> read_file_bytes(const std::string& path);

// What an open descriptor gives from where it stands to its end, or its
// first `limit` bytes (a caller that refuses a longer file asks for one more
// than it takes and looks at the size). A regular file's size sizes the
// buffer, so a large file lands in one buffer of its own size; whatever
// grows after that is read too. EINTR is no failure; the error text is the
// system's description.
Result<std::string> read_fd_bytes(int fd, std::size_t limit = SIZE_MAX);

// Writes all of `bytes` at the descriptor's position, going on after a
// write that was interrupted (EINTR) or took only a part. Answers 0, or the
// errno of the write that failed (EIO for one that wrote nothing).
int write_all(int fd, std::string_view bytes);

// The texts a caller puts before the system's description of a failed
// replacement: `create` when the temporary file cannot be made, a link on the
// way cannot be read, or the rename over the target fails; `write` when the
// bytes cannot be written or flushed. Both empty: the description alone.
struct ReplaceTexts {
  std::string_view create;
  std::string_view write;
};

// Replaces the file at `path` with `bytes`, whole or not at all: a
// temporary file in the target's folder (temporary files a killed writer
// left there are removed first), flushed and renamed over the target, the
// folder flushed after. It takes the replaced file's mode without execute,
// set-user and set-group bits (0644 for a new one). The target is
// base::write_target(path) (base/write_guard.h), whose refusals come with the
// `create` text and write nothing; a file with other hard links is replaced
// under this name alone. On any failure the old file stays as it was.
Status replace_file(const std::string& path, std::string_view bytes, const ReplaceTexts& texts = {});

// The writer's temporary files of one target take one of a few fixed names,
// so that the next write finds those a killed writer left. A name is never
// longer than the target's when the target's is long (over 100 bytes, it
// loses its end to a hash of the whole name instead), so it fits wherever
// the target's name fits, in bytes and in characters.
inline constexpr int kTemporarySlots = 8;
// The temporary name of slot 0..kTemporarySlots-1 for the file name `name`.
std::string temporary_name(std::string_view name, int slot);

}  // namespace base
