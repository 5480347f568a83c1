// The one rule of which files the reading commands open (file_kind.h).
#include "recorder/file_kind.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/regular_file.h"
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

// The first bytes of the file: the first header line's "#" stands within
// them. A
// short read is taken as it is; the reader meets any read error itself.
std::string first_bytes(const std::string& path, bool& readable) {
  readable = false;
  auto fd = base::open_for_reading(path);
  if (!fd) return {};
  // White space before the "#" is allowed; a kilobyte of it is no recording.
  auto bytes = base::read_fd_bytes(fd->get(), 4096);
  if (!bytes) return {};
  readable = true;
  return std::move(*bytes);
}

}  // namespace

bool starts_with_header_line(std::string_view text) {
  // Leading white space only; a cut UTF-8 sequence at the end is no concern.
  const std::string_view trimmed = base::trim_white_space(text);
  return !trimmed.empty() && trimmed.front() == '#';
}

base::Status check_file_kind(const std::string& path, FileKind kind) {
  const KindName name = name_of(kind);
  const std::string dotted = "." + std::string(name.extension);
  // Refused before the look: stat would stop reading the path at the NUL.
  if (auto usable = base::usable_path(path); !usable) return usable;
  struct stat info {};
  // Missing files, folders and special files are the readers' to refuse.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (!named_as(path, name)) {
    return base::fail(std::string(name.refusal) + ": its name does not end in " + dotted);
  }
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  // Gone between the two looks: the reader's open says so.
  if (ec) return {};
  if (!named_as(real.string(), name)) {
    return base::fail(std::string(name.refusal) + ": it leads to a file whose name does not end in " +
                      dotted);
  }
  if (kind == FileKind::kRecord) return {};
  bool readable = false;
  const std::string head = first_bytes(path, readable);
  if (!readable || head.empty()) return {};
  if (!starts_with_header_line(head)) {
    return base::fail(std::string(name.refusal) + ": it does not begin with a recorder header");
  }
  return {};
}

}  // namespace recorder
