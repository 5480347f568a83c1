// Whole-file reads and writes, and the folder maker. Every file the
// application replaces goes through replace_file, every folder the page
// makes through make_folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// Makes the one folder `path` names (its parent must exist; a trailing "/"
// names the same folder), 0777 before the umask. A path holding a NUL is
// refused with kNulInPath (base/regular_file.h) before anything is looked
// at. The folder made is the one checked: its parent's real location and
// its name, so "<versions>/" cannot pass as a name below the folder; it
// must pass write_location_allowed (base/write_guard.h: no folder of
// programs, which the updater would take for its own, and no hidden place
// of the home folder, such as "~/.bashrc.d" whose every file a shell
// sources) and lie in none of `program_folders`, the caller's own list of
// such folders. The error is the cause alone: the system's description or
// the refusal.
Status make_folder(const std::string& path, const std::vector<std::filesystem::path>& program_folders = {});

// The writer's temporary files of one target take one of a few fixed names,
// so that the next write finds those a killed writer left. A name is never
// longer than the target's when the target's is long (over 100 bytes, it
// loses its end to a hash of the whole name instead), so it fits wherever
// the target's name fits, in bytes and in characters.
inline constexpr int kTemporarySlots = 8;
// The temporary name of slot 0..kTemporarySlots-1 for the file name `name`.
std::string temporary_name(std::string_view name, int slot);

}  // namespace base
