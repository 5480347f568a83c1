// Recorder header grammar and the text helpers of the recorder readers.
#include "util/recorder_header.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "util/regular_file.h"

namespace util {
namespace recorder {
namespace {

// Decodes one UTF-8 sequence at `pos`. Returns its length and sets `cp`; on an
// invalid sequence returns 0 and sets `bad` to the length of its maximal
// valid prefix (at least 1), which is what one U+FFFD replaces.
std::size_t decode_one(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const std::size_t i = pos + k;
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (i >= s.size() || byte(i) < min || byte(i) > max) {
      bad = k;
      return 0;
    }
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return need + 1;
}

// Decodes the code point that ends at `end` (exclusive), if the bytes before
// it form a valid sequence.
std::size_t decode_last(std::string_view s, std::size_t end, char32_t& cp) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const unsigned char b = static_cast<unsigned char>(s[end - len]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    std::size_t bad = 0;
    return decode_one(s, end - len, cp, bad) == len ? len : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = decode_one(text, begin, cp, bad);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    char32_t cp = 0;
    const std::size_t len = decode_last(text, end, cp);
    if (len == 0 || end - len < begin || !is_white_space(cp)) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = decode_one(bytes, pos, cp, bad);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = decode_one(bytes, pos, cp, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      pos += bad;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

Result<std::string> read_file_bytes(const std::string& path) {
  auto file = open_stream_for_reading(path);
  if (!file) return fail(file.error());
  std::FILE* const raw = file->get();
  struct stat info {};
  if (::fstat(::fileno(raw), &info) != 0) return fail(system_error_text(errno));
  // A folder opens for reading on this platform; reading it fails.
  if (S_ISDIR(info.st_mode)) return fail(system_error_text(EISDIR));
  std::string data;
  // The file tells its size, so a large recording is read in one piece.
  if (info.st_size > 0) {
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
  // Whatever grew after the size was taken.
  char chunk[1 << 16];
  while (true) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, raw);
    if (n == 0) break;
    data.append(chunk, n);
  }
  if (std::ferror(raw)) return fail(system_error_text(errno));
  return data;
}

std::optional<std::string_view> file_extension(std::string_view path) {
  // Skip trailing separators and "." components, as the path's own
  // component walk does.
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

Result<TextLineFile> TextLineFile::open(const std::string& path) {
  auto stream = open_stream_for_reading(path);
  if (!stream) return fail(stream.error());
  TextLineFile file;
  file.file_ = std::move(*stream);
  return file;
}

Result<bool> TextLineFile::next(std::string& line) {
  while (true) {
    // A complete line in the buffer, or the rest of the file at its end.
    // Bytes before scanned_ are known to hold no line end, so a long line
    // that arrives over many reads is searched once, not once per read.
    const std::size_t nl = buffer_.find('\n', std::max(pos_, scanned_));
    if (nl != std::string::npos || (eof_ && pos_ < buffer_.size())) {
      const std::size_t end = nl == std::string::npos ? buffer_.size() : nl;
      std::string_view view(buffer_.data() + pos_, end - pos_);
      if (nl != std::string::npos && !view.empty() && view.back() == '\r') view.remove_suffix(1);
      pos_ = nl == std::string::npos ? buffer_.size() : nl + 1;
      scanned_ = pos_;
      if (!is_valid_utf8(view)) continue;
      line.assign(view);
      return true;
    }
    if (eof_) return false;
    buffer_.erase(0, pos_);
    scanned_ = buffer_.size();
    pos_ = 0;
    char chunk[1 << 14];
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file_.get());
    if (n == 0) {
      if (std::ferror(file_.get())) {
        eof_ = true;  // never retried
        buffer_.clear();
        return fail(system_error_text(errno));
      }
      eof_ = true;
    }
    buffer_.append(chunk, n);
  }
}

Result<std::vector<std::string>> read_header_lines(const std::string& path) {
  auto file = TextLineFile::open(path);
  if (!file) return fail(file.error());
  std::vector<std::string> lines;
  std::string line;
  while (true) {
    auto more = file->next(line);
    if (!more) return fail(more.error());
    if (!*more || line.empty() || line.front() != '#') break;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace recorder

std::vector<std::string> split_header_line(std::string_view line) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    const std::string_view piece =
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    pieces.emplace_back(recorder::trim_white_space(piece));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return pieces;
}

void enter_header_pieces(HeaderFields& fields, const std::vector<std::string>& pieces) {
  if (pieces.size() < 3) return;
  std::vector<std::string> values{pieces[2]};
  if (pieces.size() >= 4) values.push_back(pieces[3]);
  fields.insert_or_assign(pieces[1], std::move(values));
}

void serialize_date_time_combined(json::Writer& writer, bool date_time_combined) {
  writer.key("date_time_combined").value(date_time_combined);
}

Result<std::string_view> header_value(const HeaderFields& fields, std::string_view key, std::size_t index) {
  const auto it = fields.find(key);
  if (it == fields.end()) return fail("Missing header key \"" + std::string(key) + "\"");
  if (index >= it->second.size()) {
    return fail("Header key \"" + std::string(key) + "\" has no " + (index == 0 ? "value" : "second value"));
  }
  return std::string_view(it->second[index]);
}

Result<bool> header_date_time_combined(const HeaderFields& fields, std::string_view path) {
  const auto extension = recorder::file_extension(path);
  if (!extension) return fail("File name has no extension");
  const bool hat = *extension == "HAT";
  const std::string_view key = hat ? "Field separation:" : "Date & Time:";
  auto value = header_value(fields, key, 0);
  if (!value) return fail(value.error());
  auto combined = look_up_code(combined_codes, *value, key);
  if (!combined) return fail(combined.error());
  return hat ? *combined : !*combined;
}

Result<std::string> header_field_separator(const HeaderFields& fields) {
  auto value = header_value(fields, "Field separation:", 0);
  if (!value) return fail(value.error());
  auto separator = look_up_code(field_separator_codes, *value, "Field separation:");
  if (!separator) return fail(separator.error());
  return std::string(*separator);
}

std::string fill_date_separator(std::string_view order, std::string_view separator) {
  std::string out;
  for (const char c : order) {
    if (c == '_') {
      out += separator;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace util
