// The bounded line reader: one buffer of a read chunk plus the longest line.
#include "base/line_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/system_error.h"
#include "base/utf8.h"

namespace base {
bool all_ascii(std::string_view data) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t i = 0;
  // OR-reduce whole words (the compiler vectorises this); one test at the end.
  std::uint64_t any = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    any |= word;
  }
  for (; i < n; ++i) any |= p[i];
  return (any & 0x8080808080808080ULL) == 0;
}

LineReader::LineReader(FileDescriptor fd, std::size_t first_read)
    : fd_(std::move(fd)), first_read_(first_read) {}

Result<LineReader> LineReader::open(const std::string& path, std::size_t first_read) {
  return open(open_for_reading(path), first_read);
}

Result<LineReader> LineReader::open(OpenedFile fd, std::size_t first_read) {
  if (!fd) return fail(fd.error());
  first_read = std::clamp<std::size_t>(first_read, 4096, kReadChunkBytes);
  struct stat info {};
  if (::fstat(fd->get(), &info) == 0 && info.st_size >= 0) {
    // A small file needs no more than its own size (and one byte to see its end).
    first_read = std::clamp<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 4096, first_read);
  }
  return LineReader(std::move(*fd), first_read);
}

Status LineReader::rewind() {
  if (::lseek(fd_.get(), 0, SEEK_SET) != 0) return fail(system_error_text(errno));
  pos_ = complete_ = filled_ = 0;
  complete_ascii_ = eof_ = failed_ = too_long_ = false;
  error_.clear();
  line_number_ = 0;
  return {};
}

Failure LineReader::fail_too_long() {
  failed_ = true;
  too_long_ = true;
  error_ = "Line " + std::to_string(line_number_ + 1) + " is longer than " + std::to_string(kMaxLineBytes) +
           " bytes";
  return fail(error_);
}

bool LineReader::refill() {
  const std::size_t held = filled_ - pos_;
  if (held > 0 && pos_ > 0) std::memmove(buffer_.get(), buffer_.get() + pos_, held);
  pos_ = 0;
  complete_ = 0;
  filled_ = held;
  // The unfinished line may still end in the "\r" of a "\r\n".
  if (held > kMaxLineBytes + 1) {
    fail_too_long();
    return false;
  }
  const std::size_t want = buffer_ ? kReadChunkBytes : first_read_;
  if (capacity_ - filled_ < want) {
    // Grows only while a long line is gathered: at most the bound and a chunk.
    const std::size_t capacity = filled_ + want;
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (filled_ > 0) std::memcpy(grown.get(), buffer_.get(), filled_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  ssize_t n = 0;
  do {
    n = ::read(fd_.get(), buffer_.get() + filled_, capacity_ - filled_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    failed_ = true;
    error_ = system_error_text(errno);
    return false;
  }
  if (n == 0) {
    eof_ = true;
    return false;
  }
  const char* const fresh = buffer_.get() + filled_;
  filled_ += static_cast<std::size_t>(n);
  // The held bytes hold no "\n": only the fresh ones can end a line.
  if (const void* nl = ::memrchr(fresh, '\n', static_cast<std::size_t>(n))) {
    complete_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.get()) + 1;
    complete_ascii_ = all_ascii(std::string_view(buffer_.get(), complete_));
  }
  return true;
}

Result<bool> LineReader::next_slow(Line& line) {
  if (failed_) return false;  // the failure was reported once
  while (true) {
    if (pos_ < complete_) {
      if (take_whole_line(line)) return true;
      return fail_too_long();
    }
    if (eof_) {
      if (pos_ >= filled_) return false;
      // The last line has no line end, so a "\r" at its end is its own.
      const std::string_view last(buffer_.get() + pos_, filled_ - pos_);
      if (last.size() > kMaxLineBytes) return fail_too_long();
      line.text = last;
      line.end = std::string_view(last.data() + last.size(), 0);
      line.ascii = all_ascii(last);
      pos_ = complete_ = filled_;
      ++line_number_;
      return true;
    }
    if (!refill() && failed_) return fail(error_);
  }
}

Result<bool> LineReader::next_text(Line& line) {
  while (true) {
    auto more = next(line);
    if (!more || !*more) return more;
    if (line.ascii || is_valid_utf8(line.text)) return true;
  }
}

}  // namespace base
