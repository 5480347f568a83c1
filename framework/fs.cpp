// The file-system service: the page's file commands on POSIX calls, with the
// writes and removals confined to the application's data directory.
#include "framework/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/json_writer.h"
#include "base/regular_file.h"
#include "base/system_error.h"
#include "base/utf8.h"
#include "base/write_guard.h"
#include "framework/paths.h"
#include "framework/services_args.h"

namespace framework::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kOutside = "the path lies outside the application data directory";

std::int64_t millis(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class Request {
 public:
  Request(std::string_view command, const nlohmann::json& args, const stdfs::path& data_dir)
      : command_(command), args_(args), data_dir_(data_dir) {}

  base::Result<stdfs::path> path() const {
    auto text = args::text(command_, "path", args_);
    if (!text) return base::fail(text.error());
    if (text->empty()) return base::fail(args::invalid_args(command_, "path", "the path is empty"));
    // Every check below reads the whole text, the system calls only up to
    // a NUL: such a path is refused before anything is looked at.
    if (auto usable = base::usable_path(*text); !usable)
      return base::fail(args::invalid_args(command_, "path", usable.error()));
    const nlohmann::json* options = args::member(args_, "options");
    if (options && !options->is_object())
      return base::fail(args::invalid_args(command_, "options", "expected an object"));
    std::optional<std::string> base;
    if (options) {
      auto named = args::optional_text(command_, "baseDir", *options);
      if (!named) return base::fail(named.error());
      base = *named;
    }
    if (base && *base != paths::kAppLocalData)
      return base::fail(args::invalid_args(command_, "options", "unknown base directory `" + *base + "`"));
    stdfs::path given(*text);
    if (given.is_absolute()) return given;
    if (!base)
      return base::fail(
          args::invalid_args(command_, "path", "a relative path needs a base directory: " + *text));
    return data_dir_ / given;
  }

  base::Result<bool> option_flag(std::string_view key) const {
    const nlohmann::json* options = args::member(args_, "options");
    if (!options) return false;
    return args::flag(command_, key, *options);
  }

 private:
  std::string_view command_;
  const nlohmann::json& args_;
  const stdfs::path& data_dir_;
};

std::string failed(std::string_view what, const stdfs::path& path, std::string_view why) {
  std::string text = "Failed to ";
  text.append(what).append(" ").append(path.string()).append(": ").append(why);
  return text;
}

base::Result<std::string> do_exists(const stdfs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return std::string("true");
  // A missing entry, a missing folder on the way and a dangling link all
  // mean "no such file"; other errors (no permission) are not an answer.
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::string("false");
  return base::fail(failed("check", path, base::system_error_text(errno)));
}

base::Result<std::string> do_mkdir(const stdfs::path& path, const std::vector<stdfs::path>& program_folders) {
  // Anywhere but in a folder of programs (a folder planted there ahead of
  // the updater would be taken for its own) or in a hidden place of the
  // home folder (a shell may source every file of "~/.bashrc.d"): the base's
  // folder maker keeps both rules.
  if (auto made = base::make_folder(path.string(), program_folders); !made)
    return base::fail(failed("create directory", path, made.error()));
  return std::string("null");
}

// Whether a listing shows the entry: only what the page can open again by
// the name it is given. A name that is not UTF-8 reaches the page with
// U+FFFD in it and names no file on the way back; a FIFO, a socket or a
// device would block or never end a read; a link that leads nowhere or in
// a loop opens nothing.
bool listed(std::string_view name, bool directory, bool file) {
  return base::is_valid_utf8(name) && (directory || file);
}

base::Result<std::string> do_read_dir(const stdfs::path& path) {
  std::error_code ec;
  stdfs::directory_iterator it(path, ec);
  if (ec) return base::fail(failed("read directory", path, ec.message()));
  base::json::Writer out;
  out.begin_array();
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    const stdfs::directory_entry& entry = *it;
    std::error_code type_ec;
    const bool link = entry.is_symlink(type_ec);
    // A dangling link is neither a file nor a folder.
    const bool directory = entry.is_directory(type_ec);
    const bool file = entry.is_regular_file(type_ec);
    const std::string name = entry.path().filename().string();
    if (!listed(name, directory, file)) continue;
    out.begin_object();
    out.key("name").raw(base::json::lossy_string_value(name));
    out.key("isDirectory").value(directory);
    out.key("isFile").value(file);
    out.key("isSymlink").value(link);
    out.end_object();
  }
  if (ec) return base::fail(failed("read directory", path, ec.message()));
  out.end_array();
  return out.take();
}

