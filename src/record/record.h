// The ECG record-file messages: one Record per logger record, one RecordList
// per recording (the whole content of a ".protobuf" record file). Member names
// are the schema's field names, so the code reads like the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace record {

struct Record {
  std::int32_t ID = 0;  // field 11, written first
  std::string Timestamp;
  float Temperature = 0.0f;
  std::int32_t BPM_logger = 0;
  std::int32_t QI_logger = 0;
  std::vector<std::int32_t> ECG;
  std::int32_t ECG_len = 0;
  std::int32_t BPM_pc = 0;
  std::int32_t QI_pc = 0;
  float HRV_SDNN_pc = 0.0f;
  float HRV_RMSSD_pc = 0.0f;
  std::int32_t BPM_human = 0;
  std::int32_t QI_human = 0;
  float HRV_SDNN_human = 0.0f;
  float HRV_RMSSD_human = 0.0f;
  std::vector<std::int32_t> R_locations_human;
  std::vector<std::int32_t> R_locations_pc;
  std::vector<std::int32_t> Lowpass;
  std::vector<std::int32_t> Highpass;
  std::vector<std::int32_t> Derivative;
  std::vector<std::int32_t> Average;
  std::vector<std::int32_t> Square;
  std::int32_t HLT = 0;
  std::int32_t LLT = 0;
  std::vector<std::int32_t> Q_locations;
  std::vector<std::int32_t> R_locations;
  std::vector<std::int32_t> S_locations;
  std::vector<std::int32_t> R_locations_pc_rejects;
  std::string Filter_path;
  std::int32_t Filter_ID = 0;
  float Filter_period = 0.0f;
  std::string Comment;

  // Fields decoding met but the schema does not know (or knows with another
  // wire type): their tags and values as read, written back after the known
  // fields.
  std::string unknown_fields;
  // Encoded size as last computed; the writer takes a nested record's length
  // prefix from it.
  std::uint32_t cached_size = 0;
};

struct RecordList {
  std::string Logger;
  std::int32_t Logger_ID = 0;
  std::int32_t Sequence_ID = 0;
  std::int32_t Fs = 0;
  std::vector<Record> Records;
  std::int32_t UserAnnotated = 0;
  std::int32_t PcAnnotated = 0;
  std::string Recorder;
  std::string TimeZoneLabel;
  float TimeZoneHours = 0.0f;

  std::string unknown_fields;
  std::uint32_t cached_size = 0;
};

}  // namespace record
