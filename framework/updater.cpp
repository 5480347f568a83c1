// The "updater" service: the manifest, HTTPS through libcurl, the signature
// check, unpacking with libarchive, the install folder (a versioned one or
// the per-user one) and the swap of its "current" link.
#include "framework/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include "framework/minisign.h"
#include "framework/services_args.h"
#include "base/json_writer.h"

extern char** environ;

namespace framework::updater {

namespace stdfs = std::filesystem;

namespace {

// Limits on what a server may send: a manifest is a few hundred bytes, a
// package a few tens of megabytes.
constexpr std::size_t kManifestLimit = std::size_t{1} << 20;

std::string cause(int error_number) { return std::generic_category().message(error_number); }

void write_json(base::json::Writer& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      out.begin_object();
      for (const auto& [key, member] : value.items()) {
        out.key(key);
        write_json(out, member);
      }
      out.end_object();
      break;
    case nlohmann::json::value_t::array:
      out.begin_array();
      for (const auto& item : value) write_json(out, item);
      out.end_array();
      break;
    case nlohmann::json::value_t::string:
      out.value(value.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      out.value(value.get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      out.value(value.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out.value(static_cast<std::int64_t>(number));
      } else {
        out.raw(std::to_string(number));
      }
      break;
    }
    case nlohmann::json::value_t::number_float:
      out.value(value.get<double>());
      break;
    default:
      out.null();
      break;
  }
}

std::optional<std::string> optional_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// --- HTTPS ---------------------------------------------------------------

struct Progress {
  std::function<void(std::optional<std::uint64_t>)> started;
  std::function<void(std::size_t)> chunk;
};

// Where an answer's body goes: kept in memory (a manifest) or written to an
// open file (a package), so that a large download is never held whole.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  int fd = -1;  // >= 0: the body goes to this file instead of `body`
  int write_error = 0;
  std::size_t limit = 0;
  std::size_t received = 0;
  bool too_large = false;
  bool started = false;
  const Progress* progress = nullptr;
  // Progress is told at most once per percent of the whole: of the announced
  // length, or of the limit when the server announces none.
  std::uint64_t whole = 0;
  std::uint64_t reported_percent = 0;
  std::size_t unreported = 0;

  long status() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  bool success_status() const { return status() >= 200 && status() < 300; }
  std::optional<std::uint64_t> announced_length() const {
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
  }
  void start() {
    if (started || !progress || !progress->started) return;
    started = true;
    const auto length = announced_length();
    whole = length.value_or(limit);
    progress->started(length);
  }
  void report(std::size_t n) {
    unreported += n;
    const std::uint64_t percent = whole == 0 ? 100 : std::min<std::uint64_t>(received * 100 / whole, 100);
    if (percent <= reported_percent) return;
    reported_percent = percent;
    flush();
  }
  void flush() {
    if (unreported == 0 || !progress || !progress->chunk) return;
    progress->chunk(unreported);
    unreported = 0;
  }
};

// The announced length is checked when the headers are in, before any of
// the body arrives: a server announcing more than the limit is refused at once.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const bool end_of_headers = n == 2 && data[0] == '\r' && data[1] == '\n';
  if (end_of_headers && transfer->success_status()) {
    const auto length = transfer->announced_length();
    if (length && *length > transfer->limit) {
      transfer->too_large = true;
      return 0;  // stops the transfer
    }
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // An answer without a length (or a false one) is cut at the limit too.
  if (transfer->received + n > transfer->limit) {
    transfer->too_large = true;
    return 0;
  }
  if (transfer->fd >= 0) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(transfer->fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        transfer->write_error = errno;
        return 0;
      }
      done += static_cast<std::size_t>(w);
    }
  } else {
    transfer->body.append(data, n);
  }
  transfer->received += n;
  // Error pages are not the download the page shows progress for.
  if (transfer->progress && transfer->success_status()) {
    transfer->start();
    transfer->report(n);
  }
  return n;
}