base::Result<std::string> do_lstat(const stdfs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return base::fail(failed("get metadata of", path, base::system_error_text(errno)));
  base::json::Writer out;
  out.begin_object();
  out.key("isFile").value(S_ISREG(info.st_mode) != 0);
  out.key("isDirectory").value(S_ISDIR(info.st_mode) != 0);
  out.key("isSymlink").value(S_ISLNK(info.st_mode) != 0);
  out.key("size").value(static_cast<std::int64_t>(info.st_size));
  out.key("mtime").value(millis(info.st_mtim));
  out.key("atime").value(millis(info.st_atim));
  out.key("mode").value(static_cast<std::int64_t>(info.st_mode));
  out.end_object();
  return out.take();
}

// The page reads its settings, its recent folders and filter definitions as
// text: kilobytes. A file beyond this is refused before it is read, so a
// stray file (or one that keeps growing) cannot take the program's memory.
constexpr std::uint64_t kTextReadLimit = std::uint64_t{64} << 20;

// A filter definition file (the kinds read outside the data directory) is
// written by hand: a handful of "key=value" lines, a few hundred bytes with
// a title and the 31 numbers of a filter. 64 KiB is some thirty pages of
// text around them, more than anyone types into such a file; a larger one
// is no definition, and its answer would still be many times its size on
// the way to the page.
constexpr std::uint64_t kDefinitionReadLimit = std::uint64_t{64} << 10;

// A definition file is text: whatever its bytes, but for a NUL, which no
// text holds (a file of NULs is a zero-filled card's, or no text at all).
// Other control characters stand in files written by hand and by old
// editors (a form feed between parts, a DOS end-of-file mark after the last
// line); the page's reader skips a line without "=", so they cost nothing,
// and the size bound keeps their escapes in the answer small.
bool is_text(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos;
}

std::string too_large(const stdfs::path& path) {
  return "File too large: " + path.string();
}

// The whole file, at most `limit` bytes; only a regular file (a FIFO would
// block the read for good, a device never end it).
// `open_at` is the file's real path, `path` the name the messages give.
base::Result<std::string> read_text_bytes(const stdfs::path& path, const stdfs::path& open_at,
                                          std::uint64_t limit) {
  auto fd = base::open_for_reading(open_at.string());
  if (!fd) return base::fail(failed("read file", path, fd.error()));
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0)
    return base::fail(failed("read file", path, base::system_error_text(errno)));
  if (S_ISDIR(info.st_mode)) return base::fail(failed("read file", path, base::system_error_text(EISDIR)));
  if (static_cast<std::uint64_t>(info.st_size) > limit) return base::fail(too_large(path));
  // One byte past the limit tells a file that grew over it since the size
  // was taken.
  auto bytes = base::read_fd_bytes(fd->get(), limit < SIZE_MAX ? limit + 1 : limit);
  if (!bytes) return base::fail(failed("read file", path, bytes.error()));
  if (bytes->size() > limit) return base::fail(too_large(path));
  return bytes;
}

// The extension of a file name as the page's path service gives it: the
// text after the last ".", none for a name that starts with its only dot,
// ends in one or has none.
bool readable_kind(const stdfs::path& path, const std::vector<std::string>& extensions) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  const std::string_view kind = std::string_view(name).substr(dot + 1);
  for (const std::string& e : extensions)
    if (e == kind) return true;
  return false;
}

