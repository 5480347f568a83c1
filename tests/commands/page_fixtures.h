// Test helpers that act as the page does before and around the processing
// commands: the built-in filter rows it picks, the filter-constants file it
// writes into "filter_files", and the argument values it sends.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/filter.h"

namespace fixtures {

// The 24 "Filters" bytes of the 600 Hz band: MaxBPM 800, MinBPM (set by the
// rate set), OnePerMinute 1, the band's low-pass taps, postscale and
// high-pass coefficients, then 1, 3, 0, 0.
inline std::vector<std::uint8_t> band_600_filters(std::uint8_t min_bpm) {
  return {32, 3, min_bpm, 0, 1, 255, 253, 1, 10, 14, 30, 76, 57, 192, 242, 50, 64, 139, 102, 191, 1, 3, 0, 0};
}

// Built-in row TZK at 600 Hz (rate set B): made for recordings of exactly
// 600 samples per second.
inline commands::Filter tzk_600_filter() {
  commands::Filter f;
  f.Version = 1;
  f.ID = 48;
  f.TargetFrequency = 600;
  f.Title = "600 Hz - Rodents > 500g [1s] TZK V32";
  f.Frequency = {88, 2};
  f.Delay = {14, 0};
  f.Period = {116, 218, 58};
  f.Filters = band_600_filters(24);
  return f;
}

// Built-in row RQB at 600 Hz (rate set A, 590 Hz).
inline commands::Filter rqb_600_filter() {
  commands::Filter f;
  f.Version = 1;
  f.ID = 88;
  f.TargetFrequency = 600;
  f.Title = "600 Hz - Rodents > 500g [1s] TZB v36";
  f.Frequency = {78, 2};
  f.Delay = {15, 0};
  f.Period = {39, 222, 58};
  f.Filters = band_600_filters(24);
  return f;
}

// The constants block as the page builds it: the four lists in a row (31
// bytes for a complete filter, otherwise as many as the lists hold).
inline std::vector<std::uint8_t> filter_constants_bytes(const commands::Filter& f) {
  std::vector<std::uint8_t> bytes;
  for (const auto* list : {&f.Frequency, &f.Delay, &f.Period, &f.Filters}) {
    bytes.insert(bytes.end(), list->begin(), list->end());
  }
  return bytes;
}

// What the page does before each processing command: makes "filter_files"
// in its data folder when missing (not its parents), replaces
// "filter.jvx.filters.v1" there with the filter's block, and answers the
// folder, which it then sends as filterDir.
inline std::string write_filter_constants_file(const std::filesystem::path& data_dir,
                                               const commands::Filter& f) {
  const std::filesystem::path folder = data_dir / "filter_files";
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + folder.string());
  }
  const auto bytes = filter_constants_bytes(f);
  std::ofstream out(folder / "filter.jvx.filters.v1", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write the filter constants file");
  return folder.string();
}

// protobufPath / protobufFile as the page builds them: the working folder
// joined with the HAT file's name, a trailing ".HAT" removed, + ".protobuf".
inline std::string page_protobuf_path(const std::filesystem::path& working_folder,
                                      const std::string& hat_file) {
  std::string name = std::filesystem::path(hat_file).filename().string();
  if (name.ends_with(".HAT")) name.resize(name.size() - 4);
  return (working_folder / (name + ".protobuf")).string();
}

// hatFiles of process_folder: every entry of the source folder whose
// extension is exactly "HAT", in the folder's own order.
inline std::vector<std::string> page_hat_files(const std::filesystem::path& source_folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(source_folder)) {
    if (e.path().extension() == ".HAT") out.push_back(e.path().string());
  }
  return out;
}

// recordCount of process_file: numOfRecords of the EcgMetaData text that
// loading answered.
inline std::int64_t page_record_count(const std::string& ecg_meta_data) {
  return nlohmann::json::parse(ecg_meta_data).at("numOfRecords").get<std::int64_t>();
}

// id and idx of process_record_command: those of the EcgRecordView shown.
struct ShownRecord {
  std::int32_t id = 0;
  std::int64_t idx = -1;
};
inline ShownRecord page_shown_record(const std::string& ecg_record_view) {
  const auto j = nlohmann::json::parse(ecg_record_view);
  return {j.at("id").get<std::int32_t>(), j.at("idx").get<std::int64_t>()};
}

}  // namespace fixtures
