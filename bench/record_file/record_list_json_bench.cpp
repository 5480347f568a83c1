// record_list_to_json of a processed 5,000-record recording (600 samples and
// their high-pass stage per record), reported as output MB/s; and the answer
// of a processing command over a 180-record recording, the JSON text as one
// JSON string in its reply line, built the way the shell does it against
// printing the bare text once, its floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "base/json_writer.h"
#include "record/record.h"
#include "record_file/record_list_json.h"

namespace {

record::RecordList make_list(int records, int samples) {
  record::RecordList list;
  list.Logger = "JVX Logger 7";
  list.Logger_ID = 7;
  list.Sequence_ID = 12;
  list.Fs = 120;
  list.Recorder = "JVX 7 #12";
  list.TimeZoneLabel = "Europe/Berlin";
  list.TimeZoneHours = 1.0f;
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < records; ++i) {
    record::Record r;
    r.ID = i + 1;
    r.Timestamp = "01.02.2023 12:34:56.000";
    r.Temperature = 30.0f + static_cast<float>(next() % 100) / 10.0f;
    r.BPM_logger = 60 + static_cast<int>(next() % 60);
    r.QI_logger = static_cast<int>(next() % 4);
    r.ECG.reserve(static_cast<std::size_t>(samples));
    r.Highpass.reserve(static_cast<std::size_t>(samples));
    for (int s = 0; s < samples; ++s) {
      r.ECG.push_back(static_cast<std::int32_t>(next() % 1024));
      r.Highpass.push_back(static_cast<std::int32_t>(next() % 2001) - 1000);
    }
    r.BPM_pc = 72;
    r.QI_pc = 1;
    r.HRV_SDNN_pc = static_cast<float>(next() % 10000) / 97.0f;
    r.HRV_RMSSD_pc = static_cast<float>(next() % 10000) / 89.0f;
    r.HRV_SDNN_human = -1.0f;
    r.HRV_RMSSD_human = -1.0f;
    for (int k = 0; k < 8; ++k) r.R_locations_pc.push_back(k * 70 + static_cast<int>(next() % 10));
    r.R_locations_pc_rejects = {33, 301};
    r.HLT = 900;
    r.LLT = 300;
    r.Filter_ID = 3;
    r.Filter_period = 1.0f / 120.0f;
    r.Comment = i % 10 == 0 ? "noisy \"start\"\tcheck" : "";
    list.Records.push_back(std::move(r));
  }
  return list;
}

void BM_RecordListToJson(benchmark::State& state) {
  const record::RecordList list = make_list(5000, static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = record_file::record_list_to_json(list);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      break;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RecordListToJson)->Arg(600)->Arg(1500)->Unit(benchmark::kMillisecond);

// The answer as it was built before it was printed quoted: the text printed,
// then escaped into a string reserved for the text alone, then copied into
// the reply line. Kept as the comparison the one-pass answer must beat.
void BM_AnswerPrintedEscapedCopied(benchmark::State& state) {
  const record::RecordList list = make_list(180, static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = record_file::record_list_to_json(list);
    std::string value;
    value.reserve(text->size() + 2);
    base::json::append_string(value, *text);
    const std::string line = "{\"ok\":" + value + "}";
    bytes = line.size();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_AnswerPrintedEscapedCopied)->Arg(600)->Arg(1500)->Unit(benchmark::kMillisecond);

// The answer now: printed quoted into one buffer, which the reply line
// writes between its two short pieces.
void BM_AnswerPrintedQuoted(benchmark::State& state) {
  const record::RecordList list = make_list(180, static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto value = record_file::record_list_to_json_string(list);
    bytes = value->json.size() + 7;
    benchmark::DoNotOptimize(value->json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_AnswerPrintedQuoted)->Arg(600)->Arg(1500)->Unit(benchmark::kMillisecond);

// The floor: the bare text printed once, which any answer must at least do.
void BM_AnswerFloorPrintedOnce(benchmark::State& state) {
  const record::RecordList list = make_list(180, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto text = record_file::record_list_to_json(list);
    benchmark::DoNotOptimize(text->data());
  }
}
BENCHMARK(BM_AnswerFloorPrintedOnce)->Arg(600)->Arg(1500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
