// Unpacking an update package with libarchive: gzip and tar only, regular
// files and folders only, every name kept inside the target folder.
#include "framework/updater_steps.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/regular_file.h"
#include "base/system_error.h"

namespace framework::updater {

namespace stdfs = std::filesystem;

namespace {

// The entry's path split into its parts, or the refusal.
base::Result<std::vector<std::string>> entry_parts(const char* name) {
  // Later code builds messages from the same name pointer; refusing null here, before those lines
  // run, keeps them valid.
  if (name == nullptr) return base::fail("Package entry without a name");
  std::string_view text(name);
  if (text.starts_with('/'))
    return base::fail("Package entry " + std::string(text) + " has an absolute path");
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // Empty parts and "." are dropped, so "./a//b" gives "a" and "b", and "./" gives no parts at
  // all. With <= a trailing slash costs one more round with an empty part.
  while (pos <= text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(pos, end - pos);
    // Refused wherever it stands, even in "a/../b", which would stay inside. Only a whole part
    // counts, so "a..b" is an ordinary name.
    if (part == "..") return base::fail("Package entry " + std::string(text) + " leaves the package folder");
    if (!part.empty() && part != ".") parts.emplace_back(part);
    pos = end + 1;
  }
  return parts;
}

base::Status write_entry(struct archive* reader, const stdfs::path& file, mode_t mode) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a link. A second entry with the
  // same name overwrites the first through O_TRUNC.
  base::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0)
    return base::fail("cannot create " + file.string() + ": " + base::system_error_text(errno));
  char buffer[1 << 16];
  while (true) {
    // Reads the data of the entry whose header was read last, so this must run before unpack()
    // asks for the next header. Zero is the end of the entry, a negative value an error.
    la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      std::string text = archive_error_string(reader) ? archive_error_string(reader) : "unreadable data";
      return base::fail("cannot unpack " + file.string() + ": " + text);
    }
    if (const int error_number =
            base::write_all(fd.get(), std::string_view(buffer, static_cast<std::size_t>(n)));
        error_number != 0) {
      return base::fail("cannot write " + file.string() + ": " + base::system_error_text(error_number));
    }
  }
  // open() applied the umask; the package's execute bits must survive it.
  if (::fchmod(fd.get(), mode) != 0)
    return base::fail("cannot write " + file.string() + ": " + base::system_error_text(errno));
  // Closed by hand because some file systems report a failed write only at close, and a destructor
  // could not pass that on.
  if (const int error_number = fd.close(); error_number != 0)
    return base::fail("cannot write " + file.string() + ": " + base::system_error_text(error_number));
  return {};
}

}  // namespace

// Stops at the first refused or unreadable entry. Files unpacked before it stay in `into`, so a
// failure can leave a partly filled folder.
base::Status unpack(std::span<const std::uint8_t> package, const stdfs::path& into) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> reader(archive_read_new(), &archive_read_free);
  if (!reader) return base::fail("Cannot read the package: out of memory");
  // Only gzip and tar: libarchive's other filters may run external programs.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // libarchive reads straight from this memory, so the package must stay mapped until the loop
  // ends.
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
    return base::fail(std::string("Cannot read the package: ") + archive_error_string(reader.get()));
  struct archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // Warnings count as failures too, since anything other than ARCHIVE_OK ends the unpacking.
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
    // The parts hold no "..", no slash and no empty name, so each one only goes deeper below
    // `into`. With no parts the target is `into` itself.
    for (const std::string& part : *parts) target /= part;
    std::error_code ec;
    if (type == AE_IFDIR) {
      // A folder that already exists is not an error, so repeated entries and folders made earlier
      // for a file pass. The mode stored for a folder is not applied.
      stdfs::create_directories(target, ec);
      if (ec) return base::fail("Cannot unpack " + std::string(name) + ": " + ec.message());
      continue;
    }
    // A regular file named "./" would have the package folder itself as its target.
    if (parts->empty()) return base::fail("Package entry " + std::string(name) + " has no file name");
    // An archive may list a file before its folder, or leave the folder out.
    stdfs::create_directories(target.parent_path(), ec);
    if (ec) return base::fail("Cannot unpack " + std::string(name) + ": " + ec.message());
    // Owner read and write always; no set-id or sticky bits from a package.
    const mode_t mode = static_cast<mode_t>((archive_entry_perm(entry) & 0755) | 0600);
    // For example, a stored 04777 becomes 0755 and 0444 becomes 0644: the mask drops the set-id
    // bit and write access for group and others, then owner read and write are added.
    auto written = write_entry(reader.get(), target, mode);
    if (!written) return base::fail("Cannot unpack the package: " + written.error());
  }
  return {};
}

}  // namespace framework::updater
