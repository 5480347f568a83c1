// The one rule of which files the reading commands open (file_kind.h).
#include "recorder/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/line_reader.h"
#include "base/real_path.h"
#include "base/system_error.h"
#include "base/utf8.h"
#include "recorder/recorder_header.h"

namespace recorder {
namespace {

struct KindName {
  std::string_view extension;  // without the dot
  bool any_case;
  std::string_view refusal;  // the cause's opening words
};

KindName name_of(FileKind kind) {
  switch (kind) {
    case FileKind::kHat:
      return {"HAT", true, "not a HAT file"};
    case FileKind::kDat:
      return {"DAT", true, "not a DAT file"};
    case FileKind::kAct:
      return {"ACT", true, "not an ACT file"};
    case FileKind::kRecord:
      break;
  }
  return {"protobuf", false, "not a record file"};
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool named_as(std::string_view path, const KindName& kind) {
  const auto extension = recorder::file_extension(path);
  if (!extension) return false;
  return kind.any_case ? same_letters(*extension, kind.extension) : *extension == kind.extension;
}

enum class Text { kHeader, kOther, kUnread };

// How the file's text begins, line by line as the readers read it, from a
// second descriptor of the same open file.
Text first_text(int fd) {
  base::FileDescriptor copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (copy.get() < 0) return Text::kUnread;
  auto lines = base::LineReader::open(base::OpenedFile(std::move(copy)), base::kHeaderReadBytes);
  if (!lines) return Text::kUnread;
  base::Line line;
  while (true) {
    auto more = lines->next_text(line);
    if (!more) return Text::kUnread;
    // Empty, or white space alone: nothing a reader could answer.
    if (!*more) return Text::kHeader;
    const std::string_view trimmed = base::trim_white_space(line.text);
    if (trimmed.empty()) continue;
    return trimmed.front() == '#' ? Text::kHeader : Text::kOther;
  }
}

}  // namespace

base::OpenedFile open_file_of_kind(const std::string& path, FileKind kind) {
  const KindName name = name_of(kind);
  const std::string dotted = "." + std::string(name.extension);
  auto fd = base::open_for_reading(path);
  if (!fd) return fd;
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return base::fail(base::system_error_text(errno));
  // A folder fails on the reader's first read, in the reader's words.
  if (!S_ISREG(info.st_mode)) return fd;
  if (!named_as(path, name)) {
    return base::fail(std::string(name.refusal) + ": its name does not end in " + dotted);
  }
  auto real = base::real_path_of_open_file(fd->get(), path);
  if (!real) {
    return base::fail(std::string(name.refusal) +
                      ": the name of the file it leads to cannot be told: " + real.error());
  }
  if (!named_as(*real, name)) {
    return base::fail(std::string(name.refusal) + ": it leads to a file whose name does not end in " +
                      dotted);
  }
  if (kind != FileKind::kRecord && first_text(fd->get()) == Text::kOther) {
    return base::fail(std::string(name.refusal) + ": it does not begin with a recorder header");
  }
  // The look read from the same open file: the reader starts at the top.
  if (::lseek(fd->get(), 0, SEEK_SET) != 0) return base::fail(base::system_error_text(errno));
  return fd;
}

}  // namespace recorder