void global_curl_init() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// Fetches `url` into `transfer` (its limit, sink and progress set by the
// caller).
base::Status https_fetch(const std::string& url, const std::string& ca_file, Transfer& transfer) {
  if (!is_https(url)) return base::fail("Error fetching " + url + ": the address is not HTTPS");
  global_curl_init();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return base::fail("Error fetching " + url + ": cannot start the HTTP client");
  transfer.curl = curl.get();
  char detail[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // HTTPS only, also after a redirect, with the certificate and the host
  // name checked.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server ends the transfer instead of holding the updater.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "QV-JVX-Analyzer updater");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  const CURLcode result = curl_easy_perform(c);
  if (transfer.too_large)
    return base::fail("Error fetching " + url + ": the answer is larger than " + std::to_string(transfer.limit) +
                      " bytes");
  if (transfer.write_error != 0)
    return base::fail("Error fetching " + url + ": cannot store the answer: " + cause(transfer.write_error));
  if (result != CURLE_OK) {
    std::string text = curl_easy_strerror(result);
    if (detail[0] != '\0') text += std::string(" (") + detail + ")";
    return base::fail("Error fetching " + url + ": " + text);
  }
  const long code = transfer.status();
  if (code < 200 || code >= 300)
    return base::fail("Error fetching " + url + ": the server answered HTTP " + std::to_string(code));
  transfer.start();  // an empty body still starts (and finishes) a download
  transfer.flush();
  return {};
}

base::Result<std::string> https_get(const std::string& url, const std::string& ca_file, std::size_t limit) {
  Transfer transfer;
  transfer.limit = limit;
  if (auto fetched = https_fetch(url, ca_file, transfer); !fetched) return base::fail(fetched.error());
  return std::move(transfer.body);
}

// --- Unpacking -------------------------------------------------------------

// The entry's path split into its parts, or the refusal.
base::Result<std::vector<std::string>> entry_parts(const char* name) {
  if (name == nullptr) return base::fail("Package entry without a name");
  std::string_view text(name);
  if (text.starts_with('/')) return base::fail("Package entry " + std::string(text) + " has an absolute path");
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(pos, end - pos);
    if (part == "..") return base::fail("Package entry " + std::string(text) + " leaves the package folder");
    if (!part.empty() && part != ".") parts.emplace_back(part);
    pos = end + 1;
  }
  return parts;
}

base::Status write_entry(struct archive* reader, const stdfs::path& file, mode_t mode) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return base::fail("cannot create " + file.string() + ": " + cause(errno));
  char buffer[1 << 16];
  while (true) {
    la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      std::string text = archive_error_string(reader) ? archive_error_string(reader) : "unreadable data";
      ::close(fd);
      return base::fail("cannot unpack " + file.string() + ": " + text);
    }
    for (la_ssize_t done = 0; done < n;) {
      ssize_t w = ::write(fd, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        int error_number = errno;
        ::close(fd);
        return base::fail("cannot write " + file.string() + ": " + cause(error_number));
      }
      done += w;
    }
  }
  // open() applied the umask; the package's execute bits must survive it.
  if (::fchmod(fd, mode) != 0 || ::close(fd) != 0) return base::fail("cannot write " + file.string() + ": " + cause(errno));
  return {};
}

base::Status unpack(std::span<const std::uint8_t> package, const stdfs::path& into) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> reader(archive_read_new(), &archive_read_free);
  if (!reader) return base::fail("Cannot read the package: out of memory");
  // Only gzip and tar: libarchive's other filters may run external programs.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
    return base::fail(std::string("Cannot read the package: ") + archive_error_string(reader.get()));
  struct archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      const char* text = archive_error_string(reader.get());
      return base::fail(std::string("Cannot read the package: ") + (text ? text : "damaged archive"));
    }
    const char* name = archive_entry_pathname(entry);
    auto parts = entry_parts(name);
    if (!parts) return base::fail(parts.error());
    // Links could point the next entry anywhere; a package has no need for one.
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_filetype(entry) == AE_IFLNK)
      return base::fail("Package entry " + std::string(name) + " is a link");
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFDIR && type != AE_IFREG)
      return base::fail("Package entry " + std::string(name) + " is not a regular file or folder");
    stdfs::path target = into;
    for (const std::string& part : *parts) target /= part;
    std::error_code ec;
    if (type == AE_IFDIR) {
      stdfs::create_directories(target, ec);
      if (ec) return base::fail("Cannot unpack " + std::string(name) + ": " + ec.message());
      continue;
    }
    if (parts->empty()) return base::fail("Package entry " + std::string(name) + " has no file name");
    stdfs::create_directories(target.parent_path(), ec);
    if (ec) return base::fail("Cannot unpack " + std::string(name) + ": " + ec.message());
    // Owner read and write always; no set-id or sticky bits from a package.
    const mode_t mode = static_cast<mode_t>((archive_entry_perm(entry) & 0755) | 0600);
    auto written = write_entry(reader.get(), target, mode);
    if (!written) return base::fail("Cannot unpack the package: " + written.error());
  }
  return {};
}

