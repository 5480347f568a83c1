// ACT header derivation. It shares the recorder header grammar and code
// tables with the HAT reader but differs in the date format (taken from the
// header text, not from the date order), the "dd.mm" prefix rule and the
// column marker lines.
#include "recorder/act_header.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "base/number_parse.h"
#include "base/regular_file.h"
#include "recorder/recorder_header.h"

namespace recorder {
namespace {

using base::fail;
using base::Result;
using recorder::HeaderFields;

struct Marker {
  std::string_view name;
  std::int64_t ActHeader::*column;
};

constexpr Marker kMarkers[] = {
    {"Xn", &ActHeader::x_col},    {"Yn", &ActHeader::y_col},
    {"Zn", &ActHeader::z_col},    {"VAR(Minute)", &ActHeader::var_col},
    {"ACT", &ActHeader::act_col},
};

// Enters the header lines into `fields` and the marker columns into
// `header`. Stops at a marker line whose number does not read; the columns
// entered so far stay, so the diagnostic lines can still show them.
base::Status collect_lines(const std::vector<std::string>& lines, HeaderFields& fields, ActHeader& header) {
  for (const std::string& line : lines) {
    const std::vector<std::string> pieces = recorder::split_header_line(line);
    if (pieces.size() >= 4) {
      for (const Marker& marker : kMarkers) {
        if (pieces[3] != marker.name) continue;
        // The header counts columns from the first value piece: marker n is
        // data-line field n + 2. The number is outside input, so the shift
        // must not overflow.
        const auto number = base::parse_i64(pieces[2]);
        std::int64_t column = 0;
        if (!number || __builtin_add_overflow(*number, 2, &column)) {
          return fail("Invalid column number \"" + pieces[2] + "\" for \"" + pieces[3] + "\"");
        }
        header.*marker.column = column;
        break;
      }
    }
    recorder::enter_header_pieces(fields, pieces);
  }
  return {};
}

// The date pattern must match the date part of the data time stamps, in the
// file's day/month order and with its separator. A numeric code only names
// the order, so the pattern is built from the order it gives.
std::string date_format_of(std::string_view date_def, bool numeric, const std::string& date_month,
                           const std::string& separator) {
  const std::string_view base = numeric ? std::string_view(date_month) : date_def;
  if (base.find("yyyy") != std::string_view::npos && base.find('_') == std::string_view::npos) {
    return std::string(base);
  }
  if (base.find("yy") != std::string_view::npos) return recorder::fill_date_separator(base, separator);
  return recorder::fill_date_separator(base, separator) + separator + "yy";
}

Result<ActHeader> derive(const HeaderFields& fields, const std::string& path, ActHeader header) {
  auto decimal_point = recorder::header_symbol(fields, "Decimal point:", 0, recorder::decimal_point_codes);
  if (!decimal_point) return fail(decimal_point.error());
  header.decimal_point = std::move(*decimal_point);

  auto date_def = recorder::header_value(fields, "Date def.:", 0);
  if (!date_def) return fail(date_def.error());
  const bool numeric = base::parse_i32(*date_def).has_value();
  if (numeric) {
    auto code = recorder::look_up_code(recorder::date_order_codes, *date_def, "Date def.:");
    if (!code) return fail(code.error());
    header.date_month = *code;
  } else if (date_def->size() >= 5 && date_def->starts_with("dd.mm")) {
    header.date_month = "dd_mm";
  } else if (date_def->size() >= 5 && date_def->starts_with("mm.dd")) {
    header.date_month = "mm_dd";
  } else {
    header.date_month = *date_def;
  }

  auto separator = recorder::header_symbol(fields, "Date def.:", 1, recorder::date_separator_codes);
  if (!separator) return fail(separator.error());
  header.date_separator = std::move(*separator);

  header.date_format = date_format_of(*date_def, numeric, header.date_month, header.date_separator);

  auto time_separator = recorder::header_symbol(fields, "Time def.:", 0, recorder::time_separator_codes);
  if (!time_separator) return fail(time_separator.error());
  header.time_separator = std::move(*time_separator);

  auto combined = recorder::header_date_time_combined(fields, path);
  if (!combined) return fail(combined.error());
  header.date_time_combined = *combined;

  auto field_separator = recorder::header_field_separator(fields);
  if (!field_separator) return fail(field_separator.error());
  header.parsed_field_separator = std::move(*field_separator);

  header.time_format =
      "HH" + header.time_separator + "MM" + header.time_separator + "SS" + header.decimal_point + "f";
  header.recorder = "NaN";
  return header;
}

}  // namespace

Result<ActHeader> read_act_header(const std::string& path) {
  return read_act_header(path, base::open_for_reading(path));
}

Result<ActHeader> read_act_header(const std::string& path, base::OpenedFile file) {
  auto reader = base::LineReader::open(std::move(file), base::kHeaderReadBytes);
  if (!reader) return fail(reader.error());
  return read_act_header(path, *reader);
}

Result<ActHeader> read_act_header(const std::string& path, base::LineReader& reader) {
  auto lines = recorder::read_header_lines(reader);
  if (!lines) return fail(lines.error());
  HeaderFields fields;
  ActHeader header;
  const base::Status collected = collect_lines(*lines, fields, header);
  // Printed before any key is looked up, so they show also for a header that
  // then fails.
  std::printf("VAR column: %lld\nACT column: %lld\n", static_cast<long long>(header.var_col),
              static_cast<long long>(header.act_col));
  std::fflush(stdout);
  if (!collected) return fail(collected.error());
  return derive(fields, path, std::move(header));
}

void write_json(base::json::Writer& writer, const ActHeader& header) {
  writer.begin_object();
  writer.key("recorder").value(header.recorder);
  writer.key("time_separator").value(header.time_separator);
  writer.key("date_separator").value(header.date_separator);
  writer.key("date_month").value(header.date_month);
  writer.key("date_format").value(header.date_format);
  writer.key("time_format").value(header.time_format);
  writer.key("parsed_field_separator").value(header.parsed_field_separator);
  recorder::serialize_date_time_combined(writer, header.date_time_combined);
  writer.key("decimal_point").value(header.decimal_point);
  writer.key("x_col").value(header.x_col);
  writer.key("y_col").value(header.y_col);
  writer.key("z_col").value(header.z_col);
  writer.key("var_col").value(header.var_col);
  writer.key("act_col").value(header.act_col);
  writer.end_object();
}

std::string serialize_act_header(const ActHeader& header) {
  base::json::Writer writer;
  write_json(writer, header);
  return writer.take();
}

}  // namespace recorder
