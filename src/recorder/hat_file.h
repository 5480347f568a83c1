// The HAT file of an ECG recording: its recorder header and its sample lines
// (record id, time stamp, sample), grouped into records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/regular_file.h"
#include "base/result.h"
#include "recorder/recorder_header.h"

namespace recorder {

// The recorder header of a HAT file, in the member order of its JSON form.
struct HatHeader {
  std::string recorder;
  std::int32_t frequency = 0;  // Hz
  std::string time_separator;
  std::string date_separator;
  std::string date_month;              // "dd_mm", "mm_dd" or the header's own text
  std::string date_time_format;        // date part, one space, time part ("dd.mm.yy HH:MM:SS.f")
  std::string parsed_field_separator;  // reported only: lines always split at TAB
  bool date_time_combined = false;

  bool operator==(const HatHeader&) const = default;
};

struct HatRecord {
  std::int32_t id = 0;
  std::string timestamp;  // of the record's first line, fraction cut off
  std::vector<std::int32_t> samples;

  bool operator==(const HatRecord&) const = default;
};

struct HatFile {
  HatHeader header;
  // One per distinct id, in order of first appearance; callers that need id
  // order sort by id.
  std::vector<HatRecord> records;
};

// Reads only the header run at the start of the file. Every key it needs must
// be there, and every coded value must be in its table; no partial header.
base::Result<HatHeader> read_hat_header(const std::string& path);
// The same from the file its caller opened at `path` (recorder/file_kind.h);
// an open that failed reads as a file that does not open.
base::Result<HatHeader> read_hat_header(const std::string& path, base::OpenedFile file);

// The header, then every line that does not begin with "#" as a sample line,
// in one pass over the file: the header run is read as read_hat_header reads
// it, and its failure fails the read ("Failed to read HAT file header: " +
// the header reader's text). Blank lines are skipped; a line whose id or
// sample is no 32-bit whole number, or that has no time stamp piece, fails
// the read with its line number rather than losing samples silently.
base::Result<HatFile> read_hat_file(const std::string& path);
// The same from the file its caller opened at `path`, as read_hat_header.
base::Result<HatFile> read_hat_file(const std::string& path, base::OpenedFile file);

// Compact JSON: {"recorder":..,"frequency":..,"time_separator":..,
// "date_separator":..,"date_month":..,"date_time_format":..,
// "parsed_field_separator":..,"date_time_combined":..}
void write_json(base::json::Writer& writer, const HatHeader& header);
std::string hat_header_to_json(const HatHeader& header);

}  // namespace recorder
