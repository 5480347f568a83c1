// Whole-file reads and the system's error texts.
#include "base/file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace base {

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

Result<std::string> read_file_bytes(const std::string& path) {
  std::FILE* raw = std::fopen(path.c_str(), "rb");
  if (raw == nullptr) return fail(system_error_text(errno));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(raw, &std::fclose);
  struct stat info {};
  if (::fstat(::fileno(raw), &info) != 0) return fail(system_error_text(errno));
  // A folder opens for reading on this platform; reading it fails.
  if (S_ISDIR(info.st_mode)) return fail(system_error_text(EISDIR));
  std::string data;
  // A regular file tells its size, so a large recording is read in one
  // piece; anything else is read in chunks.
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    data.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
      const std::size_t n = std::fread(data.data() + got, 1, data.size() - got, raw);
      if (n == 0) break;
      got += n;
    }
    data.resize(got);
    if (std::ferror(raw)) return fail(system_error_text(errno));
  }
  // Whatever grew after the size was taken, or all of an unsized stream.
  char chunk[1 << 16];
  while (true) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, raw);
    if (n == 0) break;
    data.append(chunk, n);
  }
  if (std::ferror(raw)) return fail(system_error_text(errno));
  return data;
}

}  // namespace base
