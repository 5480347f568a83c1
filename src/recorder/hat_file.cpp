// HAT header derivation and the sample-line reader. A recording is ~100 MB
// of short lines: the reader takes them from the line reader as views in a
// single pass, allocating nothing per line.
#include "recorder/hat_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/line_reader.h"
#include "base/number_parse.h"
#include "base/utf8.h"

namespace recorder {
namespace {

base::Result<HatHeader> derive_hat_header(const HeaderFields& fields, const std::string& path) {
  HatHeader header;

  auto decimal_point = header_symbol(fields, "Decimal point:", 0, decimal_point_codes);
  if (!decimal_point) return base::fail(decimal_point.error());

  auto order_value = header_value(fields, "Date def.:", 0);
  if (!order_value) return base::fail(order_value.error());
  if (base::parse_i32(*order_value)) {
    auto code = look_up_code(date_order_codes, *order_value, "Date def.:");
    if (!code) return base::fail(code.error());
    header.date_month = *code;
  } else {
    header.date_month = *order_value;
  }

  auto date_separator = header_symbol(fields, "Date def.:", 1, date_separator_codes);
  if (!date_separator) return base::fail(date_separator.error());
  header.date_separator = std::move(*date_separator);

  std::string date_format;
  const std::string& month = header.date_month;
  if (month.find("yyyy") != std::string::npos) {
    date_format = month;
  } else if (month.find("yy") == std::string::npos) {
    date_format = fill_date_separator(month, header.date_separator) + header.date_separator + "yy";
  } else {
    // A two-digit-year pattern already names its year: only a "_" placeholder
    // still needs the file's separator ('dd_mm_yy' -> 'dd.mm.yy').
    date_format = fill_date_separator(month, header.date_separator);
  }

  auto time_separator = header_symbol(fields, "Time def.:", 0, time_separator_codes);
  if (!time_separator) return base::fail(time_separator.error());
  header.time_separator = std::move(*time_separator);

  auto combined = header_date_time_combined(fields, path);
  if (!combined) return base::fail(combined.error());
  header.date_time_combined = *combined;

  auto field_separator = header_field_separator(fields);
  if (!field_separator) return base::fail(field_separator.error());
  header.parsed_field_separator = std::move(*field_separator);

  const std::string time_format =
      "HH" + header.time_separator + "MM" + header.time_separator + "SS" + *decimal_point + "f";

  auto recorder_value = header_value(fields, "Recorder:", 0);
  if (!recorder_value) return base::fail(recorder_value.error());
  header.recorder = *recorder_value;

  auto frequency_value = header_value(fields, "Frequency Hz", 0);
  if (!frequency_value) return base::fail(frequency_value.error());
  const auto frequency = base::parse_i32(*frequency_value);
  if (!frequency)
    return base::fail("Invalid value \"" + std::string(*frequency_value) + "\" for \"Frequency Hz\"");
  header.frequency = *frequency;

  header.date_time_format = date_format + " " + time_format;
  return header;
}

bool ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view view(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

std::string line_error(std::string_view what, std::size_t line_number) {
  return std::string(what) + " in line " + std::to_string(line_number);
}

// Up to nine plain digits cannot overflow 32 bits; anything longer or signed
// goes through the strict reader.
bool short_digits(const char* begin, const char* end, std::int32_t& value) {
  const std::ptrdiff_t n = end - begin;
  if (n <= 0 || n > 9) return false;
  std::int32_t v = 0;
  for (const char* q = begin; q < end; ++q) {
    const unsigned d = static_cast<unsigned char>(*q) - '0';
    if (d > 9) return false;
    v = v * 10 + static_cast<std::int32_t>(d);
  }
  value = v;
  return true;
}

// Groups sample lines into records. Lines of one id mostly follow each other,
// so the record of the previous line is tried before the map.
class HatLineReader {
 public:
  explicit HatLineReader(HatFile& file) : file_(file) {}

  // One line without its line end; `ascii` says the bytes are plain ASCII.
  // False when the line fails the read (error() tells why).
  bool line(std::string_view line, bool ascii) {
    ++line_number_;
    if (line.empty()) return true;  // a blank line carries no sample
    if (line.front() == '#') return true;
    if (!ascii && !base::is_valid_utf8(line)) return true;
    const char* const begin = line.data();
    const char* const end = begin + line.size();

    // The id ends at the first TAB. Plain digits right before a TAB are the
    // common case and need no search for the TAB.
    std::int32_t id = 0;
    const char* first_tab = begin;
    // Nine digits cannot overflow 32 bits.
    while (first_tab < end && first_tab - begin < 9 && static_cast<unsigned char>(*first_tab - '0') <= 9) {
      id = id * 10 + (*first_tab - '0');
      ++first_tab;
    }
    if (first_tab == begin || first_tab == end || *first_tab != '\t') {
      first_tab = static_cast<const char*>(std::memchr(begin, '\t', line.size()));
      if (first_tab == nullptr || !short_digits(begin, first_tab, id)) {
        const auto parsed = base::parse_i32(view(begin, first_tab != nullptr ? first_tab : end));
        if (!parsed) {
          const std::string_view trimmed = ascii ? trim_ascii(line) : base::trim_white_space(line);
          if (trimmed.empty()) return true;
          return failed(line_error("Invalid record id", line_number_));
        }
        if (first_tab == nullptr) return failed(line_error("Missing time stamp", line_number_));
        id = *parsed;
      }
    }

    // The sample is the last piece: read plain digits back from the end up to
    // its TAB; anything else (white space, a sign) takes the strict reader.
    const char* last_tab = end - 1;
    std::int32_t sample = 0;
    std::int32_t place = 1;
    while (last_tab > first_tab && end - last_tab <= 9 && static_cast<unsigned char>(*last_tab - '0') <= 9) {
      sample += (*last_tab - '0') * place;
      place *= 10;
      --last_tab;
    }
    if (last_tab == end - 1 || *last_tab != '\t') {
      while (*last_tab != '\t') --last_tab;  // stops at first_tab at the latest
      std::string_view sample_piece = view(last_tab + 1, end);
      sample_piece = ascii ? trim_ascii(sample_piece) : base::trim_white_space(sample_piece);
      const auto parsed = base::parse_i32(sample_piece);
      if (!parsed) return failed(line_error("Invalid sample value", line_number_));
      sample = *parsed;
    }

    if (current_ == nullptr || current_->id != id) open_record(id, first_tab, last_tab, end);
    current_->samples.push_back(sample);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool failed(std::string text) {
    error_ = std::move(text);
    return false;
  }

  void open_record(std::int32_t id, const char* first_tab, const char* last_tab, const char* end) {
    const auto [it, inserted] = index_of_.try_emplace(id, file_.records.size());
    if (inserted) {
      HatRecord record;
      record.id = id;
      // Pieces 1 and 2 (the first line of an id is the only one whose time
      // stamp counts, so only here are the middle TABs looked for).
      const char* second_tab = first_tab == last_tab
                                   ? nullptr
                                   : static_cast<const char*>(std::memchr(
                                         first_tab + 1, '\t', static_cast<std::size_t>(end - first_tab - 1)));
      const char* third_tab =
          second_tab == nullptr || second_tab == last_tab
              ? nullptr
              : static_cast<const char*>(
                    std::memchr(second_tab + 1, '\t', static_cast<std::size_t>(end - second_tab - 1)));
      const std::string_view piece1 = view(first_tab + 1, second_tab != nullptr ? second_tab : end);
      if (third_tab != nullptr && third_tab == last_tab) {
        // Exactly four pieces: date and time stand apart.
        record.timestamp.reserve(piece1.size() + 1 + static_cast<std::size_t>(third_tab - second_tab - 1));
        record.timestamp.append(piece1).append(" ").append(view(second_tab + 1, third_tab));
      } else {
        record.timestamp.assign(piece1);
      }
      // A trailing three-digit fraction ('10:15:22.123') is not part of a
      // record's time stamp.
      const std::size_t n = record.timestamp.size();
      if (n >= 5 && (record.timestamp[n - 4] == ',' || record.timestamp[n - 4] == '.')) {
        record.timestamp.resize(n - 4);
      }
      // Records of one recording are mostly of one length.
      if (!file_.records.empty()) record.samples.reserve(file_.records.back().samples.size());
      file_.records.push_back(std::move(record));
    }
    // Taken after the push: the vector may have moved its records.
    current_ = &file_.records[it->second];
  }

  HatFile& file_;
  std::unordered_map<std::int32_t, std::size_t> index_of_;
  HatRecord* current_ = nullptr;
  std::size_t line_number_ = 0;
  std::string error_;
};

}  // namespace

base::Result<HatHeader> read_hat_header(const std::string& path) {
  return read_hat_header(path, base::open_for_reading(path));
}

base::Result<HatHeader> read_hat_header(const std::string& path, base::OpenedFile file) {
  auto reader = base::LineReader::open(std::move(file), base::kHeaderReadBytes);
  if (!reader) return base::fail("Failed to open file: " + reader.error());
  auto lines = recorder::read_header_lines(*reader);
  // A line or a header over its bound is no failure to open; its text says
  // what it is.
  if (!lines) {
    const bool damaged = reader->too_long() || lines.error().starts_with(recorder::kHeaderTooLong);
    return base::fail(damaged ? lines.error() : "Failed to open file: " + lines.error());
  }
  HeaderFields fields;
  for (const std::string& line : *lines) enter_header_pieces(fields, split_header_line(line));
  return derive_hat_header(fields, path);
}

base::Result<HatFile> read_hat_file(const std::string& path) {
  return read_hat_file(path, base::open_for_reading(path));
}

base::Result<HatFile> read_hat_file(const std::string& path, base::OpenedFile opened) {
  // One pass over the file: the header run is collected on the way, by the
  // rules of read_header_lines, and derived where it ends, before the first
  // line after it is read as a sample line. The texts are those of a header
  // read of its own followed by the sample read.
  constexpr std::string_view kHeaderFailed = "Failed to read HAT file header: ";
  auto lines = base::LineReader::open(std::move(opened));
  if (!lines) return base::fail(std::string(kHeaderFailed) + "Failed to open file: " + lines.error());

  HatFile file;
  HatLineReader reader(file);
  bool in_header = true;
  HeaderFields fields;
  recorder::HeaderBound bound;
  // Ends the header run (at its first line that is not a header line, or at
  // the end of the file) and derives the header.
  const auto end_header = [&]() -> base::Status {
    in_header = false;
    auto header = derive_hat_header(fields, path);
    if (!header) return base::fail(std::string(kHeaderFailed) + header.error());
    file.header = std::move(*header);
    return {};
  };

  base::Line line;
  while (true) {
    auto more = lines->next(line);
    if (!more) {
      if (!in_header) return base::fail("Failed to read HAT file: " + more.error());
      return base::fail(std::string(kHeaderFailed) + (lines->too_long() ? "" : "Failed to open file: ") +
                        more.error());
    }
    if (!*more) break;
    if (in_header) {
      // Skipped as the header reader skips it; the sample reader counts it.
      const bool text = line.ascii || base::is_valid_utf8(line.text);
      if (text && !line.text.empty() && line.text.front() == '#') {
        if (!bound.take(line.whole().size())) return base::fail(std::string(kHeaderFailed) + bound.error());
        enter_header_pieces(fields, split_header_line(line.text));
      } else if (text) {
        if (auto ended = end_header(); !ended) return base::fail(ended.error());
      }
    }
    if (!reader.line(line.text, line.ascii)) return base::fail(reader.error());
  }
  // A file that is all header ends its run at its end.
  if (in_header) {
    if (auto ended = end_header(); !ended) return base::fail(ended.error());
  }
  return file;
}

void write_json(base::json::Writer& writer, const HatHeader& header) {
  writer.begin_object();
  writer.key("recorder").value(header.recorder);
  writer.key("frequency").value(header.frequency);
  writer.key("time_separator").value(header.time_separator);
  writer.key("date_separator").value(header.date_separator);
  writer.key("date_month").value(header.date_month);
  writer.key("date_time_format").value(header.date_time_format);
  writer.key("parsed_field_separator").value(header.parsed_field_separator);
  serialize_date_time_combined(writer, header.date_time_combined);
  writer.end_object();
}

std::string hat_header_to_json(const HatHeader& header) {
  base::json::Writer writer;
  write_json(writer, header);
  return writer.take();
}

}  // namespace recorder
