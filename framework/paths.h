// The path service the page calls as "path": the application's local data
// directory, the user's home folder and the path text helpers (join,
// separator, extension, base name and the rest of the granted set), all on
// POSIX paths with "/".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/plugin.h"

namespace framework::paths {

// Names the per-user application folders.
inline constexpr std::string_view kAppIdentifier = "QV-JVX-Analyzer";
// The base-directory name the page uses for the local data directory, in
// resolve_directory and in the file-system service's `baseDir` option.
inline constexpr std::string_view kAppLocalData = "AppLocalData";
// The base-directory name of the user's home folder in resolve_directory.
inline constexpr std::string_view kHome = "Home";
inline constexpr std::string_view kSeparator = "/";

// `xdg_data_home` joined with the identifier when it is an absolute path
// (the XDG rules ignore a relative one), else `home`/.local/share joined with
// it. Error "Cannot locate the local data directory: no home directory"
// when neither gives a folder.
base::Result<std::filesystem::path> app_local_data_dir_from(std::string_view xdg_data_home,
                                                            std::string_view home);
// From $XDG_DATA_HOME and $HOME (or the password database when HOME is unset).
base::Result<std::filesystem::path> app_local_data_dir();
// The home folder: `home` normalised when it is an absolute path.
// Error "Cannot locate the home directory" otherwise.
base::Result<std::filesystem::path> home_dir_from(std::string_view home);
// From $HOME, or the password database's entry when HOME is unset or empty.
base::Result<std::filesystem::path> home_dir();
// The per-user folder of installed versions: `xdg_data_home` (absolute) or
// `home`/.local/share, joined with "qv-jvx-analyzer/versions". It lies
// beside the local data directory, never in it: the page may write in the
// data directory, and nothing it writes may become a program that runs.
// Same errors as app_local_data_dir_from.
inline constexpr std::string_view kVersionsFolder = "qv-jvx-analyzer/versions";
base::Result<std::filesystem::path> user_versions_dir_from(std::string_view xdg_data_home,
                                                           std::string_view home);
// From $XDG_DATA_HOME and $HOME (or the password database when HOME is unset).
base::Result<std::filesystem::path> user_versions_dir();
// The folders that hold programs, which neither the page nor a command may
// change: the per-user versions (user_versions_dir), the running program's
// own folder (the filter program runs from there) and the versioned install
// folder it belongs to, when it has one.
std::vector<std::filesystem::path> program_folders();
// app_local_data_dir(), created with its parents when missing; run once at
// start so that the page's first writes there succeed. The folder itself is
// made 0700 (it holds the user's settings and recent folders); a folder that
// exists already, belongs to the user and is open to the group or others is
// set to 0700, which a line on standard error reports.
// Error: "Cannot create the local data directory " + path + ": " + cause.
base::Result<std::filesystem::path> ensure_app_local_data_dir();

// Lexical forms; nothing here touches the disk.
// Runs of "/" become one, "." parts go, ".." takes away the part before it
// (at the root it stays the root; a relative path keeps leading ".."), no
// trailing "/" unless the path is the root; "" becomes ".".
std::string normalize(std::string_view path);
// The parts joined with "/" and normalised; an empty part is skipped and an
// absolute part starts the path afresh.
std::string join(const std::vector<std::string>& parts);
// join() on top of the working directory, so the answer is absolute.
std::string resolve(const std::vector<std::string>& parts);
// The normalised path without its last part ("/" for a part at the root).
// Error: "Path has no parent: " + path.
base::Result<std::string> dirname(std::string_view path);
// The text after the last "." of the last part, without the dot. A part
// that starts with its only dot (".settings"), ends in a dot or has none has
// no extension. Error: "Path has no extension: " + path.
base::Result<std::string> extname(std::string_view path);
// The last part; `suffix`, when given and when it is not the whole name, is
// cut from its end. Error: "Path has no file name: " + path.
base::Result<std::string> basename(std::string_view path, std::string_view suffix = {});
bool is_absolute(std::string_view path);

// "path": resolve_directory {directory: "AppLocalData" | "Home"} -> text;
// resolve {paths: [text]} -> text; normalize {path} -> text;
// join {paths: [text]} -> text; dirname {path} -> text;
// extname {path} -> text; basename {path, ext?} -> text;
// is_absolute {path} -> bool; sep {} -> "/".
class PathPlugin final : public Plugin {
 public:
  // `home_dir` is what resolve_directory answers for "Home": the folder, or
  // the error text when there is none.
  PathPlugin(std::filesystem::path app_local_data_dir, base::Result<std::filesystem::path> home_dir);

  std::string_view name() const override { return "path"; }
  void invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) override;

 private:
  std::filesystem::path app_local_data_dir_;
  base::Result<std::filesystem::path> home_dir_;
};

}  // namespace framework::paths
