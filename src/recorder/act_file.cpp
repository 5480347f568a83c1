// The ACT data-line reader and the id lister. Both go through the file as
// UTF-8 text lines; the reader splits each line once into views and finds a
// line's record through a hash map.
#include "recorder/act_file.h"

#include <unordered_map>

#include "base/line_reader.h"
#include "base/number_parse.h"
#include "base/regular_file.h"
#include "base/split.h"
#include "recorder/file_kind.h"
#include "recorder/recorder_header.h"

namespace recorder {
namespace {

using base::fail;

// The field a header column names. Columns come from the file, so any value
// is possible: -1 (not declared) gives no field, anything else must name a
// field of this line.
enum class Column { kUndeclared, kOutside, kFound };

Column field_at(const std::vector<std::string_view>& fields, std::int64_t column, std::string_view& field) {
  if (column == -1) return Column::kUndeclared;
  if (column < 0 || static_cast<std::uint64_t>(column) >= fields.size()) return Column::kOutside;
  field = fields[static_cast<std::size_t>(column)];
  return Column::kFound;
}

std::string outside_error(std::string_view what, std::int64_t column, std::size_t line_number) {
  return std::string(what) + " column " + std::to_string(column) + " lies outside line " +
         std::to_string(line_number);
}

// Recorders write the variance with the locale's decimal comma whatever the
// header says.
float read_variance(std::string_view field) {
  std::string text(field);
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  const auto value = base::parse_f32(text);
  return value ? *value : -1.0f;
}

}  // namespace

base::Result<ActFile> read_act_file(const std::string& path) {
  return read_act_file(path, base::open_for_reading(path));
}

base::Result<ActFile> read_act_file(const std::string& path, base::OpenedFile opened) {
  auto lines = base::LineReader::open(std::move(opened));
  if (!lines) return fail("Failed to read ACT file: " + lines.error());
  auto header = read_act_header(path, *lines);
  if (!header) return fail("Failed to read ACT file: " + header.error());
  // The data lines are read from the top again, the header lines among them.
  if (auto back = lines->rewind(); !back) return fail(back.error());

  ActFile file;
  file.header = std::move(*header);
  const ActHeader& h = file.header;
  const std::int64_t xyz_columns[] = {h.x_col, h.y_col, h.z_col};
  const char* const xyz_names[] = {"x", "y", "z"};

  std::unordered_map<std::int32_t, std::size_t> index_of;
  std::vector<std::string_view> fields;
  base::Line read;
  // Counts the lines read as text (a line that is not UTF-8 is skipped
  // before it is counted).
  std::size_t line_number = 0;
  while (true) {
    auto more = lines->next_text(read);
    if (!more) return fail(more.error());
    if (!*more) break;
    ++line_number;
    const std::string_view line = read.text;
    if (!line.empty() && line.front() == '#') continue;
    base::split_at(line, '\t', fields);

    const auto id = base::parse_i32(fields[0]);
    if (!id) return fail("Invalid record id in line " + std::to_string(line_number));
    if (fields.size() < (h.date_time_combined ? 2u : 3u)) {
      return fail("Missing time stamp in line " + std::to_string(line_number));
    }

    std::int32_t xyz[3] = {0, 0, 0};
    bool keep = true;
    for (int k = 0; k < 3 && keep; ++k) {
      std::string_view field;
      switch (field_at(fields, xyz_columns[k], field)) {
        case Column::kUndeclared:
          keep = false;
          break;
        case Column::kOutside:
          return fail(outside_error(xyz_names[k], xyz_columns[k], line_number));
        case Column::kFound:
          if (const auto value = base::parse_i32(field)) {
            xyz[k] = *value;
          } else {
            keep = false;
          }
          break;
      }
    }
    if (!keep) continue;  // a line without x, y and z leaves no trace

    ActMeasurement measurement;
    if (h.date_time_combined) {
      measurement.timestamp.assign(fields[1]);
    } else {
      measurement.timestamp.reserve(fields[1].size() + 1 + fields[2].size());
      measurement.timestamp.append(fields[1]).append(" ").append(fields[2]);
    }
    measurement.x = xyz[0];
    measurement.y = xyz[1];
    measurement.z = xyz[2];

    const auto found = index_of.find(*id);
    if (found != index_of.end()) {
      // Only a record's first kept line supplies its variance and activity,
      // so later lines need not even carry those columns.
      file.records[found->second].measurements.push_back(std::move(measurement));
      continue;
    }

    ActFileRecord record;
    record.id = *id;
    std::string_view field;
    switch (field_at(fields, h.var_col, field)) {
      case Column::kUndeclared:
        record.variance = -1.0f;
        break;
      case Column::kOutside:
        return fail(outside_error("Variance", h.var_col, line_number));
      case Column::kFound:
        record.variance = read_variance(field);
        break;
    }
    switch (field_at(fields, h.act_col, field)) {
      case Column::kUndeclared:
        record.act = -1;
        break;
      case Column::kOutside:
        return fail(outside_error("Activity", h.act_col, line_number));
      case Column::kFound:
        record.act = base::parse_i32(field).value_or(-1);
        break;
    }
    record.timestamp = measurement.timestamp;
    record.measurements.push_back(std::move(measurement));
    index_of.emplace(*id, file.records.size());
    file.records.push_back(std::move(record));
  }
  return file;
}

base::Result<std::vector<std::string>> get_ids_from_act(const std::string& filePath) {
  auto lines = base::LineReader::open(recorder::open_file_of_kind(filePath, recorder::FileKind::kAct));
  if (!lines) return fail("Failed to open file: " + lines.error());

  std::vector<std::string> ids;
  base::Line read;
  std::string run_id;
  std::size_t run_length = 0;
  bool in_header = true;
  recorder::HeaderBound bound;
  while (true) {
    auto more = lines->next_text(read);
    // A list cut short by a read error would pass for a complete one.
    if (!more) return fail("Failed to read file: " + more.error());
    if (!*more) break;
    const std::string_view line = read.text;
    if (in_header) {
      if (!line.empty() && line.front() == '#') {
        if (!bound.take(read.whole().size())) return fail("Failed to read file: " + bound.error());
        continue;
      }
      in_header = false;
    }
    const std::string_view id = line.substr(0, line.find('\t'));
    if (run_length > 0 && id == run_id) {
      ++run_length;
      continue;
    }
    if (run_length >= 3) {
      if (ids.size() == recorder::kMaxRecordIds)
        return fail("Failed to read file: " + recorder::too_many_record_ids());
      ids.push_back(std::move(run_id));
    }
    run_id.assign(id);
    run_length = 1;
  }
  if (run_length >= 3) {
    if (ids.size() == recorder::kMaxRecordIds)
      return fail("Failed to read file: " + recorder::too_many_record_ids());
    ids.push_back(std::move(run_id));
  }
  return ids;
}

void write_act_measurement(base::json::Writer& writer, std::string_view timestamp, std::int32_t x,
                           std::int32_t y, std::int32_t z) {
  writer.begin_object();
  writer.key("timestamp").value(timestamp);
  writer.key("x").value(x);
  writer.key("y").value(y);
  writer.key("z").value(z);
  writer.end_object();
}

void write_json(base::json::Writer& writer, const ActMeasurement& measurement) {
  write_act_measurement(writer, measurement.timestamp, measurement.x, measurement.y, measurement.z);
}

std::string serialize_act_measurement(const ActMeasurement& measurement) {
  base::json::Writer writer;
  write_json(writer, measurement);
  return writer.take();
}

}  // namespace recorder
