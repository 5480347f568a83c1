// The one reader of text files line by line (recorder HAT, DAT and ACT files).
// It holds at most one bounded line and one read chunk, so a damaged file (a
// zero-filled card, a sparse copy) is refused after a few megabytes instead
// of being gathered into one line of gigabytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/regular_file.h"
#include "base/result.h"

namespace base {

// The longest line accepted, in bytes before its "\n" (a "\r" before it
// counted). Loggers write header lines of a key and two short values and
// data lines of an id, a time stamp and a few numbers: well under 1 KiB even
// for the widest DAT row. A thousand times that leaves room for any tool that
// edits a file by hand, and a line beyond it is damage, not a recording.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// Bytes asked of the system per read: large enough that a recording of
// hundreds of megabytes costs few calls, small enough to stay in cache.
inline constexpr std::size_t kReadChunkBytes = std::size_t{1} << 20;

// The first read of a reader after the header lines alone: a header of a
// dozen short lines fits many times over.
inline constexpr std::size_t kHeaderReadBytes = std::size_t{16} << 10;

// The line a reader found, valid until its next call.
struct Line {
  std::string_view text;  // without its line end
  std::string_view end;   // "\n", "\r\n", or "" for a last line without one
  bool ascii = false;     // true: known to be plain ASCII (no UTF-8 check needed)

  // The line as it stands in the file, line end included.
  std::string_view whole() const { return {text.data(), text.size() + end.size()}; }
};

// Reads a file from its start. A line ends at "\n", and a "\r" right before
// that "\n" belongs to the line end; a "\r" anywhere else, or at the end of a
// last line without "\n", is part of the line.
class LineReader {
 public:
  // Fails with the cause alone: the system's description, or kNotRegularFile
  // (base/regular_file.h) for anything but a regular file or a folder (a
  // folder opens and fails on its first read). `first_read` caps the first
  // read (and the first buffer): a reader that wants only the header lines
  // at the top of a file passes kHeaderReadBytes, so that it neither asks
  // for nor allocates a megabyte of samples it will not look at; later reads
  // are of the full chunk, so a long line is still gathered up to the bound.
  static Result<LineReader> open(const std::string& path, std::size_t first_read = kReadChunkBytes);
  // The same over a file its caller opened; its failure is handed on as the
  // reader's.
  static Result<LineReader> open(OpenedFile file, std::size_t first_read = kReadChunkBytes);

  // Back to the file's first line, for a second pass over the same file.
  // Fails with the system's description.
  Status rewind();

  // Puts the next line into `line`; false at the end of the file. Fails, once
  // (the caller stops), with the system's description of a read error, or
  // with "Line <n> is longer than <kMaxLineBytes> bytes" as soon as a line
  // passes the bound (too_long() then tells the two apart).
  Result<bool> next(Line& line) {
    // The common case, kept inline: a whole line already in the buffer.
    if (pos_ < complete_ && take_whole_line(line)) return true;
    return next_slow(line);
  }

  // The next line that is valid UTF-8; lines that are not are skipped as if
  // they were not there. Fails as next() does.
  Result<bool> next_text(Line& line);

  // Lines handed out or skipped so far, counted from 1.
  std::size_t line_number() const { return line_number_; }
  // Whether the failure of next() was a line over the bound.
  bool too_long() const { return too_long_; }

 private:
  explicit LineReader(FileDescriptor fd, std::size_t first_read);
  // Hands out the whole line at pos_ (pos_ < complete_); false, taking
  // nothing, when it is over the bound.
  bool take_whole_line(Line& line) {
    const char* const start = buffer_.get() + pos_;
    const char* const nl = static_cast<const char*>(std::memchr(start, '\n', complete_ - pos_));
    std::size_t length = static_cast<std::size_t>(nl - start);
    const bool crlf = length > 0 && nl[-1] == '\r';
    if (crlf) --length;
    if (length > kMaxLineBytes) return false;
    line.text = std::string_view(start, length);
    line.end = std::string_view(start + length, crlf ? 2 : 1);
    line.ascii = complete_ascii_;
    pos_ = static_cast<std::size_t>(nl - buffer_.get()) + 1;
    ++line_number_;
    return true;
  }
  Result<bool> next_slow(Line& line);
  // Moves the unfinished line to the front and reads more; false at the end
  // of the file or on failure (error_ says which).
  bool refill();
  Failure fail_too_long();

  FileDescriptor fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t first_read_ = 0;   // a small file needs no more than its size
  std::size_t pos_ = 0;          // start of the next line
  std::size_t complete_ = 0;     // end of the last "\n" held (lines before it are whole)
  std::size_t filled_ = 0;       // bytes held
  bool complete_ascii_ = false;  // [pos_, complete_) is plain ASCII
  bool eof_ = false;
  bool failed_ = false;
  bool too_long_ = false;
  std::string error_;
  std::size_t line_number_ = 0;
};

// Whether every byte is below 0x80.
bool all_ascii(std::string_view data);

}  // namespace base
