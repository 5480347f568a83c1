// The path service: the local data directory from the XDG rules, the home
// folder, and the lexical path helpers the page calls through "path".
#include "framework/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/json_writer.h"
#include "base/system_error.h"
#include "framework/services_args.h"
#include "framework/updater.h"

namespace framework::paths {

namespace {

// Finds the per-user folders and does the path text work for the page. The functions ending in
// `_from` take the environment's text as arguments and hold the rules; those of the same name
// without it read the variables, with the password database behind HOME, and pass them on. The
// lexical helpers rest on normalize, so dirname, extname and basename all work on one spelling of
// a path. ensure_app_local_data_dir goes further and creates the data folder. PathPlugin::invoke
// reads a call's arguments, picks the helper and answers with its text or its error.
std::string home_from_passwd() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_dir ? std::string(found->pw_dir) : std::string();
}

// An unset variable and an empty one look the same to the callers. The view points into the
// environment itself, so it holds only while the variable is left unchanged.
std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// $HOME, or the password database's entry when HOME is unset or empty.
std::string home_text() {
  std::string home(env("HOME"));
  if (home.empty()) home = home_from_passwd();
  return home;
}

// The parts of a path between its separators, empty ones dropped.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  // An empty piece has `end == pos` and is not kept: "/a//b/" gives "a" and "b". After a last part
  // without a separator `pos` is one past the size, which ends the loop too. The parts are views
  // into `path` and must not outlive it.
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// The last part of the normalised path, empty for the root, ".", "..".
std::string last_part(std::string_view path) {
  // Normalising first drops a trailing separator, so "/a/b/" gives "b". For the root the slash is
  // at 0 and the text after it is empty.
  std::string normal = normalize(path);
  std::size_t slash = normal.rfind('/');
  std::string last = slash == std::string::npos ? normal : normal.substr(slash + 1);
  if (last == "." || last == "..") return {};
  return last;
}

}  // namespace

