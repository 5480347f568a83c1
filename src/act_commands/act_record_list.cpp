// Building and writing a new activity record file.
#include "act_commands/act_record_list.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "record_file/record_file.h"
#include "recorder/date_format.h"

namespace act_commands {
namespace {

// Samples per second over the record's span, truncated toward zero.
std::int32_t frequency_of(std::size_t measurements, double seconds) {
  if (!(seconds > 0.0)) return 0;  // end before start
  const double per_second = static_cast<double>(measurements - 1) / seconds;
  if (per_second >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(per_second);
}

}  // namespace

base::Result<act_record::ActRecordList> create_act_record_list(recorder::ActFile file,
                                                               const std::string& path,
                                                               record_file::RecordFileStamp* stamp) {
  act_record::ActRecordList list;
  list.Logger = file.header.recorder;
  const std::string format = file.header.date_format + " " + file.header.time_format;
  list.Records.reserve(file.records.size());
  for (recorder::ActFileRecord& source : file.records) {
    act_record::ActRecord record;
    record.ID = source.id;
    record.Timestamp = std::move(source.timestamp);
    record.Variance = source.variance;
    record.ACT = source.act;
    const std::size_t n = source.measurements.size();
    // The reader never yields an empty record; a list built by hand might.
    if (n == 0) return base::fail("Failed to calculate duration of record: record has no measurements");
    auto seconds = recorder::duration_seconds(source.measurements.front().timestamp,
                                              source.measurements.back().timestamp, format);
    if (!seconds) return base::fail("Failed to calculate duration of record: " + seconds.error());
    record.Frequency = frequency_of(n, *seconds);
    record.Measurements.reserve(n);
    for (recorder::ActMeasurement& m : source.measurements) {
      act_record::ActSample sample;
      sample.Timestamp = std::move(m.timestamp);
      sample.X = m.x;
      sample.Y = m.y;
      sample.Z = m.z;
      record.Measurements.push_back(std::move(sample));
    }
    list.Records.push_back(std::move(record));
  }

  auto written = record_file::replace_loaded_record_file(list, path, stamp);
  if (!written) {
    // The shared writer's texts, told as a new activity record file tells
    // them: its encoding failure (a record of more samples than a record
    // file holds) in its own words, its creation error with "protobuf"
    // without the dot.
    constexpr std::string_view kEncode = "Failed to write data to .protobuf file: ";
    constexpr std::string_view kCreate = "Failed to create .protobuf file: ";
    if (written.error().starts_with(kEncode)) {
      return base::fail("Failed to write ACT record list to bytes: " +
                        written.error().substr(kEncode.size()));
    }
    if (written.error().starts_with(kCreate)) {
      return base::fail("Failed to create protobuf file: " + written.error().substr(kCreate.size()));
    }
    return base::fail(written.error());
  }
  return list;
}

}  // namespace act_commands
