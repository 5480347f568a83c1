// EDF export: header values and samples from the loaded recording, handed to
// the EDF writer in one call.
#include "commands/edf_export.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "base/regular_file.h"
#include "base/split.h"
#include "commands/load_recording.h"
#include "exports/edf_writer.h"

namespace commands {
namespace {

constexpr std::string_view kPrefix = "Error writing to .edf file: ";

std::int16_t saturate(std::int32_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                            std::numeric_limits<std::int16_t>::max()));
}

// The last part of the path ends in ".edf", letter case aside.
bool names_edf_file(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() < 4) return false;
  std::string ending(name.substr(name.size() - 4));
  for (char& c : ending)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ending == ".edf";
}

base::Failure refuse(std::string_view cause) {
  return base::fail(std::string(kPrefix) + std::string(cause));
}

}  // namespace

base::Result<std::string> export_to_edf(state::AppState& state, bool isDdMm, const std::string& dateSep,
                                        const std::string& timeSep, const std::string& outputFilePath) {
  auto& list = state.ecg.list;
  auto& records = list.Records;
  sort_records_by_id(list);

  // The path comes from the page: only an EDF export may be written, never a
  // shell start-up file or a program.
  if (!names_edf_file(outputFilePath)) return refuse(kNotEdfName);
  if (records.empty()) return refuse("the recording has no records");
  const record::Record& first = records.front();

  const std::vector<std::string_view> stamp = base::split_at(first.Timestamp, " ");
  if (stamp.size() < 2)
    return refuse("the first record's time stamp \"" + first.Timestamp + "\" has no time part");
  const std::vector<std::string_view> date = base::split_at(stamp[0], dateSep);
  if (date.size() < 3) {
    return refuse("the first record's date \"" + std::string(stamp[0]) +
                  "\" does not split into day, month and year");
  }
  if (list.Fs <= 0)
    return refuse("the sampling frequency is " + std::to_string(list.Fs) + ", not a positive number");

  const std::string_view day = isDdMm ? date[0] : date[1];
  const std::string_view month = isDdMm ? date[1] : date[0];
  std::string_view year = date[2];
  if (year.size() == 4) year.remove_prefix(2);
  std::string start_date;
  start_date.append(day).append(".").append(month).append(".").append(year);

  std::string start_time;
  const std::vector<std::string_view> time = base::split_at(stamp[1], timeSep);
  for (std::size_t i = 0; i < time.size(); ++i) {
    if (i > 0) start_time.push_back('.');
    start_time.append(time[i]);
  }

  std::size_t total = 0;
  for (const record::Record& r : records) total += r.ECG.size();
  std::vector<std::int16_t> samples;
  samples.reserve(total + first.ECG.size());
  for (const record::Record& r : records) {
    for (const std::int32_t s : r.ECG) samples.push_back(saturate(s));
  }

  const std::uint64_t per_record = first.ECG.size();
  std::uint64_t data_records = records.size();
  if (per_record != 0) {
    // Records of other lengths than the first leave a partial last data
    // record; EDF readers reject that, so it is filled with the last value.
    const std::size_t remainder = samples.size() % per_record;
    if (remainder != 0) samples.resize(samples.size() + (per_record - remainder), samples.back());
    data_records = samples.size() / per_record;
  }
  const double duration = static_cast<double>(per_record) / static_cast<double>(list.Fs);

  auto written = exports::write_edf_file(samples, start_date, start_time, list.Logger, data_records,
                                         per_record, duration, outputFilePath);
  if (!written) return base::fail(std::string(kPrefix) + written.error());
  return std::string("success");
}

}  // namespace commands
