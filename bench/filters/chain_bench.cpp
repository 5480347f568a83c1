// The filter program's whole chain in-process (packing, the five filter
// stages with their stage files, peaks and heart rate) for a short and a long
// record, with the application's arguments: mask 127, variable peak threshold,
// level-based throw-out, 2-point derivative, log level 4.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "GenericTypeDefs.h"
#include "QV_DataStructures.h"
#include "QV_Filters.h"
#include "QV_Library_Configuration.h"
#include "c_helpers.h"
#include "filters/support.h"

namespace ft = filters_test;

namespace {

void run_chain(benchmark::State& state, const char* recordName) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto record = ft::synthetic_ecg(n, 150.0, 72.0, 11);
  ft::ScopedWorkDir work;  // stage files and "thresholdmethod.info" land here
  UINT16 word = 0;
  for (auto _ : state) {
    ft::reset_globals();
    ft::set_constants(ft::rate_set_a_block(150));
    Filter.bits.VariablePeakThreshold = 1;
    Filter.bits.BeatClassifyingMethod = 2;
    Filter.bits.DerivativeOrder = 2;
    LogLevel = 4;
    ft::load_record(record);
    word = CalculateHeartRate(LargeHeartBuffer, 127, recordName);
    benchmark::DoNotOptimize(word);
  }
  state.counters["bpm"] = word & BPM_MASK;
  state.counters["qi"] = word >> QI_SHIFT;
}
void BM_Chain(benchmark::State& state) {
  run_chain(state, "bench");
}
BENCHMARK(BM_Chain)->Arg(600)->Arg(1500)->Unit(benchmark::kMicrosecond);

// The same chain with a record path in a folder that does not exist: every
// stage file is skipped at once, which separates the arithmetic from the cost
// of creating five files ("thresholdmethod.info" is still written).
void BM_Chain_StageFilesSkipped(benchmark::State& state) {
  run_chain(state, "no-such-folder/bench");
}
BENCHMARK(BM_Chain_StageFilesSkipped)->Arg(600)->Arg(1500)->Unit(benchmark::kMicrosecond);

}  // namespace

// At log level 4 the chain prints its protocol on standard output; that goes
// to /dev/null, and the report goes to standard error.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
