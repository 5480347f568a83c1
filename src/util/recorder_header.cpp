// Recorder header grammar and the text helpers of the recorder readers.
#include "util/recorder_header.h"

#include <algorithm>
#include <cerrno>

#include "base/regular_file.h"

namespace util {
namespace recorder {

// Reads the lines starting with "#" at the top of a recorder file and interprets the fields in
// them. read_header_lines pulls lines through TextLineFile until the header ends;
// split_header_line and enter_header_pieces turn a line into a key with one or two values.
// header_date_time_combined and header_field_separator then look a key up through header_value and
// translate its code, passing a failed step on as an error text.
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
  // A leading dot starts no extension, so ".HAT" has none, while "R." has an empty one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

base::Result<TextLineFile> TextLineFile::open(const std::string& path) {
  auto stream = base::open_stream_for_reading(path);
  if (!stream) return base::fail(stream.error());
  TextLineFile file;
  file.file_ = std::move(*stream);
  return file;
}

// True means that `line` holds the next line, false that the file is used up and `line` was left
// as it was. A line that is not valid UTF-8 is passed over without notice.
base::Result<bool> TextLineFile::next(std::string& line) {
  while (true) {
    // A complete line in the buffer, or the rest of the file at its end.
    // Bytes before scanned_ are known to hold no line end, so a long line
    // that arrives over many reads is searched once, not once per read.
    const std::size_t nl = buffer_.find('\n', std::max(pos_, scanned_));
    // The second condition hands out a last line that has no line end. Once it is consumed, pos_
    // equals the buffer's size and the end is reported.
    if (nl != std::string::npos || (eof_ && pos_ < buffer_.size())) {
      const std::size_t end = nl == std::string::npos ? buffer_.size() : nl;
      std::string_view view(buffer_.data() + pos_, end - pos_);
      if (nl != std::string::npos && !view.empty() && view.back() == '\r') view.remove_suffix(1);
      pos_ = nl == std::string::npos ? buffer_.size() : nl + 1;
      scanned_ = pos_;
      if (!base::is_valid_utf8(view)) continue;
      line.assign(view);
      return true;
    }
    if (eof_) return false;
    // What remains after the erase is an unfinished line already searched in full, so scanned_ is
    // set to its end and the next search starts at the new bytes.
    buffer_.erase(0, pos_);
    scanned_ = buffer_.size();
    pos_ = 0;
    char chunk[1 << 14];
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file_.get());
    if (n == 0) {
      if (std::ferror(file_.get())) {
        eof_ = true;  // never retried
        buffer_.clear();
        return base::fail(base::system_error_text(errno));
      }
      eof_ = true;
    }
    buffer_.append(chunk, n);
  }
}

base::Result<std::vector<std::string>> read_header_lines(const std::string& path) {
  auto file = TextLineFile::open(path);
  if (!file) return base::fail(file.error());
  std::vector<std::string> lines;
  std::string line;
  while (true) {
    auto more = file->next(line);
    if (!more) return base::fail(more.error());
    // The first line without "#", an empty one too, ends the header; the data rows after it are
    // not collected.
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
    pieces.emplace_back(base::trim_white_space(piece));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return pieces;
}

// Piece 0 is ignored, piece 1 is the key, and pieces 2 and 3 are its values: "#", "Date def.:",
// "dd.mm.yyyy", "." stores the last two under "Date def.:". A key met again replaces the earlier
// values whole.
void enter_header_pieces(HeaderFields& fields, const std::vector<std::string>& pieces) {
  if (pieces.size() < 3) return;
  std::vector<std::string> values{pieces[2]};
  if (pieces.size() >= 4) values.push_back(pieces[3]);
  fields.insert_or_assign(pieces[1], std::move(values));
}

void serialize_date_time_combined(base::json::Writer& writer, bool date_time_combined) {
  writer.key("date_time_combined").value(date_time_combined);
}

base::Result<std::string_view> header_value(const HeaderFields& fields, std::string_view key,
                                            std::size_t index) {
  const auto it = fields.find(key);
  if (it == fields.end()) return base::fail("Missing header key \"" + std::string(key) + "\"");
  if (index >= it->second.size()) {
    return base::fail("Header key \"" + std::string(key) + "\" has no " +
                      (index == 0 ? "value" : "second value"));
  }
  return std::string_view(it->second[index]);
}

base::Result<bool> header_date_time_combined(const HeaderFields& fields, std::string_view path) {
  const auto extension = recorder::file_extension(path);
  if (!extension) return base::fail("File name has no extension");
  // The comparison is case sensitive, so "hat" counts as any other extension. The two keys have
  // opposite senses: a code that reads as true means combined for "HAT" and not combined
  // otherwise.
  const bool hat = *extension == "HAT";
  const std::string_view key = hat ? "Field separation:" : "Date & Time:";
  auto value = header_value(fields, key, 0);
  if (!value) return base::fail(value.error());
  auto combined = look_up_code(combined_codes, *value, key);
  if (!combined) return base::fail(combined.error());
  return hat ? *combined : !*combined;
}

base::Result<std::string> header_field_separator(const HeaderFields& fields) {
  auto value = header_value(fields, "Field separation:", 0);
  if (!value) return base::fail(value.error());
  auto separator = look_up_code(field_separator_codes, *value, "Field separation:");
  if (!separator) return base::fail(separator.error());
  return std::string(*separator);
}

// Order "dd_mm_yyyy" with separator "." gives "dd.mm.yyyy"; an empty separator just drops the
// underscores.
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
