// The header of an ACT activity file: separators, decimal point, date and
// time formats, and the data-line columns of x, y, z, variance and activity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_writer.h"
#include "base/line_reader.h"
#include "base/regular_file.h"
#include "base/result.h"

namespace recorder {

// Declaration order is the member order of the JSON form.
struct ActHeader {
  std::string recorder;  // ACT files name no recorder: always "NaN"
  std::string time_separator;
  std::string date_separator;
  std::string date_month;              // "dd_mm", "mm_dd" or the header's own text
  std::string date_format;             // date pattern of the data lines ("dd.mm.yy")
  std::string time_format;             // "HH:MM:SS.f" with the file's separators
  std::string parsed_field_separator;  // reported only: data lines always split at TAB
  bool date_time_combined = false;
  std::string decimal_point;
  // Indices into a TAB-split data line; -1 when the header declares none.
  std::int64_t x_col = -1;
  std::int64_t y_col = -1;
  std::int64_t z_col = -1;
  std::int64_t var_col = -1;
  std::int64_t act_col = -1;

  bool operator==(const ActHeader&) const = default;
};

// Reads the header run at the start of the file. Prints "VAR column: " and
// "ACT column: " lines to standard output once the run is read, also when a
// key is then missing. An unopenable file fails with the system's text alone;
// a path holding a NUL character, which the system would cut short and so
// open another file, fails with base::kNulInPath before anything is opened.
base::Result<ActHeader> read_act_header(const std::string& path);
// The same from the file its caller opened at `path` (recorder/file_kind.h);
// an open that failed reads as a file that does not open.
base::Result<ActHeader> read_act_header(const std::string& path, base::OpenedFile file);
// The same from a reader at the start of the file at `path`; `lines` then
// stands after the line that ended the run.
base::Result<ActHeader> read_act_header(const std::string& path, base::LineReader& lines);

// Compact JSON with the fourteen members in declaration order.
void write_json(base::json::Writer& writer, const ActHeader& header);
std::string serialize_act_header(const ActHeader& header);

}  // namespace recorder
