// Encoding and decoding a 5,000-record recording of 1,500 samples a record
// with our codec and, side by side, with libprotobuf's generated classes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "peer_record.pb.h"
#include "record/codec.h"

namespace {

constexpr int kRecords = 5000;
constexpr int kSamples = 1500;

// A processed recording: 10-bit ECG samples, a signed high-pass trace of the
// same length (a third of it negative, so ten-byte varints occur), peaks,
// the computer's and the user's values and a time stamp per record.
record::RecordList make_list() {
  std::mt19937 gen(42);
  std::uniform_int_distribution<int> ecg(300, 700);
  std::uniform_int_distribution<int> highpass(-150, 300);
  record::RecordList list;
  list.Logger = "JVX-12 4711";
  list.Logger_ID = 4711;
  list.Sequence_ID = 3;
  list.Fs = 500;
  list.Recorder = "JVX-12 v2.1 #4711";
  list.Records.resize(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    record::Record& r = list.Records[static_cast<std::size_t>(i)];
    r.ID = i + 1;
    r.Timestamp = "09.11.2023 10:" + std::to_string(10 + i % 50) + ":00";
    r.Temperature = 31.5f + static_cast<float>(i % 7) * 0.1f;
    r.BPM_logger = 60 + i % 40;
    r.QI_logger = i % 4;
    r.ECG.resize(kSamples);
    for (auto& s : r.ECG) s = ecg(gen);
    r.Highpass.resize(kSamples);
    for (auto& s : r.Highpass) s = highpass(gen);
    r.BPM_pc = 61 + i % 39;
    r.QI_pc = (i + 1) % 4;
    r.HRV_SDNN_pc = 41.25f;
    r.HRV_RMSSD_pc = 30.5f;
    for (int p = 0; p < 8; ++p) r.R_locations_pc.push_back(90 + p * 180);
    r.R_locations_pc_rejects = {17, 1333};
    r.HLT = 900;
    r.LLT = 450;
    r.Filter_ID = 7;
    r.Filter_period = 0.002f;
    if (i % 10 == 0) r.Comment = "checked";
  }
  return list;
}

record::RecordList& list() {
  static record::RecordList value = make_list();
  return value;
}

const std::string& bytes() {
  static const std::string value = record::encode_record_list(list());
  return value;
}

const peer_record::RecordList& peer_list() {
  static const peer_record::RecordList value = [] {
    peer_record::RecordList m;
    if (!m.ParseFromString(bytes())) std::abort();
    return m;
  }();
  return value;
}

void OurEncode(benchmark::State& state) {
  record::RecordList& l = list();
  for (auto _ : state) {
    std::string out = record::encode_record_list(l);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes().size()));
}

void PeerEncode(benchmark::State& state) {
  const peer_record::RecordList& m = peer_list();
  for (auto _ : state) {
    std::string out;
    if (!m.SerializeToString(&out)) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes().size()));
}

void OurDecode(benchmark::State& state) {
  const std::string& in = bytes();
  for (auto _ : state) {
    auto decoded = record::decode_record_list(in);
    if (!decoded.ok()) std::abort();
    benchmark::DoNotOptimize(decoded->Records.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// A fresh message each time, as our decoder builds a fresh list.
void PeerDecode(benchmark::State& state) {
  const std::string& in = bytes();
  for (auto _ : state) {
    peer_record::RecordList m;
    if (!m.ParseFromString(in)) std::abort();
    benchmark::DoNotOptimize(m.records_size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

BENCHMARK(OurEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(OurDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
