// The DAT file of an ECG recording: one row per record with the logger's
// temperature, heart rate and quality index, found through the header's
// "Series" lines.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/regular_file.h"
#include "base/result.h"
#include "recorder/recorder_header.h"

namespace recorder {

// One data line, in the member order of its JSON form.
struct DatRecord {
  std::int32_t id = 0;
  std::string timestamp;
  float temperature = 0.0f;  // degrees as the logger wrote them
  std::int32_t bpm = -1;     // -1: the line has no heart rate
  std::int32_t qi = -1;      // -1: the line has no quality index

  bool operator==(const DatRecord&) const = default;
};

struct DatFile {
  HeaderFields header;             // every value of each header line, pieces untrimmed
  std::string raw_header;          // the header lines exactly as read, line ends included
  std::vector<DatRecord> records;  // file order
};

// Series title (piece 3 of a "Series" line, "Temp(C)") to its series number
// (piece 2). A series stands in piece column offset + number of a data line.
using SeriesColumns = std::map<std::string, std::uint64_t, std::less<>>;

// Open and read failures give the system's description alone, a line over
// the bound of base/line_reader.h the line reader's text; a rejected data
// line fails with "Error parsing data line: " and the cause.
base::Result<DatFile> read_dat_file(const std::string& path);
// The same from a file its caller opened (recorder/file_kind.h); an open
// that failed reads as a file that does not open.
base::Result<DatFile> read_dat_file(base::OpenedFile file);

// One data line's pieces (untrimmed) to its row. Fails when a series is not
// declared, when the line lacks its time stamp pieces, or when a series
// number is too large to index a piece; numbers that do not read give
// 0 (id), 0.0 (temperature) or -1 (bpm, qi).
base::Result<DatRecord> parse_dat_line(std::span<const std::string_view> pieces, const SeriesColumns& series,
                                       std::uint64_t column_offset, bool two_column_time);

// Compact JSON. A row: {"id":..,"timestamp":..,"temperature":..,"bpm":..,"qi":..}
// with the temperature in the shortest form that reads back as the same
// float (36.6, not its widened double), null when not finite. A file:
// {"header":{key:[values..],..},"raw_header":..,"records":[rows..]}.
void write_json(base::json::Writer& writer, const DatRecord& record);
void write_json(base::json::Writer& writer, const DatFile& file);
std::string dat_record_to_json(const DatRecord& record);
std::string dat_file_to_json(const DatFile& file);

}  // namespace recorder
