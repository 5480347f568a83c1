// Test helper: the small ECG recording behind the golden export files, and
// file helpers for the export tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "record/record.h"
#include "state/app_state.h"

namespace export_fixture {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::filesystem::path golden(const std::string& name) {
  return std::filesystem::path(QV_GOLDEN_DIR) / name;
}

// A record that no filter run and no save has touched, as the loader makes
// it: computer QI and both sides' HRV -1.
inline record::Record untouched(std::int32_t id, std::string timestamp, std::vector<std::int32_t> ecg) {
  record::Record r;
  r.ID = id;
  r.Timestamp = std::move(timestamp);
  r.ECG = std::move(ecg);
  r.ECG_len = static_cast<std::int32_t>(r.ECG.size());
  r.QI_pc = -1;
  r.HRV_SDNN_pc = -1.0f;
  r.HRV_RMSSD_pc = -1.0f;
  r.HRV_SDNN_human = -1.0f;
  r.HRV_RMSSD_human = -1.0f;
  return r;
}

// Four records, loaded out of ID order (4, 1234567, 1, 2). What each proves
// in the golden files:
//  1: both sides rated; median 500 of 20 samples; user peaks give 120 and
//     110, the computer's second peak lies beyond the record and counts in
//     "Nr. computer QRS" but gives no amplitude.
//  2: computer only, 601 samples (Long EKG 1), HRV -1 written -1.00.
//  4: user only with Filter_ID 0; even sample count, median 45; SDNN 12.345f
//     rounds up to 12.35.
//  1234567: seven-digit ID, 600 samples (Long EKG 0), a time stamp the
//     pattern cannot read (Unix Time 0), a comment with a TAB and a line
//     break (written as typed), no row in any HRV or CQI table.
inline state::AppState recording() {
  state::AppState state;
  auto& list = state.ecg.list;
  list.Logger = "JVX 12-0345 Test";
  list.Fs = 120;

  record::Record r1 = untouched(1, "17.03.23 10:15:22", {500, 501, 499, 500, 500, 620, 500, 500, 502, 498,
                                                         500, 500, 500, 500, 390, 500, 500, 501, 500, 500});
  r1.Temperature = 36.5f;
  r1.BPM_logger = 72;
  r1.QI_logger = 1;
  r1.BPM_pc = 70;
  r1.QI_pc = 0;
  r1.HRV_SDNN_pc = 45.5f;
  r1.HRV_RMSSD_pc = 30.25f;
  r1.BPM_human = 71;
  r1.QI_human = 2;
  r1.HRV_SDNN_human = 50.0f;
  r1.HRV_RMSSD_human = 33.333f;
  r1.R_locations_human = {6, 15};
  r1.R_locations_pc = {19, 40};
  r1.Filter_ID = 3;
  r1.Comment = "noisy start";

  std::vector<std::int32_t> long_ecg(601, 500);
  long_ecg[100] = 450;
  long_ecg[300] = 700;
  record::Record r2 = untouched(2, "17.03.23 10:20:00", std::move(long_ecg));
  r2.Temperature = -0.25f;
  r2.BPM_logger = 66;
  r2.QI_logger = 0;
  r2.BPM_pc = 65;
  r2.QI_pc = 1;
  r2.R_locations_pc = {314};
  r2.Filter_ID = 3;

  record::Record r4 = untouched(4, "18.03.23 00:00:05", {10, 20, 30, 40, 50, 60, 70, 81});
  r4.Temperature = 37.0f;
  r4.BPM_logger = 88;
  r4.QI_logger = 2;
  r4.BPM_human = 90;
  r4.QI_human = 0;
  r4.HRV_SDNN_human = 12.345f;
  r4.HRV_RMSSD_human = 8.0f;
  r4.R_locations_human = {1, 8};
  r4.Comment = "ok";

  record::Record r7 = untouched(1234567, "garbage", std::vector<std::int32_t>(600, 500));
  r7.BPM_logger = 80;
  r7.QI_logger = 3;
  r7.Comment = "tab\there\nnext line";

  list.Records = {r4, r7, r1, r2};
  return state;
}

// The pattern the page builds for "17.03.23 10:15:22" (day first, two-digit
// year).
inline constexpr const char* kDatetimeFormat = "dd.mm.yy HH:MM:SS";

inline std::vector<std::int32_t> ids(const state::AppState& state) {
  std::vector<std::int32_t> out;
  for (const auto& r : state.ecg.list.Records) out.push_back(r.ID);
  return out;
}

}  // namespace export_fixture
