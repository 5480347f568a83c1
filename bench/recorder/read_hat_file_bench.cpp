// read_hat_file on a generated HAT recording of 10,000 records x 1,500
// samples, reported as MB/s beside a plain sequential read of the same file
// that only counts its lines: the reader should keep at least half that pace.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "recorder/hat_file.h"

namespace {

constexpr int kRecords = 10'000;
constexpr int kSamples = 1'500;

// The recording lives in a folder of its own for the run and goes with it.
class Recording {
 public:
  Recording() {
    std::string folder = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = folder;
    path_ = (folder_ / "bench.HAT").string();
    write();
    bytes_ = std::filesystem::file_size(path_);
  }
  ~Recording() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }
  double megabytes() const { return static_cast<double>(bytes_) / 1e6; }
  std::uintmax_t bytes() const { return bytes_; }

 private:
  // One line per sample as a logger writes it: id, date and time with a
  // three-digit fraction, sample; CRLF line ends.
  void write() {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path_);
    std::fputs(
        "#1\tRecorder:\tJVX 12-0345 Bench\r\n#2\tField separation:\t0\r\n#3\tFrequency Hz\t600\r\n"
        "#4\tDecimal point:\t1\r\n#5\tDate def.:\t0\t0\r\n#6\tTime def.:\t0\r\n#7\tDate & Time:\t1\r\n",
        f);
    std::uint32_t seed = 2024;
    std::string chunk;
    for (int r = 0; r < kRecords; ++r) {
      const int start = r * 10;  // seconds after 10:00:00
      chunk.clear();
      for (int s = 0; s < kSamples; ++s) {
        const int ms = s * 1000 / 600;
        const int t = start + ms / 1000;
        seed = seed * 1664525u + 1013904223u;
        char line[64];
        const int n =
            std::snprintf(line, sizeof line, "%d\t17.03.23 %02d:%02d:%02d.%03d\t%u\r\n", r + 1,
                          (10 + t / 3600) % 24, (t / 60) % 60, t % 60, ms % 1000, (seed >> 8) % 1024);
        chunk.append(line, static_cast<std::size_t>(n));
      }
      std::fwrite(chunk.data(), 1, chunk.size(), f);
    }
    std::fclose(f);
  }

  std::filesystem::path folder_;
  std::string path_;
  std::uintmax_t bytes_ = 0;
};

const Recording& recording() {
  static const Recording r;
  return r;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(recording().bytes()));
  state.counters["MB/s"] = benchmark::Counter(
      recording().megabytes() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["file_MB"] = recording().megabytes();
}

// What any reader pays at least: the bytes through read() and a look at each.
void BM_PlainReadCountingLines(benchmark::State& state) {
  const std::string& path = recording().path();
  std::string buffer(1 << 16, '\0');
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("cannot open the recording");
      return;
    }
    std::size_t lines = 0;
    while (true) {
      const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
      if (n == 0) break;
      lines += static_cast<std::size_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
    }
    std::fclose(f);
    benchmark::DoNotOptimize(lines);
  }
  report(state);
}

void BM_ReadHatFile(benchmark::State& state) {
  const std::string& path = recording().path();
  for (auto _ : state) {
    auto file = recorder::read_hat_file(path);
    if (!file.ok() || file->records.size() != static_cast<std::size_t>(kRecords)) {
      state.SkipWithError("the recording did not read back");
      return;
    }
    benchmark::DoNotOptimize(file->records.data());
  }
  report(state);
}

BENCHMARK(BM_PlainReadCountingLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadHatFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