base::Status has_program(const stdfs::path& folder, std::string_view program) {
  struct stat info {};
  const stdfs::path path = folder / program;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return base::fail("The package lacks the program " + std::string(program));
  if ((info.st_mode & S_IXUSR) == 0) return base::fail("The package's program " + std::string(program) + " is not executable");
  return {};
}

// A fresh folder inside `root` whose name starts with `prefix`.
base::Result<stdfs::path> temp_folder(const stdfs::path& root, const std::string& prefix) {
  std::string name = (root / (prefix + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) return base::fail("cannot create a folder in " + root.string() + ": " + cause(errno));
  return stdfs::path(name);
}

// The text of a version, for messages.
std::string version_text(const Version& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre_release.size(); ++i) text += (i == 0 ? "-" : ".") + v.pre_release[i];
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

}  // namespace

// --- The manifest -----------------------------------------------------------

std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

base::Result<std::optional<Update>> parse_manifest(std::string_view text, std::string_view current_version,
                                                   std::string_view platform) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return base::fail("The update manifest is not valid JSON");
  if (!doc.is_object()) return base::fail("The update manifest is not a JSON object");
  auto version_text = optional_string(doc, "version");
  if (!version_text) return base::fail("The update manifest has no \"version\" text");
  auto version = parse_version(*version_text);
  if (!version) return base::fail("The update manifest's version is not valid: " + version.error());
  auto current = parse_version(current_version);
  if (!current) return base::fail("The running version is not valid: " + current.error());
  if (compare(*version, *current) <= 0) return std::optional<Update>{};

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    return base::fail("The update manifest has no \"platforms\" object");
  auto entry = platforms->find(platform);
  if (entry == platforms->end()) return std::optional<Update>{};
  if (!entry->is_object()) return base::fail("The update manifest's entry for " + std::string(platform) + " is not an object");
  auto url = optional_string(*entry, "url");
  if (!url || !is_https(*url))
    return base::fail("The update manifest's package address for " + std::string(platform) + " is missing or not HTTPS");
  auto signature = optional_string(*entry, "signature");
  if (!signature || signature->empty())
    return base::fail("The update manifest has no signature for " + std::string(platform));

  Update update;
  update.version = *version_text;
  update.current_version = std::string(current_version);
  update.date = optional_string(doc, "pub_date");
  update.notes = optional_string(doc, "notes");
  update.url = *url;
  update.signature = *signature;
  base::json::Writer raw;
  write_json(raw, doc);
  update.raw_json = raw.take();
  return std::optional<Update>(std::move(update));
}

base::Status verify_package(std::span<const std::uint8_t> package, std::string_view signature,
                            std::string_view pubkey, std::string_view version) {
  auto key = minisign::parse_public_key_base64(pubkey);
  if (!key) return base::fail("The configured update key is not usable: " + key.error());
  if (signature.empty()) return base::fail("The update package has no signature");
  auto file = minisign::decode_base64(signature);
  if (!file) return base::fail("The update package's signature is not valid Base64");
  auto comment = minisign::verify(*key, *file, package);
  if (!comment) return base::fail("The update package's signature check failed: " + comment.error());
  // The comment is signed; naming the version in it stops an older signed
  // package from being offered under a newer version number.
  const std::string wanted = "version:" + std::string(version);
  std::size_t pos = 0;
  const std::string& text = *comment;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(" \t", pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, end - pos, wanted) == 0) return {};
    pos = end + 1;
  }
  return base::fail("The update package's signed comment does not name version " + std::string(version) + ": " + text);
}

// --- Installing --------------------------------------------------------------

base::Status point_current_at(const stdfs::path& root, const stdfs::path& target) {
  const stdfs::path link = root / kCurrentLink;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const stdfs::path temp = root / (".current-" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return base::fail("Cannot create the link " + temp.string() + ": " + cause(errno));
    }
    // rename() replaces the old link in one step: "current" always names
    // one whole version.
    if (::rename(temp.c_str(), link.c_str()) != 0) {
      int error_number = errno;
      ::unlink(temp.c_str());
      return base::fail("Cannot replace the link " + link.string() + ": " + cause(error_number));
    }
    return {};
  }
  return base::fail("Cannot create a temporary link in " + root.string());
}

