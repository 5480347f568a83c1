// Padded table cells and the whole-file write of the text exports.
#include "exports/export_text.h"

#include <cerrno>
#include <cstdio>

#include "base/regular_file.h"
#include "base/system_error.h"
#include "recorder/recorder_header.h"

namespace exports {

std::size_t display_width(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

void append_padded(std::string& out, std::string_view value, std::size_t width) {
  out.append(value);
  const std::size_t shown = display_width(value);
  if (shown < width) out.append(width - shown, ' ');
}

base::Status write_whole_file(const std::string& path, std::string_view text) {
  // errno is cleared before each call and EIO stands in where the library
  // failed without setting it, so no stale or "Success" text is reported.
  auto opened = base::open_stream_for_writing(path);
  if (!opened) return base::fail(opened.error());
  std::FILE* file = opened->release();
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_error = errno != 0 ? errno : EIO;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!written) return base::fail(base::system_error_text(write_error));
  if (!closed) return base::fail(base::system_error_text(errno != 0 ? errno : EIO));
  return {};
}

}  // namespace exports