// Where read_text_file may read `path`: the file it really is (links and ".."
// resolved), below the real data directory, or with a readable extension in
// both its given and its real name, so a link named "x.FLT" leads nowhere
// else. The given path is looked at first: an address outside says nothing
// about whether the file exists.
base::Result<stdfs::path> readable_path(const stdfs::path& path, const stdfs::path& data_dir,
                                        const std::vector<std::string>& extensions) {
  std::error_code ec;
  const stdfs::path real_data_dir = stdfs::weakly_canonical(data_dir, ec);
  const bool kind = readable_kind(path, extensions);
  if (!kind && !base::strictly_below(path.lexically_normal(), data_dir.lexically_normal()) &&
      !base::strictly_below(path.lexically_normal(), real_data_dir))
    return base::fail(failed("read file", path, kNotReadable));
  const stdfs::path real = stdfs::canonical(path, ec);
  if (ec) return base::fail(failed("read file", path, ec.message()));
  if (base::strictly_below(real, real_data_dir)) return real;
  if (kind && readable_kind(real, extensions)) return real;
  return base::fail(failed("read file", path, kNotReadable));
}

base::Result<std::string> do_read_text_file(const stdfs::path& path, const stdfs::path& data_dir,
                                            const std::vector<std::string>& extensions) {
  auto where = readable_path(path, data_dir, extensions);
  if (!where) return base::fail(where.error());
  // A file named as a definition is held to a definition's size and to
  // text, wherever it lies; the page's own files keep the wider limit.
  const bool definition = readable_kind(path, extensions);
  // The file checked is the file read; the messages name what the page asked for.
  auto bytes = read_text_bytes(path, *where, definition ? kDefinitionReadLimit : kTextReadLimit);
  if (!bytes) return base::fail(bytes.error());
  if (definition && !is_text(*bytes)) return base::fail(failed("read file", path, kNotText));
  std::string_view text = *bytes;
  // A text decoder drops the byte-order mark; JSON.parse would choke on it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return base::json::lossy_string_value(text);
}

base::Result<std::string> bytes_argument(std::string_view command, const nlohmann::json& args) {
  const nlohmann::json* data = args::member(args, "data");
  if (!data) return base::fail(args::invalid_args(command, "data", "missing field `data`"));
  // The message reader hands a list of bytes over as one binary value.
  if (data->is_binary()) {
    const auto& held = data->get_binary();
    return std::string(held.begin(), held.end());
  }
  if (!data->is_array()) return base::fail(args::invalid_args(command, "data", "expected a list of bytes"));
  std::string bytes;
  bytes.reserve(data->size());
  for (const auto& item : *data) {
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255)
      return base::fail(args::invalid_args(command, "data", "expected a list of bytes"));
    bytes.push_back(static_cast<char>(item.get<std::int64_t>()));
  }
  return bytes;
}

base::Result<std::string> do_write(std::string_view what, const stdfs::path& path,
                                   const stdfs::path& data_dir,
                                   const std::vector<stdfs::path>& program_folders, std::string_view bytes) {
  auto real = confine(path, data_dir, /*follow_last=*/true, program_folders);
  if (!real) return base::fail(failed(what, path, real.error()));
  // The whole file or nothing: a reader never sees half a file, a shorter
  // write leaves no tail of the old content, and a second name of the old
  // file (a hard link) keeps its content instead of being truncated through us.
  auto written = base::replace_file(real->string(), bytes);
  if (!written) return base::fail(failed(what, path, written.error()));
  return std::string("null");
}

base::Result<std::string> do_remove(const stdfs::path& path, const stdfs::path& data_dir,
                                    const std::vector<stdfs::path>& program_folders, bool recursive) {
  auto real = confine(path, data_dir, /*follow_last=*/false, program_folders);
  if (!real) return base::fail(failed("remove", path, real.error()));
  struct stat info {};
  if (::lstat(real->c_str(), &info) != 0)
    return base::fail(failed("remove", path, base::system_error_text(errno)));
  if (S_ISDIR(info.st_mode)) {
    if (recursive) {
      // remove_all takes links inside as links: it never follows them out.
      std::error_code ec;
      stdfs::remove_all(*real, ec);
      if (ec) return base::fail(failed("remove", path, ec.message()));
    } else if (::rmdir(real->c_str()) != 0) {
      return base::fail(failed("remove", path, base::system_error_text(errno)));
    }
  } else if (::unlink(real->c_str()) != 0) {
    return base::fail(failed("remove", path, base::system_error_text(errno)));
  }
  return std::string("null");
}

}  // namespace