base::Result<Installed> install_package(std::span<const std::uint8_t> package, std::string_view version,
                                        const stdfs::path& root) {
  // A valid semantic version has no "/" and is never "." or "..".
  auto parsed = parse_version(version);
  if (!parsed) return base::fail(parsed.error());
  std::error_code ec;
  if (!stdfs::is_directory(root, ec)) return base::fail("The install folder " + root.string() + " does not exist");
  const stdfs::path link = root / kCurrentLink;
  Installed installed;
  const auto link_status = stdfs::symlink_status(link, ec);
  if (stdfs::exists(link_status)) {
    if (!stdfs::is_symlink(link_status)) return base::fail(link.string() + " is not a symbolic link");
    installed.previous = stdfs::read_symlink(link, ec);
    if (ec) return base::fail("Cannot read the link " + link.string() + ": " + ec.message());
  }

  auto staging = temp_folder(root, ".staging-" + std::string(version) + "-");
  if (!staging) return base::fail("Cannot unpack the package: " + staging.error());
  // mkdtemp makes it 0700; the version folder reads like any installed one.
  ::chmod(staging->c_str(), 0755);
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
    auto old = temp_folder(root, ".old-" + std::string(version) + "-");
    if (!old) return discard("Cannot replace " + installed.folder.string() + ": " + old.error());
    if (::rename(installed.folder.c_str(), old->c_str()) != 0) {
      int error_number = errno;
      stdfs::remove_all(*old, ec);
      return discard("Cannot replace " + installed.folder.string() + ": " + cause(error_number));
    }
    aside = *old;
  }
  if (::rename(staging->c_str(), installed.folder.c_str()) != 0)
    return discard("Cannot move the new version into " + installed.folder.string() + ": " + cause(errno));
  if (aside) stdfs::remove_all(*aside, ec);

  if (auto pointed = point_current_at(root, std::string(version)); !pointed) return base::fail(pointed.error());
  return installed;
}

std::optional<Version> installed_version(const stdfs::path& root) {
  std::error_code ec;
  const stdfs::path target = stdfs::read_symlink(root / kCurrentLink, ec);
  if (ec || target.has_parent_path()) return std::nullopt;
  auto version = parse_version(target.string());
  if (!version) return std::nullopt;
  return *version;
}

base::Result<stdfs::path> running_program() {
  std::error_code ec;
  const stdfs::path program = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail("Cannot locate the running program: " + ec.message());
  return program;
}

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
  return base::fail("The running program is not in a versioned install folder: " + program->parent_path().string());
}

base::Result<stdfs::path> install_root_for(const stdfs::path& program, const stdfs::path& user_root) {
  if (auto root = versioned_root_of(program)) return *root;
  if (user_root.empty())
    return base::fail("The running program is not in a versioned install folder: " + program.parent_path().string());
  std::error_code ec;
  const auto status = stdfs::status(user_root, ec);
  if (stdfs::exists(status)) {
    if (!stdfs::is_directory(status)) return base::fail("The install folder " + user_root.string() + " is not a folder");
    return user_root;
  }
  // Level by level, so that each folder made here gets its mode whatever
  // the umask, and the folders that were there keep theirs.
  std::vector<stdfs::path> missing;
  for (stdfs::path step = user_root; !step.empty() && !stdfs::exists(stdfs::symlink_status(step, ec));
       step = step.parent_path()) {
    missing.push_back(step);
    if (!step.has_relative_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST)
      return base::fail("Cannot create the install folder " + user_root.string() + ": " + cause(errno));
    ::chmod(it->c_str(), 0755);
  }
  if (!stdfs::is_directory(user_root, ec))
    return base::fail("Cannot create the install folder " + user_root.string() + ": Not a directory");
  return user_root;
}

base::Status start_detached(const stdfs::path& program) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const int error_number = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error_number != 0) return base::fail("Cannot start " + path + ": " + cause(error_number));
  return {};
}

// --- The plug-in ---------------------------------------------------------------

