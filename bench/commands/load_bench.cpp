// get_ecg_from_file on a 10,000-record recording of 600 samples a record:
// the first load (HAT and DAT files read, record file created) and the second
// (record file read), beside read_hat_file alone as the floor of the first;
// then get_record on the loaded list, by ID and by position. A user moving
// through records wants get_record well under a frame (16 ms). Last,
// save_record, which first reads the record file back to make sure no other
// program changed it, beside that check alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/json_writer.h"
#include "commands/load_recording.h"
#include "commands/record_save.h"
#include "commands/record_view.h"
#include "record_file/record_file.h"
#include "recorder/hat_file.h"
#include "state/app_state.h"

namespace {

constexpr int kRecords = 10'000;
constexpr int kSamples = 600;

// The recording lives in a folder of its own for the run: src/B.HAT,
// src/B.DAT and the working folder work/.
class Recording {
 public:
  Recording() {
    std::string folder = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = folder;
    std::filesystem::create_directories(root_ / "src");
    std::filesystem::create_directories(root_ / "work");
    hat_ = (root_ / "src" / "B.HAT").string();
    work_ = (root_ / "work").string();
    record_ = (root_ / "work" / "B.protobuf").string();
    write_hat();
    write_dat();
  }
  ~Recording() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& hat() const { return hat_; }
  const std::string& work() const { return work_; }
  const std::string& record() const { return record_; }

 private:
  static std::FILE* create(const std::filesystem::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + p.string());
    return f;
  }

  // As a logger writes it: one CRLF line per sample, a fraction per line.
  void write_hat() const {
    std::FILE* f = create(hat_);
    std::fputs(
        "#1\tRecorder:\tJVX 12-0345 Bench\r\n#2\tField separation:\t0\r\n#3\tFrequency Hz\t600\r\n"
        "#4\tDecimal point:\t1\r\n#5\tDate def.:\t0\t0\r\n#6\tTime def.:\t0\r\n#7\tDate & Time:\t1\r\n",
        f);
    std::uint32_t seed = 7;
    for (int r = 0; r < kRecords; ++r) {
      const int t = r * 10;
      for (int s = 0; s < kSamples; ++s) {
        seed = seed * 1664525u + 1013904223u;
        std::fprintf(f, "%d\t17.03.23 %02d:%02d:%02d.%03d\t%u\r\n", r + 1, (10 + t / 3600) % 24, t / 60 % 60,
                     t % 60, s * 1000 / kSamples, 400 + (seed >> 22));
      }
    }
    std::fclose(f);
  }

  void write_dat() const {
    std::FILE* f = create(root_ / "src" / "B.DAT");
    std::fputs(
        "#1\tRecorder:\tJVX 12-0345 Bench\r\n#2\tDate & Time:\t1\r\n#3\tDate def.:\tdd.mm.yyyy\t.\r\n"
        "#4\tTime def.:\t:\r\n#5\tDecimal point:\t.\r\n#6\tSeries\t0\tTemp(C)\r\n"
        "#7\tSeries\t1\tHeart rate(bpm)\r\n#8\tSeries\t2\tQI\r\n",
        f);
    for (int r = 0; r < kRecords; ++r) {
      const int t = r * 10;
      std::fprintf(f, "%d\t17.03.2023 %02d:%02d:%02d\t36.%d\t%d\t%d\r\n", r + 1, (10 + t / 3600) % 24,
                   t / 60 % 60, t % 60, r % 10, 55 + r % 40, r % 4);
    }
    std::fclose(f);
  }

  std::filesystem::path root_;
  std::string hat_, work_, record_;
};

const Recording& recording() {
  static const Recording r;
  return r;
}

void BM_ReadHatFileAlone(benchmark::State& st) {
  const auto& rec = recording();
  for (auto _ : st) {
    auto hat = recorder::read_hat_file(rec.hat());
    if (!hat) st.SkipWithError(hat.error().c_str());
    benchmark::DoNotOptimize(hat);
  }
}

void BM_FirstLoad(benchmark::State& st) {
  const auto& rec = recording();
  for (auto _ : st) {
    st.PauseTiming();
    std::filesystem::remove(rec.record());
    state::AppState state;
    st.ResumeTiming();
    auto meta = commands::get_ecg_from_file(state, rec.hat(), rec.work());
    if (!meta) st.SkipWithError(meta.error().c_str());
    benchmark::DoNotOptimize(meta);
    st.PauseTiming();
    state = state::AppState{};  // freeing the list is not the load's cost
    st.ResumeTiming();
  }
}