namespace {

// The XDG data home: `xdg_data_home` when it is absolute (the XDG rules
// ignore a relative one), else `home`/.local/share.
base::Result<std::filesystem::path> data_home_from(std::string_view xdg_data_home, std::string_view home) {
  if (!xdg_data_home.empty() && xdg_data_home.front() == '/') return std::filesystem::path(xdg_data_home);
  // A relative home is refused like an empty one; the data folder would otherwise depend on the
  // working directory.
  if (home.empty() || home.front() != '/')
    return base::fail("Cannot locate the local data directory: no home directory");
  return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace

base::Result<std::filesystem::path> app_local_data_dir_from(std::string_view xdg_data_home,
                                                            std::string_view home) {
  auto base = data_home_from(xdg_data_home, home);
  if (!base) return base;
  return *base / kAppIdentifier;
}

base::Result<std::filesystem::path> app_local_data_dir() {
  // The string from home_text is a temporary that lives until the call returns, which is long
  // enough for the view parameter. It is looked up even when XDG_DATA_HOME decides the answer.
  return app_local_data_dir_from(env("XDG_DATA_HOME"), home_text());
}

base::Result<std::filesystem::path> user_versions_dir_from(std::string_view xdg_data_home,
                                                           std::string_view home) {
  auto base = data_home_from(xdg_data_home, home);
  if (!base) return base;
  return *base / kVersionsFolder;
}

base::Result<std::filesystem::path> user_versions_dir() {
  return user_versions_dir_from(env("XDG_DATA_HOME"), home_text());
}

std::vector<std::filesystem::path> program_folders() {
  std::vector<std::filesystem::path> folders;
  // A folder that cannot be found is left out and is no error, so the list may be shorter or even
  // empty. Whether the versions folder exists is not checked here.
  if (auto versions = user_versions_dir()) folders.push_back(*versions);
  if (auto program = updater::running_program()) {
    folders.push_back(program->parent_path());
    if (auto root = updater::versioned_root_of(*program)) folders.push_back(*root);
  }
  return folders;
}

base::Result<std::filesystem::path> home_dir_from(std::string_view home) {
  // An empty home fails this test too, so normalize never gets to turn it into ".".
  if (!is_absolute(home)) return base::fail("Cannot locate the home directory");
  return std::filesystem::path(normalize(home));
}

base::Result<std::filesystem::path> home_dir() {
  return home_dir_from(home_text());
}

base::Result<std::filesystem::path> ensure_app_local_data_dir() {
  auto dir = app_local_data_dir();
  if (!dir) return dir;
  const auto refused = [&](const std::string& why) {
    return base::fail("Cannot create the local data directory " + dir->string() + ": " + why);
  };
  std::error_code ec;
  // Only the parents are made here, with the mode the umask leaves; parents that exist already are
  // no error. The folder itself is left to mkdir below, which sets its mode as it creates it.
  std::filesystem::create_directories(dir->parent_path(), ec);
  if (ec) return refused(ec.message());
  // mkdir's mode, not a chmod after: the folder is never readable by others,
  // not even for a moment.
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) return refused(base::system_error_text(errno));
  // EEXIST above also covers a plain file of that name, which is caught here. This test follows
  // links, so a link to a folder passes.
  if (!std::filesystem::is_directory(*dir, ec)) return refused("Not a directory");
  // Installs before this one made the folder with the umask's mode: others
  // could read the settings and recent folders there. Only the user's own
  // folder is changed (not one that a link leads to, nor another user's).
  struct stat info {};
  // lstat looks at the entry itself, so a link is not S_ISDIR and is left alone. The mask picks
  // the bits of group and others: 0755 & 077 is 055, which calls for the change, while 0700 & 077
  // is 0.
  if (::lstat(dir->c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
      (info.st_mode & 077) != 0) {
    if (::chmod(dir->c_str(), 0700) == 0) {
      // `info` was filled before the chmod, so the line reports the old mode.
      std::fprintf(stderr,
                   "qv-jvx-analyzer: the local data directory %s was open to other users (mode %04o); it is "
                   "now 0700\n",
                   dir->c_str(), static_cast<unsigned>(info.st_mode & 07777));
    }
  }
  return dir;
}

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> kept;
  for (std::string_view part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // ".." removes only a real part before it. "/a/../../b" drops "a", then has nothing left to
      // remove at the root and gives "/b"; "../a/../.." keeps both outer ".." and gives "../..".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out.append(kept[i]);
  }
  // Only a relative path can end up empty here, as "a/.." does; an absolute one has at least its
  // "/".
  if (out.empty()) return std::string(1, '.');
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // The empty test keeps a first relative part from getting a "/" in front, which would make it
    // absolute. {"a", "/b", "c"} goes from "a" to "/b" to "/b/c".
    if (is_absolute(part) || joined.empty()) {
      joined = part;
    } else {
      joined += '/';
      joined += part;
    }
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts) {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  // The working directory may be unreadable or removed; the root stands in so that the answer is
  // still absolute.
  if (ec || cwd.empty()) cwd.assign(1, '/');
  std::vector<std::string> all;
  all.reserve(parts.size() + 1);
  // It goes first, so an absolute part among `parts` replaces it in join.
  all.push_back(cwd);
  all.insert(all.end(), parts.begin(), parts.end());
  return join(all);
}

base::Result<std::string> dirname(std::string_view path) {
  std::string normal = normalize(path);
  if (normal == "/") return normal;
  std::size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return base::fail("Path has no parent: " + std::string(path));
  // "/a" has its only slash at 0, and cutting there would leave an empty text instead of the root.
  if (slash == 0) return std::string("/");
  return normal.substr(0, slash);
}

base::Result<std::string> extname(std::string_view path) {
  std::string name = last_part(path);
  std::size_t dot = name.rfind('.');
  // The three cases are no dot (an empty name included), a leading dot only, as in ".settings",
  // and a dot at the end. "a.tar.gz" passes with its last dot at 5 and gives "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    return base::fail("Path has no extension: " + std::string(path));
  return name.substr(dot + 1);
}

base::Result<std::string> basename(std::string_view path, std::string_view suffix) {
  std::string name = last_part(path);
  if (name.empty()) return base::fail("Path has no file name: " + std::string(path));
  // The name must be longer than the suffix, so ".txt" with the suffix ".txt" stays whole, while
  // "notes.txt" is cut from 9 characters to 5.
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
    name.resize(name.size() - suffix.size());
  return name;
}

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

PathPlugin::PathPlugin(std::filesystem::path app_local_data_dir, base::Result<std::filesystem::path> home_dir)
    : app_local_data_dir_(std::move(app_local_data_dir)), home_dir_(std::move(home_dir)) {}

void PathPlugin::invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) {
  auto answer_text = [&](const base::Result<std::string>& result) {
    if (result) {
      reply->resolve(base::json::lossy_string_value(*result));
    } else {
      reply->reject(result.error());
    }
  };

  if (command == "resolve_directory") {
    auto directory = args::text(command, "directory", args);
    if (!directory) return reply->reject(directory.error());
    if (*directory == kAppLocalData)
      return reply->resolve(base::json::lossy_string_value(app_local_data_dir_.string()));
    if (*directory == kHome) {
      // A missing home folder is kept as an error from construction on and reported only when the
      // page asks for "Home"; the other commands work without it.
      if (!home_dir_) return reply->reject(home_dir_.error());
      return reply->resolve(base::json::lossy_string_value(home_dir_->string()));
    }
    return reply->reject(
        args::invalid_args(command, "directory", "unknown base directory `" + *directory + "`"));
  }
  if (command == "sep") return reply->resolve(base::json::lossy_string_value(kSeparator));
  if (command == "join" || command == "resolve") {
    auto parts = args::text_list(command, "paths", args);
    if (!parts) return reply->reject(parts.error());
    return reply->resolve(base::json::lossy_string_value(command == "join" ? join(*parts) : resolve(*parts)));
  }

  // The commands below share this argument, so it is read once. Its error is looked at only inside
  // a known command, so an unknown command gets the "not found" text even when `path` is missing.
  auto path = args::text(command, "path", args);
  if (command == "normalize") {
    if (!path) return reply->reject(path.error());
    return reply->resolve(base::json::lossy_string_value(normalize(*path)));
  }
  if (command == "is_absolute") {
    if (!path) return reply->reject(path.error());
    // The answer is JSON text, so the bool goes out as a bare word without quotes.
    return reply->resolve(is_absolute(*path) ? "true" : "false");
  }
  if (command == "dirname") {
    if (!path) return reply->reject(path.error());
    return answer_text(dirname(*path));
  }
  if (command == "extname") {
    if (!path) return reply->reject(path.error());
    return answer_text(extname(*path));
  }
  if (command == "basename") {
    if (!path) return reply->reject(path.error());
    auto suffix = args::optional_text(command, "ext", args);
    if (!suffix) return reply->reject(suffix.error());
    // Without `ext` the suffix is empty, and basename then cuts nothing.
    return answer_text(basename(*path, suffix->value_or("")));
  }
  reply->reject("Command " + std::string(command) + " not found in plugin path");
}

}  // namespace framework::paths