// A downloaded package: a file in the install folder that has no name any
// more (it goes with its descriptor), mapped for the signature check and
// the unpacking.
struct UpdaterPlugin::Downloaded {
  std::string version;
  std::string signature;
  int fd = -1;
  void* data = nullptr;
  std::size_t size = 0;

  Downloaded() = default;
  Downloaded(const Downloaded&) = delete;
  Downloaded& operator=(const Downloaded&) = delete;
  ~Downloaded() {
    if (data != nullptr) ::munmap(data, size);
    if (fd >= 0) ::close(fd);
  }
  std::span<const std::uint8_t> bytes() const {
    return data == nullptr ? std::span<const std::uint8_t>() : std::span(static_cast<const std::uint8_t*>(data), size);
  }
  // Maps what was written; an empty file has nothing to map.
  base::Status map() {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return base::fail("Cannot read the downloaded package: " + cause(errno));
    size = static_cast<std::size_t>(info.st_size);
    if (size == 0) return {};
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return base::fail("Cannot read the downloaded package: " + cause(errno));
    data = mapped;
    return {};
  }
};

UpdaterPlugin::UpdaterPlugin(Settings settings, Hooks hooks)
    : settings_(std::move(settings)), hooks_(std::move(hooks)), thread_([this] { worker(); }) {}

UpdaterPlugin::~UpdaterPlugin() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The exit hook may end the process from the updater's own thread.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

void UpdaterPlugin::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void UpdaterPlugin::worker() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Jobs left at the end are dropped; their replies answer on their own.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void UpdaterPlugin::invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) {
  std::optional<std::string> on_event;
  if (command == "download" || command == "download_and_install") {
    auto name = args::optional_text(command, "onEvent", args);
    if (!name) return reply->reject(name.error());
    on_event = *name;
  }
  if (command == "check") {
    post([this, reply] {
      auto answer = check();
      answer ? reply->resolve(std::move(*answer)) : reply->reject(answer.error());
    });
  } else if (command == "download") {
    post([this, reply, on_event] {
      auto done = download(on_event);
      done ? reply->resolve("null") : reply->reject(done.error());
    });
  } else if (command == "install") {
    post([this, reply]() mutable {
      auto done = install(reply);
      if (!done) reply->reject(done.error());
    });
  } else if (command == "download_and_install") {
    post([this, reply, on_event]() mutable {
      auto done = download(on_event);
      if (done) done = install(reply);
      if (!done) reply->reject(done.error());
    });
  } else {
    reply->reject("Command " + std::string(command) + " not found in plugin updater");
  }
}

base::Result<stdfs::path> UpdaterPlugin::install_root() const {
  if (!settings_.install_root.empty()) return settings_.install_root;
  auto program = running_program();
  if (!program) return base::fail(program.error());
  return install_root_for(*program, settings_.user_root);
}

base::Result<Version> UpdaterPlugin::newest_version() const {
  auto running = parse_version(settings_.current_version);
  if (!running) return base::fail(running.error());
  // Looked up without making the per-user folder: a check changes nothing.
  std::optional<stdfs::path> root;
  if (!settings_.install_root.empty()) {
    root = settings_.install_root;
  } else if (auto program = running_program()) {
    root = versioned_root_of(*program);
    if (!root && !settings_.user_root.empty()) root = settings_.user_root;
  }
  if (root) {
    if (auto installed = installed_version(*root); installed && compare(*installed, *running) > 0) return *installed;
  }
  return *running;
}

base::Result<std::string> UpdaterPlugin::check() {
  pending_.reset();
  if (settings_.endpoints.empty()) return base::fail("No update endpoint is configured");
  auto newest = newest_version();
  if (!newest) return base::fail(newest.error());
  const std::string baseline = version_text(*newest);
  std::string errors;
  for (const std::string& endpoint : settings_.endpoints) {
    auto text = https_get(endpoint, settings_.ca_file, kManifestLimit);
    base::Result<std::optional<Update>> update = text ? parse_manifest(*text, baseline, settings_.platform)
                                                      : base::Result<std::optional<Update>>(base::fail(text.error()));
    if (!update) {
      if (!errors.empty()) errors += "; ";
      errors += update.error();
      continue;
    }
    if (!update->has_value()) return std::string("null");
    Update found = **update;
    found.current_version = settings_.current_version;
    base::json::Writer out;
    out.begin_object();
    out.key("version").value(found.version);
    out.key("currentVersion").value(found.current_version);
    out.key("date");
    found.date ? out.value(*found.date) : out.null();
    out.key("body");
    found.notes ? out.value(*found.notes) : out.null();
    out.key("rawJson").raw(found.raw_json);
    out.end_object();
    pending_ = found;
    return out.take();
  }
  return base::fail(errors);
}

