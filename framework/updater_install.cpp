// The install folder: one folder per version, the "current" link swapped in
// one rename, where the running program's updates go, and the start of the
// new version's program.
#include "framework/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/system_error.h"
#include "framework/updater_steps.h"

namespace framework::updater {

namespace stdfs = std::filesystem;

namespace {

// Uses lstat so that a symbolic link under the program's name is not followed: it fails the
// regular-file test even if it points at a real program.
base::Status has_program(const stdfs::path& folder, std::string_view program) {
  struct stat info {};
  const stdfs::path path = folder / program;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return base::fail("The package lacks the program " + std::string(program));
  if ((info.st_mode & S_IXUSR) == 0)
    return base::fail("The package's program " + std::string(program) + " is not executable");
  return {};
}

// A fresh folder inside `root` whose name starts with `prefix`.
base::Result<stdfs::path> temp_folder(const stdfs::path& root, const std::string& prefix) {
  // mkdtemp overwrites the six X's in place, so the name must sit in a writable string; the
  // finished path is read back from the same buffer.
  std::string name = (root / (prefix + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr)
    return base::fail("cannot create a folder in " + root.string() + ": " + base::system_error_text(errno));
  return stdfs::path(name);
}

}  // namespace

// Builds the new link under a temporary name and renames it over the old one. `target` is stored
// in the link exactly as given, so a bare version such as "1.4.2" resolves relative to `root`.
base::Status point_current_at(const stdfs::path& root, const stdfs::path& target) {
  const stdfs::path link = root / kCurrentLink;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Process id and attempt number make the name, as in ".current-4711-0". Being in `root` keeps
    // it on the same file system as the final link, which rename() needs.
    const stdfs::path temp =
        root / (".current-" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
      // A link of that name is already there, so the next number is tried; any other error would
      // not go away with a new name.
      if (errno == EEXIST) continue;
      return base::fail("Cannot create the link " + temp.string() + ": " + base::system_error_text(errno));
    }
    // rename() replaces the old link in one step: "current" always names
    // one whole version.
    if (::rename(temp.c_str(), link.c_str()) != 0) {
      // Saved first, because unlink() may change errno before the message is built.
      int error_number = errno;
      ::unlink(temp.c_str());
      return base::fail("Cannot replace the link " + link.string() + ": " +
                        base::system_error_text(error_number));
    }
    return {};
  }
  return base::fail("Cannot create a temporary link in " + root.string());
}

// Unpacks into a staging folder, checks it, renames it to the version's name and only then
// switches "current". A failure while unpacking or checking therefore leaves the version folders
// and the link untouched.
base::Result<Installed> install_package(std::span<const std::uint8_t> package, std::string_view version,
                                        const stdfs::path& root) {
  // A valid semantic version has no "/" and is never "." or "..".
  auto parsed = parse_version(version);
  if (!parsed) return base::fail(parsed.error());
  std::error_code ec;
  if (!stdfs::is_directory(root, ec))
    return base::fail("The install folder " + root.string() + " does not exist");
  const stdfs::path link = root / kCurrentLink;
  Installed installed;
  const auto link_status = stdfs::symlink_status(link, ec);
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing and is read. With no link at all, `previous` keeps its initial value.
  if (stdfs::exists(link_status)) {
    if (!stdfs::is_symlink(link_status)) return base::fail(link.string() + " is not a symbolic link");
    installed.previous = stdfs::read_symlink(link, ec);
    if (ec) return base::fail("Cannot read the link " + link.string() + ": " + ec.message());
  }

  // Staging lies inside `root` so that the later rename() stays within one file system.
  auto staging = temp_folder(root, ".staging-" + std::string(version) + "-");
  if (!staging) return base::fail("Cannot unpack the package: " + staging.error());
  // mkdtemp makes it 0700; the version folder reads like any installed one.
  ::chmod(staging->c_str(), 0755);
  // Removes the staging folder and passes the error on. It fits only while the folder still has
  // its staging name, so failures after the final rename return directly.
  auto discard = [&](const std::string& text) -> base::Result<Installed> {
    std::error_code ignored;
    stdfs::remove_all(*staging, ignored);
    return base::fail(text);
  };
  if (auto unpacked = unpack(package, *staging); !unpacked) return discard(unpacked.error());
  for (std::string_view program : {kAppProgram, kFilterProgram})
    if (auto present = has_program(*staging, program); !present) return discard(present.error());

  installed.folder = root / std::string(version);
  // A folder of this version from an earlier, unfinished install is moved
  // aside first: rename() cannot replace a folder that has content.
  std::optional<stdfs::path> aside;
  if (stdfs::exists(stdfs::symlink_status(installed.folder, ec))) {
    // rename() can put a folder over an empty one, so the fresh folder reserves a unique name that
    // the old version then takes.
    auto old = temp_folder(root, ".old-" + std::string(version) + "-");
    if (!old) return discard("Cannot replace " + installed.folder.string() + ": " + old.error());
    if (::rename(installed.folder.c_str(), old->c_str()) != 0) {
      int error_number = errno;
      stdfs::remove_all(*old, ec);
      return discard("Cannot replace " + installed.folder.string() + ": " +
                     base::system_error_text(error_number));
    }
    aside = *old;
  }
  if (::rename(staging->c_str(), installed.folder.c_str()) != 0)
    return discard("Cannot move the new version into " + installed.folder.string() + ": " +
                   base::system_error_text(errno));
  // The new version is already in place, so a failed clean-up is ignored and does not fail the
  // install.
  if (aside) stdfs::remove_all(*aside, ec);

  // Passes the version alone, not the full path: installed_version() accepts only a target without
  // a folder part.
  if (auto pointed = point_current_at(root, std::string(version)); !pointed)
    return base::fail(pointed.error());
  return installed;
}

// Reads the version from the link's text without looking into the folder. A missing link, a target
// such as "versions/1.4.2" or a name that is no version gives nullopt.
std::optional<Version> installed_version(const stdfs::path& root) {
  std::error_code ec;
  const stdfs::path target = stdfs::read_symlink(root / kCurrentLink, ec);
  if (ec || target.has_parent_path()) return std::nullopt;
  auto version = parse_version(target.string());
  if (!version) return std::nullopt;
  return *version;
}

// The kernel's link names the resolved file, so a program started through "current" is reported
// under its version folder.
base::Result<stdfs::path> running_program() {
  std::error_code ec;
  const stdfs::path program = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail("Cannot locate the running program: " + ec.message());
  return program;
}

// Needs both signs of a versioned install: for /opt/app/1.4.2/prog, the folder name must parse as
// a version and /opt/app/current must be a symbolic link. The result is then /opt/app.
std::optional<stdfs::path> versioned_root_of(const stdfs::path& program) {
  const stdfs::path folder = program.parent_path();
  if (!parse_version(folder.filename().string())) return std::nullopt;
  const stdfs::path root = folder.parent_path();
  std::error_code ec;
  if (!stdfs::is_symlink(stdfs::symlink_status(root / kCurrentLink, ec))) return std::nullopt;
  return root;
}

base::Result<stdfs::path> default_install_root() {
  auto program = running_program();
  if (!program) return base::fail(program.error());
  if (auto root = versioned_root_of(*program)) return *root;
  return base::fail("The running program is not in a versioned install folder: " +
                    program->parent_path().string());
}

// A versioned install around `program` wins over `user_root`, which is used, and created if need
// be, only without one.
base::Result<stdfs::path> install_root_for(const stdfs::path& program, const stdfs::path& user_root) {
  if (auto root = versioned_root_of(program)) return *root;
  if (user_root.empty())
    return base::fail("The running program is not in a versioned install folder: " +
                      program.parent_path().string());
  std::error_code ec;
  // Follows links, so a link to an existing folder is accepted as the install folder.
  const auto status = stdfs::status(user_root, ec);
  if (stdfs::exists(status)) {
    if (!stdfs::is_directory(status))
      return base::fail("The install folder " + user_root.string() + " is not a folder");
    return user_root;
  }
  // Level by level, so that each folder made here gets its mode whatever
  // the umask, and the folders that were there keep theirs.
  std::vector<stdfs::path> missing;
  // Collects from the deepest level upwards: with only /home/u present, /home/u/a/b gives a/b,
  // then a. A dangling link counts as present and ends the walk.
  for (stdfs::path step = user_root; !step.empty() && !stdfs::exists(stdfs::symlink_status(step, ec));
       step = step.parent_path()) {
    missing.push_back(step);
    // The parent of "/" is "/" itself, so without this stop the loop might never end.
    if (!step.has_relative_path()) break;
  }
  // Backwards through the list, so that each parent exists before its child is made.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because the folder may have appeared since the walk above.
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST)
      return base::fail("Cannot create the install folder " + user_root.string() + ": " +
                        base::system_error_text(errno));
    ::chmod(it->c_str(), 0755);
  }
  // Catches what the loop lets through, such as a plain file that caused EEXIST or a dangling link
  // at `user_root` itself.
  if (!stdfs::is_directory(user_root, ec))
    return base::fail("Cannot create the install folder " + user_root.string() + ": Not a directory");
  return user_root;
}

}  // namespace framework::updater
