// Where the application's own writes may not land: the folders that hold its
// programs (the per-user versions, the running program's folder and its
// install folder), the hidden files and folders of the user's home (shell
// start-up files, autostart entries, keys), and a file of another kind
// reached through a symbolic link. Every writer in base asks write_target
// before it touches a file, so a command that writes cannot plant or replace
// a program, or a shell start-up file behind a link named like an export.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

inline constexpr std::string_view kProgramFolder = "the path lies in a folder of installed programs";
inline constexpr std::string_view kLinkToOtherKind = "the path is a symbolic link to a file of another kind";
inline constexpr std::string_view kHiddenInHome =
    "the path is a hidden file or folder of the home folder, or lies in one";
// Before the kernel's own cause: where the path leads cannot be told (a
// folder on the way that cannot be searched, a loop of links, a real path
// too long to report), so it is not written.
inline constexpr std::string_view kUnknownLocation = "the path's real location cannot be found";

// True when `inner` has every part of `outer` in front and at least one more.
bool strictly_below(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The refusal (kProgramFolder) when the resolved `target` is one of
// `program_folders` or lies in one: by their real paths, and by the identity
// (device and inode) of every folder on the target's way, which catches a
// second way to a folder that paths do not show (a bind mount, a name that
// differs only in case on a file system that ignores case).
Status outside_program_folders(const std::filesystem::path& target,
                               const std::vector<std::filesystem::path>& program_folders);

// The folders every write of this process is kept out of. Set once at start,
// before any command runs; empty until then (a test sets its own).
void set_guarded_folders(std::vector<std::filesystem::path> folders);
std::vector<std::filesystem::path> guarded_folders();

// outside_program_folders for the real location of `path` (links and ".." on
// the way resolved as far as the path exists, base/real_path.h) against
// guarded_folders(); refused with kUnknownLocation and the cause when that
// location cannot be told.
Status outside_guarded_folders(const std::filesystem::path& path);

// The refusal (kHiddenInHome) when the resolved `target` lies below `home`
// with a name that starts with "." anywhere on the way down from it
// (`home`/.bashrc, `home`/.config/autostart/x, `home`/work/.git/hooks/x),
// unless it is or lies in one of `own_folders` (the application's data
// folder lies in `home`/.local/share). The home folder is found by its real
// path and by its identity (device and inode) on the target's way, so a
// second way to it (a bind mount) is caught too; an own folder only counts
// by its real path. An empty `home` refuses nothing. Names directly in the
// home folder that are not hidden are the user's own work and pass.
Status outside_hidden_home(const std::filesystem::path& target, const std::filesystem::path& home,
                           const std::vector<std::filesystem::path>& own_folders);

// The user's home folder and the application's own folders in it, which
// every write of this process keeps to the rule above. Set once at start,
// before any command runs, like the guarded folders; no home until then (a
// test sets its own).
void set_home_folders(std::filesystem::path home, std::vector<std::filesystem::path> own_folders);

// outside_hidden_home for the real location of `path` (as in
// outside_guarded_folders, kUnknownLocation included) against the folders
// set above.
Status outside_hidden_home_folders(const std::filesystem::path& path);

// Both checks above for the real location of `path`: the one place where a
// write of this process may not go, whichever writer makes it.
Status write_location_allowed(const std::filesystem::path& path);

// The file a write of `path` lands in, or the refusal. A symbolic link in the
// last place is followed (a chain of them too, up to the system's limit),
// but only to a file of the same kind: both names end in the same extension,
// letter case aside; else kLinkToOtherKind. A FIFO, a device or a socket
// there is refused with kNotRegularFile (base/regular_file.h); a folder is
// left to the write, which fails on it.
// The target's real location must pass write_location_allowed
// (kProgramFolder, kHiddenInHome). An existing regular file there that its
// owner may not write (no owner write bit: refused even where the process
// could write it anyway, as root can) or that this process may not write is
// refused with the system's text for it ("Permission denied"), as an open
// for writing would. A target that does not exist yet is where the new file
// goes. A path holding a NUL is refused first, with kNulInPath
// (base/regular_file.h), before any of it is looked at.
Result<std::string> write_target(const std::string& path);

}  // namespace base
