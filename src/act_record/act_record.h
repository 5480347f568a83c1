// The activity record-file messages: one ActSample per three-axis data line,
// one ActRecord per activity record, one ActRecordList per recording (the
// whole content of an activity record file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace act_record {

struct ActSample {
  std::string Timestamp;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Z = 0;

  std::string unknown_fields;
  std::uint32_t cached_size = 0;
};

struct ActRecord {
  std::int32_t ID = 0;
  std::string Timestamp;
  std::vector<ActSample> Measurements;
  std::int32_t Frequency = 0;
  float BPM_user = 0.0f;
  float BPM_pc = 0.0f;
  float Hz_user = 0.0f;
  float Hz_pc = 0.0f;
  std::vector<std::int32_t> Peaks_user;
  std::vector<std::int32_t> Peaks_pc;
  std::vector<std::int32_t> Lowpass;
  std::vector<std::int32_t> Highpass;
  std::vector<std::int32_t> Derivative;
  std::vector<std::int32_t> Average;
  std::vector<std::int32_t> Square;
  std::int32_t HLT = 0;
  std::int32_t LLT = 0;
  std::vector<std::int32_t> Peaks_pc_rejects;
  std::string Filter_path;
  std::int32_t Filter_ID = 0;
  float Filter_period = 0.0f;
  std::string Comment;
  float Variance = 0.0f;
  std::int32_t ACT = 0;

  std::string unknown_fields;
  std::uint32_t cached_size = 0;
};

struct ActRecordList {
  std::string Logger;
  std::vector<ActRecord> Records;
  std::int32_t UserAnnotated = 0;
  std::int32_t PcAnnotated = 0;
  std::string TimeZoneLabel;
  float TimeZoneHours = 0.0f;

  std::string unknown_fields;
  std::uint32_t cached_size = 0;
};

}  // namespace act_record
