// The file-system service the page calls as "fs". Listing, metadata, exists
// and mkdir work on any path the user may reach (the folder browser needs
// them), mkdir but in folders of programs and hidden places of the home
// folder; read_text_file reads only the application's data directory and
// filter definition files; the commands that write or remove
// (write_text_file, write_file, create, remove) act only inside the data
// directory, so one injected script can neither read the user's other files
// nor wipe or overwrite them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/write_guard.h"
#include "framework/plugin.h"

namespace framework::fs {

// Every command takes {path: text, options?: {baseDir?: "AppLocalData"}}; a
// relative path needs the base directory and is resolved against it, an
// absolute one is taken as it is. A path holding a NUL is refused, whatever
// the command, with base::kNulInPath. Answers:
//   exists {path}                    -> bool (a dangling link: false)
//   mkdir {path}                     -> null (one level; the parent must exist;
//                                       a trailing "/" names the same folder)
//   read_dir {path}                  -> [{name, isDirectory, isFile, isSymlink}]
//                                       in the directory's own order; a link
//                                       counts as what it points to; only
//                                       files and folders with UTF-8 names
//                                       (no FIFO, socket, device, dangling
//                                       link or link loop)
//   lstat {path}                     -> {isFile, isDirectory, isSymlink, size,
//                                       mtime, atime (ms since 1970), mode}
//                                       of the entry itself, links unfollowed
//   read_text_file {path}            -> text (bytes that are not UTF-8 become
//                                       U+FFFD; a leading byte-order mark goes);
//                                       a regular file of at most 64 MiB, else
//                                       "File too large: " + path (a filter
//                                       definition file, by its extension: at
//                                       most 64 KiB, and text without a NUL,
//                                       else kNotText); only below
//                                       the data directory, or a file whose
//                                       name, and that of the file it really
//                                       is when links lead there, ends in one
//                                       of the readable extensions, else
//                                       refused with kNotReadable
//   write_text_file {path, data: text}       -> null
//   write_file {path, data: [byte 0..255]}   -> null
//   create {path}                    -> null (an empty file, replacing one)
//   remove {path, options: {recursive?}}     -> null
// The writes replace the whole file atomically (a new file beside it,
// renamed over it). Error texts: "Failed to <what> <path>: " + cause, with
// the cause "the path lies outside the application data directory" for a
// refused write or removal, and "the path lies in a folder of installed
// programs" for a write, removal or new folder in one of the folders that
// hold programs (the per-user versions, the running program's own).
// A new folder in a hidden place of the home folder ("~/.bashrc.d",
// "~/.config/x"), and a write there should the data directory lead to one,
// are refused with base::kHiddenInHome, the rule every write of the process
// keeps (base/write_guard.h); the data directory's own folders pass.
inline constexpr std::string_view kNotReadable =
    "the path lies outside the application data directory and is no filter definition file";
// The cause for a filter definition file that holds a NUL.
inline constexpr std::string_view kNotText = "not a text file";

class FsPlugin final : public Plugin {
 public:
  // `app_local_data_dir` is the "AppLocalData" base and the one folder
  // below which the page may write and remove.
  // `program_folders` are refused to every command that changes something,
  // also where the data directory reaches them through a link.
  // `readable_extensions` are what read_text_file may read elsewhere
  // (compared exactly, without the dot).
  explicit FsPlugin(std::filesystem::path app_local_data_dir,
                    std::vector<std::filesystem::path> program_folders = {},
                    std::vector<std::string> readable_extensions = {});

  std::string_view name() const override { return "fs"; }
  void invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) override;

 private:
  std::filesystem::path app_local_data_dir_;
  std::vector<std::filesystem::path> program_folders_;
  std::vector<std::string> readable_extensions_;
};

// The real location of `path` (absolute) for a write or a removal, or the
// refusal: ".." and every symbolic link in the parent are resolved (the
// parent must exist); with `follow_last` a link in the last place is
// followed too (writing through it writes its target), without it the link
// itself is the target (removing it removes the link). The answer must lie
// strictly below the real data directory, and neither be nor lie in one of
// `program_folders`.
base::Result<std::filesystem::path> confine(const std::filesystem::path& path,
                                            const std::filesystem::path& app_local_data_dir, bool follow_last,
                                            const std::vector<std::filesystem::path>& program_folders = {});

// The refusal when the resolved target is one of the program folders or lies
// in one; the one check that the native commands' writers make too.
using base::outside_program_folders;

}  // namespace framework::fs
