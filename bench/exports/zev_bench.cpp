// write_to_zev_hrv_cqi on a 10,000-record recording of 600 samples a record,
// both sides annotated: it runs after every save, so it must stay well under
// a second. Beside it, the amplitudes of all records from one median per
// record against two medians per record (the per-side helper).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/zev_export.h"
#include "exports/peak_amplitude.h"
#include "state/app_state.h"

namespace {

constexpr int kRecords = 10'000;
constexpr int kSamples = 600;

// Every record processed and saved: 8 computer and 8 user peaks, HRV values,
// a comment on every tenth; IDs loaded in reverse so the first call sorts.
state::AppState make_recording() {
  state::AppState state;
  auto& list = state.ecg.list;
  list.Logger = "JVX 12-0345 Bench";
  list.Fs = 120;
  std::uint32_t seed = 2024;
  for (int i = kRecords; i >= 1; --i) {
    record::Record r;
    r.ID = i;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "17.03.23 %02d:%02d:%02d", (i / 3600) % 24, (i / 60) % 60, i % 60);
    r.Timestamp = stamp;
    r.ECG.resize(kSamples);
    for (auto& s : r.ECG) {
      seed = seed * 1664525u + 1013904223u;
      s = 400 + static_cast<std::int32_t>(seed >> 24);
    }
    for (int p = 0; p < 8; ++p) {
      r.R_locations_pc.push_back(30 + p * 70);
      r.R_locations_human.push_back(17 + p * 70);
      r.ECG[static_cast<std::size_t>(16 + p * 70)] = 900;
    }
    r.BPM_logger = 70;
    r.QI_logger = 1;
    r.BPM_pc = 71;
    r.QI_pc = 0;
    r.HRV_SDNN_pc = 40.25f;
    r.HRV_RMSSD_pc = 31.5f;
    r.BPM_human = 72;
    r.QI_human = 1;
    r.HRV_SDNN_human = 41.0f;
    r.HRV_RMSSD_human = 30.75f;
    r.Filter_ID = 3;
    if (i % 10 == 0) r.Comment = "checked by hand";
    list.Records.push_back(std::move(r));
  }
  return state;
}

class Folder {
 public:
  Folder() {
    std::string path = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = path;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

void BM_WriteToZevHrvCqi(benchmark::State& bench, const char* side) {
  state::AppState state = make_recording();
  Folder folder;
  for (auto _ : bench) {
    auto result =
        commands::write_to_zev_hrv_cqi(state, "bench", folder.str(), side, "dd.mm.yy HH:MM:SS", -14);
    if (!result) bench.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  bench.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_WriteToZevHrvCqi, user, "user")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteToZevHrvCqi, pc, "pc")->Unit(benchmark::kMillisecond);

void BM_AmplitudesOneMedian(benchmark::State& bench) {
  const state::AppState state = make_recording();
  std::vector<std::int32_t> scratch;
  for (auto _ : bench) {
    for (const auto& r : state.ecg.list.Records) {
      benchmark::DoNotOptimize(commands::record_amplitudes(r, -14, scratch));
    }
  }
}
BENCHMARK(BM_AmplitudesOneMedian)->Unit(benchmark::kMillisecond);

void BM_AmplitudesMedianPerSide(benchmark::State& bench) {
  const state::AppState state = make_recording();
  for (auto _ : bench) {
    for (const auto& r : state.ecg.list.Records) {
      benchmark::DoNotOptimize(exports::peak_amplitude_stats(r.R_locations_human, false, r.ECG, -14));
      benchmark::DoNotOptimize(exports::peak_amplitude_stats(r.R_locations_pc, true, r.ECG, -14));
    }
  }
}
BENCHMARK(BM_AmplitudesMedianPerSide)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
