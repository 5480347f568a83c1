// The data lines of an ACT activity file grouped into records (one per record
// id, each with its three-axis samples, variance and activity value), and the
// id list of the page's record picker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "recorder/act_header.h"

namespace recorder {

struct ActMeasurement {
  std::string timestamp;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;

  bool operator==(const ActMeasurement&) const = default;
};

struct ActFileRecord {
  std::int32_t id = 0;
  std::string timestamp;                     // that of the first measurement
  std::vector<ActMeasurement> measurements;  // never empty
  float variance = -1.0f;                    // of the record's first kept line; -1 when none
  std::int32_t act = -1;                     // likewise

  bool operator==(const ActFileRecord&) const = default;
};

struct ActFile {
  ActHeader header;
  // One per distinct id, in order of first appearance in the file, so the
  // recording's first time stamp is the file's first.
  std::vector<ActFileRecord> records;
};

// The header (errors prefixed "Failed to read ACT file: "), then every line
// not beginning with "#" as a data line, an empty one included. A line whose
// id does not read, that lacks its time stamp fields, or for which a declared
// column lies outside the line fails the whole read. A line without a
// readable x, y and z (or whose header declares none of them) is dropped.
base::Result<ActFile> read_act_file(const std::string& path);
// The same from the file its caller opened at `path` (recorder/file_kind.h);
// an open that failed reads as a file that does not open.
base::Result<ActFile> read_act_file(const std::string& path, base::OpenedFile file);

// The ids of the record picker: after the header run, each run of at least
// three consecutive lines with the same text before the first TAB gives that
// text once, in file order. Fails when the file cannot be opened or is no ACT
// file ("Failed to open file: " + the cause, recorder/file_kind.h), or cannot be
// read, or its header or its list passes the bounds of
// recorder/recorder_header.h ("Failed to read file: " + the cause).
base::Result<std::vector<std::string>> get_ids_from_act(const std::string& filePath);

// {"timestamp":..,"x":..,"y":..,"z":..}; the measurements of the activity
// record view are written by the same function from their stored samples.
void write_act_measurement(base::json::Writer& writer, std::string_view timestamp, std::int32_t x,
                           std::int32_t y, std::int32_t z);
void write_json(base::json::Writer& writer, const ActMeasurement& measurement);
std::string serialize_act_measurement(const ActMeasurement& measurement);

}  // namespace recorder