void BM_SecondLoad(benchmark::State& st) {
  const auto& rec = recording();
  {
    state::AppState state;
    std::filesystem::remove(rec.record());
    if (!commands::get_ecg_from_file(state, rec.hat(), rec.work())) st.SkipWithError("first load failed");
  }
  for (auto _ : st) {
    state::AppState state;
    auto meta = commands::get_ecg_from_file(state, rec.hat(), rec.work());
    if (!meta) st.SkipWithError(meta.error().c_str());
    benchmark::DoNotOptimize(meta);
    st.PauseTiming();
    state = state::AppState{};
    st.ResumeTiming();
  }
}

state::AppState& loaded_state() {
  static state::AppState state = [] {
    state::AppState s;
    const auto& rec = recording();
    if (!commands::get_ecg_from_file(s, rec.hat(), rec.work())) throw std::runtime_error("load failed");
    return s;
  }();
  return state;
}

// Walks IDs spread over the whole list, as next/previous and jumps do; the
// search by ID is linear, so late IDs are the dear ones.
void BM_GetRecordById(benchmark::State& st) {
  auto& state = loaded_state();
  const auto& rec = recording();
  std::int32_t id = 1;
  for (auto _ : st) {
    auto view = commands::get_record(state, id, -1, rec.hat(), rec.work());
    if (!view) st.SkipWithError(view.error().c_str());
    benchmark::DoNotOptimize(view);
    id = id % kRecords + 1 + 3'331 % kRecords;
    if (id > kRecords) id -= kRecords;
  }
}

void BM_GetRecordLastId(benchmark::State& st) {
  auto& state = loaded_state();
  const auto& rec = recording();
  for (auto _ : st) {
    auto view = commands::get_record(state, kRecords, -1, rec.hat(), rec.work());
    benchmark::DoNotOptimize(view);
  }
}

void BM_GetRecordByPosition(benchmark::State& st) {
  auto& state = loaded_state();
  const auto& rec = recording();
  std::int64_t idx = 0;
  for (auto _ : st) {
    auto view = commands::get_record(state, 1, idx, rec.hat(), rec.work());
    benchmark::DoNotOptimize(view);
    idx = (idx + 3'331) % kRecords;
  }
}

// One save of the user's values: the check of the record file against what
// was loaded, then the whole file replaced.
void BM_SaveRecord(benchmark::State& st) {
  auto& state = loaded_state();
  const auto& rec = recording();
  commands::SaveData data;
  data.peaks = {100, 250, 400};
  data.timeZoneLabel = "UTC";
  std::int32_t id = 1;
  for (auto _ : st) {
    auto saved = commands::save_record(state, rec.record(), id, data);
    if (!saved) st.SkipWithError(saved.error().c_str());
    id = id % kRecords + 1;
  }
}

void BM_CheckRecordFileUnchanged(benchmark::State& st) {
  auto& state = loaded_state();
  const auto& rec = recording();
  for (auto _ : st) {
    auto unchanged = record_file::check_record_file_unchanged(rec.record(), state.ecg.stamp);
    if (!unchanged) st.SkipWithError(unchanged.error().c_str());
  }
}

// One long record (600 Hz for an hour): its view as get_record builds it,
// and that text as the JSON string the page receives.
record::Record long_record() {
  record::Record r;
  r.ID = 1;
  r.Timestamp = "04.03.24 09:00:00,000";
  r.ECG.reserve(2'160'000);
  for (int s = 0; s < 2'160'000; ++s) r.ECG.push_back(480 + (s % 360 < 4 ? 350 : 0) + (s * 7) % 13);
  for (int s = 15; s < 2'160'000; s += 360) r.R_locations_pc.push_back(s);
  return r;
}

void BM_LongRecordView(benchmark::State& st) {
  const record::Record r = long_record();
  for (auto _ : st) benchmark::DoNotOptimize(commands::ecg_record_view_json(r, 1, 0));
}

void BM_LongRecordAnswerText(benchmark::State& st) {
  const std::string view = commands::ecg_record_view_json(long_record(), 1, 0);
  for (auto _ : st) {
    std::string out;
    out.reserve(view.size() + 2);
    base::json::append_string(out, view);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_ReadHatFileAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SecondLoad)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GetRecordById)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRecordLastId)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRecordByPosition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongRecordView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRecordAnswerText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRecord)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CheckRecordFileUnchanged)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
