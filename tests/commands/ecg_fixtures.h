// Test helper: a recording (HAT file, optional DAT file) in a source folder of
// a temporary tree, a working folder beside it, and readers of what the
// commands left on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/record.h"
#include "record_file/record_file.h"
#include "recorder/recorder_fixtures.h"

namespace fixtures {

struct EcgRecording {
  std::string hat;     // src/<name>.HAT
  std::string dat;     // src/<name>.DAT (may not exist)
  std::string work;    // the working folder
  std::string record;  // work/<name>.protobuf
};

struct EcgRecordingSpec {
  std::string name = "R0101";
  std::vector<HatFixtureRecord> records;
  // Rows of the DAT file; no DAT file is written when absent.
  bool with_dat = true;
  std::vector<DatFixtureRow> rows;  // generated_rows(records) when empty
  bool crlf = false;
  std::vector<std::string> hat_header = hat_header_lines();
};

inline EcgRecording write_ecg_recording(const TempDir& dir, const EcgRecordingSpec& plan) {
  std::filesystem::create_directories(dir.root() / "src");
  std::filesystem::create_directories(dir.root() / "work");
  EcgRecording out;
  HatFixture hat;
  hat.header_lines = plan.hat_header;
  hat.records = plan.records;
  hat.crlf = plan.crlf;
  hat.line_fraction = ".125";
  out.hat = dir.write("src/" + plan.name + ".HAT", hat_text(hat));
  out.dat = dir.path("src/" + plan.name + ".DAT");
  if (plan.with_dat) {
    DatFixture dat;
    dat.crlf = plan.crlf;
    dat.rows = plan.rows.empty() ? generated_rows(plan.records) : plan.rows;
    dir.write("src/" + plan.name + ".DAT", dat_text(dat));
  }
  out.work = dir.path("work");
  out.record = dir.path("work/" + plan.name + ".protobuf");
  return out;
}

// Records with the given IDs, in that order, three samples each.
inline std::vector<HatFixtureRecord> records_with_ids(const std::vector<std::int32_t>& ids, int samples = 3) {
  auto records = generated_records(static_cast<int>(ids.size()), samples);
  for (std::size_t i = 0; i < ids.size(); ++i) records[i].id = ids[i];
  return records;
}

inline std::vector<std::int32_t> ids_of(const record::RecordList& list) {
  std::vector<std::int32_t> ids;
  for (const auto& r : list.Records) ids.push_back(r.ID);
  return ids;
}

inline record::RecordList read_record_file(const std::string& path) {
  auto list = record_file::read_protobuf_file<record::RecordList>(path);
  if (!list) throw std::runtime_error("cannot read " + path + ": " + list.error());
  return std::move(*list);
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fixtures
