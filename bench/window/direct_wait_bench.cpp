// How long the page waits for an answer while a direct command reads a large
// file: the program runs headless (its calls arrive on the main thread, as
// the window's arrive on the thread that draws the page), get_ids_from_hat
// reads a HAT file of about 500 MB that this program writes first, and a
// version call is sent every 16 ms (one frame) meanwhile. Reported: the
// longest and the median wait for a version answer while the read runs, and
// the read's own time. Run by hand from the release tree:
//   build/release/bin/window_direct_wait_bench [megabytes]
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "headless_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 600;  // a record's sample lines

// As a logger writes it: a coded header, then one CRLF line per sample.
// Returns the number of records written.
int write_hat(const fs::path& path, std::size_t megabytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path.string());
  std::fputs(
      "#1\tRecorder:\tJVX 12-0345 Bench\r\n#2\tField separation:\t0\r\n#3\tFrequency Hz\t600\r\n"
      "#4\tDecimal point:\t1\r\n#5\tDate def.:\t0\t0\r\n#6\tTime def.:\t0\r\n#7\tDate & Time:\t1\r\n",
      f);
  const std::size_t target = megabytes * 1024 * 1024;
  std::size_t written = 0;
  std::uint32_t seed = 7;
  std::string block;
  int record = 0;
  while (written < target) {
    ++record;
    block.clear();
    const int t = record * 10;
    char line[64];
    for (int s = 0; s < kSamples; ++s) {
      seed = seed * 1664525u + 1013904223u;
      const int n =
          std::snprintf(line, sizeof line, "%d\t17.03.23 %02d:%02d:%02d.%03d\t%u\r\n", record,
                        (10 + t / 3600) % 24, t / 60 % 60, t % 60, s * 1000 / kSamples, 400 + (seed >> 22));
      block.append(line, static_cast<std::size_t>(n));
    }
    if (std::fwrite(block.data(), 1, block.size(), f) != block.size())
      throw std::runtime_error("write failed");
    written += block.size();
  }
  std::fclose(f);
  return record;
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 500;
  std::string folder = (fs::temp_directory_path() / "qv-wait-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const fs::path root = folder;
  int status = 0;
  try {
    const fs::path hat = root / "B.HAT";
    const auto written = Clock::now();
    const int records = write_hat(hat, megabytes);
    std::printf("HAT file: %ju MB, %d records (written in %.0f ms)\n",
                static_cast<std::uintmax_t>(fs::file_size(hat) >> 20), records, ms(Clock::now() - written));

    bench_window::HeadlessProgram program(std::string(QV_BIN_DIR) + "/qv-jvx-analyzer", root);
    // Start-up done once the first version call is answered.
    program.send(1, "plugin:app|version", nlohmann::json::object());
    program.wait(1);

    const auto read_sent = program.send(2, "get_ids_from_hat", {{"filePath", hat.string()}});
    std::vector<std::pair<std::int64_t, Clock::time_point>> sent;
    std::int64_t id = 3;
    auto next = read_sent;
    while (!program.answered(2)) {
      next += std::chrono::milliseconds(16);
      std::this_thread::sleep_until(next);
      sent.emplace_back(id, program.send(id, "plugin:app|version", nlohmann::json::object()));
      ++id;
    }
    const auto [ids, read_done] = program.wait(2);
    if (!ids.value("ok", false) || ids["value"].size() != static_cast<std::size_t>(records)) {
      throw std::runtime_error("get_ids_from_hat answered " + ids.dump().substr(0, 200));
    }

    std::vector<double> waits;
    for (const auto& [call, at] : sent) {
      if (at > read_done) continue;  // sent after the read had ended
      waits.push_back(ms(program.wait(call).second - at));
    }
    std::sort(waits.begin(), waits.end());
    std::printf("get_ids_from_hat: %.0f ms for %d ids\n", ms(read_done - read_sent), records);
    if (waits.empty()) {
      std::printf("no version call was sent while it ran\n");
    } else {
      std::printf("version calls during the read: %zu, wait: longest %.2f ms, median %.2f ms\n", waits.size(),
                  waits.back(), waits[waits.size() / 2]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window_direct_wait_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
