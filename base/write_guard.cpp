// The write-side checks: program folders by path and by identity, the home
// folder's hidden names, links in the last place followed only to a file of
// the same kind, and files their owner made read-only.
#include "base/write_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <mutex>
#include <system_error>

#include "base/real_path.h"
#include "base/regular_file.h"
#include "base/system_error.h"

namespace base {

namespace stdfs = std::filesystem;

namespace {

std::mutex guarded_mutex;
std::vector<stdfs::path>& guarded_storage() {
  static std::vector<stdfs::path> folders;
  return folders;
}

struct HomeFolders {
  stdfs::path home;
  std::vector<stdfs::path> own;
};
HomeFolders& home_storage() {
  static HomeFolders folders;
  return folders;
}

// The real path of a folder, links resolved as far as it exists, without a
// trailing "/".
stdfs::path real_folder(const stdfs::path& folder) {
  std::error_code ec;
  stdfs::path real = stdfs::weakly_canonical(folder, ec);
  if (ec) real = folder.lexically_normal();
  if (real.filename().empty() && real.has_relative_path()) real = real.parent_path();
  return real;
}

// The real location of `path` (base/real_path.h), or the refusal when it
// cannot be told: a location guessed from the text could lie anywhere.
Result<stdfs::path> real_location(const stdfs::path& path) {
  auto real = real_location_of(path);
  if (!real) return fail(std::string(kUnknownLocation) + ": " + real.error());
  return real;
}

// The folder part of a path, "" when it has none.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text after the last "." of a file name, in lower case; "" for a name
// without one, a name that starts with its only dot (".bashrc") or ends in one.
std::string kind_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string kind = name.substr(dot + 1);
  for (char& c : kind)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return kind;
}

// Follows a symbolic link in the last place, and a link it names in turn;
// anything that is no link (or cannot be looked at) is its own target.
Result<std::string> last_link_target(const std::string& path) {
  std::string target = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    if (hops == 40) return fail(system_error_text(ELOOP));
    std::error_code ec;
    const std::string link = stdfs::read_symlink(target, ec).string();
    if (ec) return fail(ec.message());
    target = link.starts_with('/') ? link : folder_of(target) + link;
  }
}

}  // namespace

bool strictly_below(const stdfs::path& inner, const stdfs::path& outer) {
  auto in = inner.begin();
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    // A trailing "/" shows up as an empty last part; it adds nothing.
    if (out->empty() && std::next(out) == outer.end()) break;
    if (in == inner.end() || *in != *out) return false;
  }
  return in != inner.end() && !in->empty();
}

Status outside_program_folders(const stdfs::path& target, const std::vector<stdfs::path>& program_folders) {
  struct Folder {
    stdfs::path real;
    struct stat info;
    bool exists;
  };
  std::vector<Folder> folders;
  for (const auto& folder : program_folders) {
    std::error_code ec;
    Folder f{stdfs::weakly_canonical(folder, ec), {}, false};
    if (ec) f.real = folder.lexically_normal();
    f.exists = ::stat(f.real.c_str(), &f.info) == 0;
    // A trailing "/" would hide the folder itself from the comparison.
    if (f.real.filename().empty()) f.real = f.real.parent_path();
    if (target == f.real || strictly_below(target, f.real)) return fail(std::string(kProgramFolder));
    folders.push_back(std::move(f));
  }
  for (stdfs::path step = target;; step = step.parent_path()) {
    struct stat info {};
    if (::stat(step.c_str(), &info) == 0) {
      for (const auto& f : folders)
        if (f.exists && f.info.st_dev == info.st_dev && f.info.st_ino == info.st_ino)
          return fail(std::string(kProgramFolder));
    }
    if (!step.has_relative_path()) break;
  }
  return {};
}

void set_guarded_folders(std::vector<stdfs::path> folders) {
  std::lock_guard lock(guarded_mutex);
  guarded_storage() = std::move(folders);
}

std::vector<stdfs::path> guarded_folders() {
  std::lock_guard lock(guarded_mutex);
  return guarded_storage();
}

Status outside_guarded_folders(const stdfs::path& path) {
  const std::vector<stdfs::path> folders = guarded_folders();
  if (folders.empty()) return {};
  auto real = real_location(path);
  if (!real) return fail(real.error());
  return outside_program_folders(*real, folders);
}

Status outside_hidden_home(const stdfs::path& target, const stdfs::path& home,
                           const std::vector<stdfs::path>& own_folders) {
  if (home.empty()) return {};
  for (const auto& own : own_folders) {
    if (own.empty()) continue;
    const stdfs::path real = real_folder(own);
    if (target == real || strictly_below(target, real)) return {};
  }
  const stdfs::path real_home = real_folder(home);
  struct stat home_info {};
  const bool home_exists = ::stat(real_home.c_str(), &home_info) == 0;
  // Up from the target; `below` holds the names between the step and the
  // target, so at the home folder they are the way down from it.
  std::vector<std::string> below;
  for (stdfs::path step = target;; step = step.parent_path()) {
    bool at_home = step == real_home;
    if (!at_home && home_exists) {
      struct stat info {};
      at_home = ::stat(step.c_str(), &info) == 0 && info.st_dev == home_info.st_dev &&
                info.st_ino == home_info.st_ino;
    }
    if (at_home) {
      for (const std::string& name : below)
        if (name.starts_with('.') && name != "." && name != "..") return fail(std::string(kHiddenInHome));
    }
    if (!step.has_relative_path()) break;
    below.push_back(step.filename().string());
  }
  return {};
}

void set_home_folders(stdfs::path home, std::vector<stdfs::path> own_folders) {
  std::lock_guard lock(guarded_mutex);
  home_storage() = HomeFolders{std::move(home), std::move(own_folders)};
}

Status outside_hidden_home_folders(const stdfs::path& path) {
  HomeFolders folders;
  {
    std::lock_guard lock(guarded_mutex);
    folders = home_storage();
  }
  if (folders.home.empty()) return {};
  auto real = real_location(path);
  if (!real) return fail(real.error());
  return outside_hidden_home(*real, folders.home, folders.own);
}

Status write_location_allowed(const stdfs::path& path) {
  if (auto allowed = outside_guarded_folders(path); !allowed) return allowed;
  return outside_hidden_home_folders(path);
}

Result<std::string> write_target(const std::string& path) {
  if (auto usable = usable_path(path); !usable) return fail(usable.error());
  auto target = last_link_target(path);
  if (!target) return target;
  struct stat info {};
  // A folder is left to the write itself, which fails with "Is a directory".
  if (::lstat(target->c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return fail(std::string(kNotRegularFile));
  // A link named "x.edf" that leads to "~/.bashrc" would have an export
  // rewrite the shell's start-up file.
  if (*target != path) {
    const std::string kind = kind_of(name_of(path));
    if (kind.empty() || kind != kind_of(name_of(*target))) return fail(std::string(kLinkToOtherKind));
  }
  if (auto allowed = write_location_allowed(*target); !allowed) return fail(allowed.error());
  // The rename of the atomic writer would replace a file whatever its mode,
  // and root opens any file for writing; a file its owner made read-only is
  // kept all the same, as an open would keep it for anyone else.
  if (::lstat(target->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    if ((info.st_mode & S_IWUSR) == 0) return fail(system_error_text(EACCES));
    if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
      return fail(system_error_text(errno));
  }
  return target;
}

}  // namespace base
