// Recorder header grammar and the text helpers of the recorder readers.
#include "recorder/recorder_header.h"

namespace recorder {

// The result is a view into `path`, so it lives only as long as the caller's text.
std::optional<std::string_view> file_extension(std::string_view path) {
  // Skip trailing separators and "." components, as the path's own
  // component walk does.
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      // Cutting "/." can bare another "/" or "/.", so both checks run again: "a/b.HAT/./" shrinks
      // to "a/b.HAT/.", then to "a/b.HAT", which gives "HAT".
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The name is empty for an empty path and for "/", which the loop above leaves at one character.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // A dot at the end still counts: "x." gives an empty extension, not none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string too_many_record_ids() {
  return "more than " + std::to_string(kMaxRecordIds) + " records";
}

// Meaningful once take() has returned false. A run past both bounds is reported by its lines.
std::string HeaderBound::error() const {
  if (lines_ > kMaxHeaderLines)
    return std::string(kHeaderTooLong) + std::to_string(kMaxHeaderLines) + " lines";
  return std::string(kHeaderTooLong) + std::to_string(kMaxHeaderBytes) + " bytes";
}

base::Result<std::vector<std::string>> read_header_lines(base::LineReader& lines) {
  std::vector<std::string> run;
  HeaderBound bound;
  base::Line line;
  while (true) {
    auto more = lines.next_text(line);
    if (!more) return base::fail(more.error());
    if (!*more || line.text.empty() || line.text.front() != '#') break;
    // Checked before the line is stored, so the run never holds more than the bounds allow.
    if (!bound.take(line.whole().size())) return base::fail(bound.error());
    run.emplace_back(line.text);
  }
  return run;
}

base::Result<std::vector<std::string>> read_header_lines(const std::string& path) {
  auto lines = base::LineReader::open(path, base::kHeaderReadBytes);
  if (!lines) return base::fail(lines.error());
  return read_header_lines(*lines);
}

std::vector<std::string> split_header_line(std::string_view line) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    const std::string_view piece =
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    // Empty pieces are kept, so a piece's index is its column: "#", TAB, "Key", TAB gives three
    // pieces, the last one empty.
    pieces.emplace_back(base::trim_white_space(piece));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return pieces;
}

void enter_header_pieces(HeaderFields& fields, const std::vector<std::string>& pieces) {
  if (pieces.size() < 3) return;
  std::vector<std::string> values{pieces[2]};
  if (pieces.size() >= 4) values.push_back(pieces[3]);
  // The whole entry is replaced, not merged: a three-piece line after a four-piece line of the
  // same key leaves no second value.
  fields.insert_or_assign(pieces[1], std::move(values));
}

void serialize_date_time_combined(base::json::Writer& writer, bool date_time_combined) {
  writer.key("date_time_combined").value(date_time_combined);
}

// The view points into `fields` and is good only until that entry is replaced or the map goes
// away. A value that is present but empty is returned as such, not as an error.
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
  // Case matters: "x.hat" takes the "Date & Time:" branch.
  const bool hat = *extension == "HAT";
  const std::string_view key = hat ? "Field separation:" : "Date & Time:";
  auto value = header_value(fields, key, 0);
  if (!value) return base::fail(value.error());
  auto combined = look_up_code(combined_codes, *value, key);
  if (!combined) return base::fail(combined.error());
  // Code "0" reads as true from the table, so it gives true for a HAT file and false for any
  // other; "1" gives the reverse.
  return hat ? *combined : !*combined;
}

// Takes only the codes "0" and "1"; unlike header_symbol, it does not accept the separator written
// out.
base::Result<std::string> header_field_separator(const HeaderFields& fields) {
  auto value = header_value(fields, "Field separation:", 0);
  if (!value) return base::fail(value.error());
  auto separator = look_up_code(field_separator_codes, *value, "Field separation:");
  if (!separator) return base::fail(separator.error());
  return std::string(*separator);
}

// An order without "_" comes back unchanged; "dd_mm" with "/" gives "dd/mm".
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

}  // namespace recorder
