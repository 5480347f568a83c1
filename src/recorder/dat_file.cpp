// DAT reader: a header phase on raw lines (kept byte for byte in raw_header)
// and a data phase on text lines, both from one pass of the line reader.
#include "recorder/dat_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "base/line_reader.h"
#include "base/number_parse.h"
#include "base/split.h"
#include "recorder/recorder_header.h"

namespace recorder {
namespace {

constexpr std::string_view kTemperaturePrefix = "Temp(";

// The piece index of a series. Series numbers come from the file as 64-bit
// values, so the sum is checked: an index that does not exist must not wrap
// round to a real column.
base::Result<std::uint64_t> series_index(std::uint64_t column_offset, std::uint64_t number,
                                         std::string_view title) {
  if (number > std::numeric_limits<std::uint64_t>::max() - column_offset) {
    return base::fail("Column of series \"" + std::string(title) + "\" out of range");
  }
  return column_offset + number;
}

std::optional<std::string_view> piece_at(std::span<const std::string_view> pieces, std::uint64_t index) {
  if (index >= pieces.size()) return std::nullopt;
  return pieces[static_cast<std::size_t>(index)];
}

std::int32_t read_count(std::optional<std::string_view> piece) {
  if (!piece || piece->empty() || piece->find('_') != std::string_view::npos) return -1;
  return base::parse_i32(*piece).value_or(-1);
}

// Shortest digits of the float, laid out by the double writer: those digits
// read as a double print back as the same digits.
void append_float_shortest(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto printed = std::to_chars(buf, buf + sizeof buf, value);
  double widened = 0.0;
  std::from_chars(buf, printed.ptr, widened);
  base::json::append_double(out, widened);
}

}  // namespace

base::Result<DatRecord> parse_dat_line(std::span<const std::string_view> pieces, const SeriesColumns& series,
                                       std::uint64_t column_offset, bool two_column_time) {
  // Of several temperature series the one in the leftmost column is taken.
  const std::pair<const std::string, std::uint64_t>* temperature = nullptr;
  for (const auto& entry : series) {
    if (entry.first.size() >= 5 && entry.first.starts_with(kTemperaturePrefix) &&
        (temperature == nullptr || entry.second < temperature->second)) {
      temperature = &entry;
    }
  }
  if (temperature == nullptr) return base::fail("Temperature column not found");
  const auto heart_rate = series.find("Heart rate(bpm)");
  if (heart_rate == series.end()) return base::fail("Heart rate(bpm) column not found");
  const auto quality = series.find("QI");
  if (quality == series.end()) return base::fail("QI column not found");

  DatRecord record;
  if (!pieces.empty()) record.id = base::parse_i32(pieces[0]).value_or(0);
  if (two_column_time) {
    if (pieces.size() < 3) return base::fail("Data line has no date and time pieces");
    record.timestamp.reserve(pieces[1].size() + 1 + pieces[2].size());
    record.timestamp.append(pieces[1]).append(" ").append(pieces[2]);
  } else {
    if (pieces.size() < 2) return base::fail("Data line has no time stamp piece");
    record.timestamp = pieces[1];
  }

  auto temperature_index = series_index(column_offset, temperature->second, temperature->first);
  if (!temperature_index) return base::fail(temperature_index.error());
  auto heart_rate_index = series_index(column_offset, heart_rate->second, heart_rate->first);
  if (!heart_rate_index) return base::fail(heart_rate_index.error());
  auto quality_index = series_index(column_offset, quality->second, quality->first);
  if (!quality_index) return base::fail(quality_index.error());

  if (const auto piece = piece_at(pieces, *temperature_index)) {
    std::string text(*piece);
    for (char& c : text) {
      if (c == ',') c = '.';
    }
    record.temperature = base::parse_f32(text).value_or(0.0f);
  }
  record.bpm = read_count(piece_at(pieces, *heart_rate_index));
  record.qi = read_count(piece_at(pieces, *quality_index));
  return record;
}

base::Result<DatFile> read_dat_file(const std::string& path) {
  return read_dat_file(base::open_for_reading(path));
}

base::Result<DatFile> read_dat_file(base::OpenedFile opened) {
  auto lines = base::LineReader::open(std::move(opened));
  if (!lines) return base::fail(lines.error());

  DatFile file;
  SeriesColumns series;
  std::uint64_t column_offset = 2;
  bool two_column_time = false;
  recorder::HeaderBound bound;

  base::Line line;
  while (true) {
    auto more = lines->next(line);
    if (!more) return base::fail(more.error());
    if (!*more) return file;
    const std::string raw = base::decode_utf8_lossy(line.whole());
    const std::string_view trimmed = base::trim_white_space(raw);
    // A blank line closes the header; it is no data line (taking it for one
    // would fail the whole file for want of a time stamp).
    if (trimmed.empty()) break;
    const std::vector<std::string_view> pieces = base::split_at(trimmed, '\t');
    if (pieces[0].empty() || pieces[0].front() != '#') {
      auto record = parse_dat_line(pieces, series, column_offset, two_column_time);
      if (!record) return base::fail("Error parsing data line: " + record.error());
      file.records.push_back(std::move(*record));
      break;
    }
    if (!bound.take(line.whole().size())) return base::fail(bound.error());
    file.raw_header += raw;
    if (pieces.size() >= 3) {
      file.header.insert_or_assign(std::string(pieces[1]),
                                   std::vector<std::string>(pieces.begin() + 2, pieces.end()));
    }
    if (pieces[0] == "#2" && pieces.size() >= 3 && pieces[2] == "0") {
      column_offset = 3;
      two_column_time = true;
    }
    if (pieces.size() >= 4 && pieces[1] == "Series") {
      if (const auto number = base::parse_u64(pieces[2]))
        series.insert_or_assign(std::string(pieces[3]), *number);
    }
  }

  std::vector<std::string_view> pieces;
  while (true) {
    auto more = lines->next_text(line);
    // Rows cut short by a read error would pass for the whole file.
    if (!more) return base::fail(more.error());
    if (!*more) break;
    base::split_at(line.text, '\t', pieces);
    if (!base::parse_i32(pieces[0])) continue;  // blank, "#" and text lines carry no row
    auto record = parse_dat_line(pieces, series, column_offset, two_column_time);
    if (!record) return base::fail("Error parsing data line: " + record.error());
    file.records.push_back(std::move(*record));
  }
  return file;
}

void write_json(base::json::Writer& writer, const DatRecord& record) {
  writer.begin_object();
  writer.key("id").value(record.id);
  writer.key("timestamp").value(record.timestamp);
  writer.key("temperature");
  std::string number;
  append_float_shortest(number, record.temperature);
  writer.raw(number);
  writer.key("bpm").value(record.bpm);
  writer.key("qi").value(record.qi);
  writer.end_object();
}

void write_json(base::json::Writer& writer, const DatFile& file) {
  writer.begin_object();
  writer.key("header").begin_object();
  for (const auto& [key, values] : file.header) {
    writer.key(key).begin_array();
    for (const std::string& value : values) writer.value(value);
    writer.end_array();
  }
  writer.end_object();
  writer.key("raw_header").value(file.raw_header);
  writer.key("records").begin_array();
  for (const DatRecord& record : file.records) write_json(writer, record);
  writer.end_array();
  writer.end_object();
}

std::string dat_record_to_json(const DatRecord& record) {
  base::json::Writer writer;
  write_json(writer, record);
  return writer.take();
}

std::string dat_file_to_json(const DatFile& file) {
  base::json::Writer writer;
  writer.reserve(file.raw_header.size() + file.records.size() * 80 + 64);
  write_json(writer, file);
  return writer.take();
}

}  // namespace recorder