base::Result<stdfs::path> confine(const stdfs::path& path, const stdfs::path& app_local_data_dir,
                                  bool follow_last, const std::vector<stdfs::path>& program_folders) {
  if (!path.is_absolute()) return base::fail("the path is not absolute");
  const stdfs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return base::fail("the path does not name an entry");
  std::error_code ec;
  stdfs::path target = stdfs::canonical(path.parent_path(), ec);
  if (ec) return base::fail(ec.message());
  target /= name;
  // Link by link rather than canonical(): a dangling link must be checked
  // too, since writing through it creates its target wherever it points.
  for (int hops = 0; follow_last && stdfs::is_symlink(stdfs::symlink_status(target, ec)); ++hops) {
    if (hops == 40) return base::fail(base::system_error_text(ELOOP));
    stdfs::path link = stdfs::read_symlink(target, ec);
    if (ec) return base::fail(ec.message());
    target = stdfs::weakly_canonical(link.is_absolute() ? link : target.parent_path() / link, ec);
    if (ec) return base::fail(ec.message());
  }
  stdfs::path data_dir = stdfs::canonical(app_local_data_dir, ec);
  if (ec) return base::fail("the application data directory cannot be resolved: " + ec.message());
  if (!base::strictly_below(target, data_dir)) return base::fail(std::string(kOutside));
  if (auto allowed = outside_program_folders(target, program_folders); !allowed)
    return base::fail(allowed.error());
  return target;
}

FsPlugin::FsPlugin(stdfs::path app_local_data_dir, std::vector<stdfs::path> program_folders,
                   std::vector<std::string> readable_extensions)
    : app_local_data_dir_(std::move(app_local_data_dir)),
      program_folders_(std::move(program_folders)),
      readable_extensions_(std::move(readable_extensions)) {}

namespace {

// What a service's body gets: the call, its checked path and the plugin's
// settings.
struct Call {
  std::string_view command;
  const nlohmann::json& args;
  const Request& request;
  const stdfs::path& path;
  const stdfs::path& data_dir;
  const std::vector<stdfs::path>& program_folders;
  const std::vector<std::string>& readable_extensions;
};

using Service = base::Result<std::string> (*)(const Call&);

// One row a service: a name not in the table is refused before any path is
// read, and no service runs in place of another.
constexpr std::pair<std::string_view, Service> kServices[] = {
    {"exists", [](const Call& c) { return do_exists(c.path); }},
    {"mkdir", [](const Call& c) { return do_mkdir(c.path, c.program_folders); }},
    {"read_dir", [](const Call& c) { return do_read_dir(c.path); }},
    {"lstat", [](const Call& c) { return do_lstat(c.path); }},
    {"read_text_file",
     [](const Call& c) { return do_read_text_file(c.path, c.data_dir, c.readable_extensions); }},
    {"write_text_file",
     [](const Call& c) -> base::Result<std::string> {
       auto data = args::text(c.command, "data", c.args);
       if (!data) return base::fail(data.error());
       return do_write("write file", c.path, c.data_dir, c.program_folders, *data);
     }},
    {"write_file",
     [](const Call& c) -> base::Result<std::string> {
       auto data = bytes_argument(c.command, c.args);
       if (!data) return base::fail(data.error());
       return do_write("write file", c.path, c.data_dir, c.program_folders, *data);
     }},
    {"create",
     [](const Call& c) { return do_write("create file", c.path, c.data_dir, c.program_folders, ""); }},
    {"remove",
     [](const Call& c) -> base::Result<std::string> {
       auto recursive = c.request.option_flag("recursive");
       if (!recursive) return base::fail(recursive.error());
       return do_remove(c.path, c.data_dir, c.program_folders, *recursive);
     }},
};

}  // namespace

void FsPlugin::invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) {
  const auto row = std::find_if(std::begin(kServices), std::end(kServices),
                                [&](const auto& service) { return service.first == command; });
  if (row == std::end(kServices))
    return reply->reject("Command " + std::string(command) + " not found in plugin fs");

  const Request request(command, args, app_local_data_dir_);
  auto path = request.path();
  if (!path) return reply->reject(path.error());

  auto answer = row->second(
      Call{command, args, request, *path, app_local_data_dir_, program_folders_, readable_extensions_});
  if (answer) {
    reply->resolve(std::move(*answer));
  } else {
    reply->reject(answer.error());
  }
}

}  // namespace framework::fs
