// Per-record cost of process_file over a 1,000-record recording with the real
// filter program, against the floor: the same number of starts of a static
// program that only returns 0, through the same process layer. The two take
// turns round by round so that load on the machine falls on both alike.
// Goal: process_file per record within 1.5 times the floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/ecg_signal.h"
#include "commands/page_fixtures.h"
#include "commands_common/path_guard.h"
#include "commands/process.h"
#include "commands/recording_app_handle.h"
#include "framework/process.h"
#include "commands/filter_runner.h"
#include "record_file/record_file.h"
#include "recorder/recorder_fixtures.h"

namespace fs = std::filesystem;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  fixtures::TempDir dir;
  const std::string filter_dir = fixtures::write_filter_constants_file(dir.root(), fixtures::tzk_600_filter());
  const commands::Filter filter = fixtures::tzk_600_filter();

  // One recording of `records` one-second records at 600 Hz.
  record::RecordList list;
  list.Logger = "TZK345";
  list.Fs = 600;
  for (int i = 0; i < records; ++i) {
    record::Record r;
    r.ID = i + 1;
    r.Timestamp = "17.03.23 10:00:00";
    r.ECG = fixtures::synthetic_ecg(600, 600.0, 300.0 + (i % 9) * 20.0).samples;
    r.QI_pc = -1;
    list.Records.push_back(std::move(r));
  }
  const std::string record_path = dir.path("R0101.protobuf");
  if (auto w = util::write_protobuf_file(list, record_path); !w) {
    std::fprintf(stderr, "%s\n", w.error().c_str());
    return 1;
  }

  const fs::path program = fs::path(QV_BIN_DIR) / "qv_jvx_filters_tarn";
  const fs::path probe = fs::path(QV_BIN_DIR) / "probe_exit";
  fixtures::RecordingAppHandle app(program);
  std::vector<double> file_us, probe_us;
  int failed_rounds = 0, failed_starts = 0;
  for (int round = 0; round < rounds; ++round) {
    state::AppState state;
    state.ecg.list = list;
    state.ecg.path = util::normalized_record_path(record_path);
    auto start = std::chrono::steady_clock::now();
    auto answer = commands::process_file(state, app, records, filter, filter_dir, record_path);
    const double file_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!answer || state.ecg.list.PcAnnotated != records) failed_rounds++;
    file_us.push_back(file_s * 1e6 / records);

    // The floor, started exactly as the runner starts the filter program.
    const framework::process::Command probe_command{probe, {}, filter_dir};
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < records; ++i) {
      auto r = framework::process::run(probe_command, commands::kFilterProgramTimeout);
      if (!r || *r != std::optional<int>(0)) failed_starts++;
    }
    const double probe_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    probe_us.push_back(probe_s * 1e6 / records);
  }

  std::printf("%d records, %d rounds\n", records, rounds);
  std::printf("process_file, real filter program : mean %8.1f us/record  median %8.1f us/record  (%d bad rounds)\n",
              mean(file_us), median(file_us), failed_rounds);
  std::printf("static exit-only program, started : mean %8.1f us/start   median %8.1f us/start   (%d failed)\n",
              mean(probe_us), median(probe_us), failed_starts);
  std::printf("ratio process_file / floor        : mean %.3f  median %.3f  (goal at most 1.5)\n",
              mean(file_us) / mean(probe_us), median(file_us) / median(probe_us));
  return failed_rounds == 0 && failed_starts == 0 ? 0 : 1;
}