base::Status UpdaterPlugin::download(const std::optional<std::string>& on_event) {
  if (!pending_) return base::fail("No update to download: the last check found none");
  const Update update = *pending_;
  downloaded_.reset();
  auto emit = [&](std::string json) {
    if (on_event && hooks_.emit_progress) hooks_.emit_progress(*on_event, std::move(json));
  };
  Progress progress;
  progress.started = [&](std::optional<std::uint64_t> length) {
    base::json::Writer out;
    out.begin_object().key("event").value("Started").key("data").begin_object().key("contentLength");
    length ? out.value(static_cast<std::int64_t>(*length)) : out.null();
    out.end_object().end_object();
    emit(out.take());
  };
  progress.chunk = [&](std::size_t length) {
    base::json::Writer out;
    out.begin_object().key("event").value("Progress").key("data").begin_object();
    out.key("chunkLength").value(static_cast<std::int64_t>(length)).end_object().end_object();
    emit(out.take());
  };

  // In the install folder, where the package is unpacked: the space it
  // needs is counted where it is used.
  auto root = install_root();
  if (!root) return base::fail(root.error());
  auto file = std::make_unique<Downloaded>();
  std::string name = (*root / ".download-XXXXXX").string();
  file->fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (file->fd < 0) return base::fail("Cannot store the download in " + root->string() + ": " + cause(errno));
  ::unlink(name.c_str());

  Transfer transfer;
  transfer.limit = settings_.package_limit;
  transfer.fd = file->fd;
  transfer.progress = &progress;
  if (auto fetched = https_fetch(update.url, settings_.ca_file, transfer); !fetched) return fetched;
  emit(R"({"event":"Finished"})");
  if (auto mapped = file->map(); !mapped) return mapped;
  if (auto verified = verify_package(file->bytes(), update.signature, settings_.pubkey, update.version); !verified)
    return verified;
  file->version = update.version;
  file->signature = update.signature;
  downloaded_ = std::move(file);
  return {};
}

base::Status UpdaterPlugin::install(ReplyPtr& reply) {
  if (!downloaded_) return base::fail("No downloaded update to install");
  const std::unique_ptr<Downloaded> package = std::move(downloaded_);
  // Checked again here: install may run long after the download.
  if (auto verified = verify_package(package->bytes(), package->signature, settings_.pubkey, package->version);
      !verified)
    return verified;
  auto version = parse_version(package->version);
  auto current = parse_version(settings_.current_version);
  if (!version || !current) return base::fail(!version ? version.error() : current.error());
  if (compare(*version, *current) <= 0)
    return base::fail("The update's version " + package->version + " is not newer than the running version " +
                      settings_.current_version);
  auto found = install_root();
  if (!found) return base::fail(found.error());
  const stdfs::path root = *found;
  // Also against what is installed there: an older program started on
  // fallback (the packaged one) must not take the place of a newer one.
  if (auto installed = installed_version(root); installed && compare(*version, *installed) <= 0)
    return base::fail("The update's version " + package->version + " is not newer than the installed version " +
                      version_text(*installed));
  auto installed = install_package(package->bytes(), package->version, root);
  if (!installed) return base::fail(installed.error());

  if (hooks_.wait_until_idle) hooks_.wait_until_idle();
  const stdfs::path program = root / kCurrentLink / kAppProgram;
  auto started = hooks_.start_program ? hooks_.start_program(program) : start_detached(program);
  if (!started) {
    // The running version stays the one that starts next time: the link
    // goes back, or goes when this was the first installation there, so
    // that a launcher keeps starting the installed program.
    if (installed->previous) {
      (void)point_current_at(root, *installed->previous);
    } else {
      (void)::unlink((root / kCurrentLink).c_str());
    }
    return base::fail("The new version is installed but cannot start: " + started.error());
  }
  reply->resolve("null");
  if (hooks_.exit_application) {
    hooks_.exit_application();
  } else {
    std::exit(0);
  }
  return {};
}

}  // namespace framework::updater
