// Whole-process cost of the filter program: 1,000 sequential runs on one
// record, side by side with the same loop on two static probes, one that only
// exits and one that does exactly the program's file traffic. The two probes
// are the floor; the program should stay within 1.15 times the file-traffic
// probe. The three take turns run by run, so that bursts of load on the
// machine fall on all of them alike; the median is reported beside the mean
// because file creation on a busy disk has a long tail.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "filters/support.h"
#include "framework/process.h"

namespace ft = filters_test;

namespace {

struct Subject {
  const char* label;
  std::string path;
  std::vector<double> seconds;
  int failures = 0;
  double mean() const {
    double sum = 0;
    for (double s : seconds) sum += s;
    return sum / static_cast<double>(seconds.size());
  }
  double median() const {
    auto sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// Started as the app starts the program: through the child-process layer,
// its standard streams on /dev/null.
bool run_once(const std::string& program, const std::string& dir, const std::vector<std::string>& args) {
  auto ran = framework::process::run({program, args, dir});
  return ran && *ran && **ran == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 1000;
  ft::TempDir dir;
  ft::write_file(dir.file("filter.jvx.filters.v1"), ft::rate_set_a_block(150));
  ft::write_file(dir.file("input.ecg"), ft::words_to_bytes(ft::synthetic_ecg(1500, 150.0, 72.0, 11)));
  const std::vector<std::string> args = {"filter", "input", "127", "1", "2", "2", "4"};
  const std::string bin = QV_BIN_DIR;
  Subject subjects[] = {{"qv_jvx_filters_tarn", bin + "/qv_jvx_filters_tarn", {}, 0},
                        {"probe: exit only", bin + "/probe_exit", {}, 0},
                        {"probe: file traffic", bin + "/filters_probe_file_traffic", {}, 0}};
  for (auto& s : subjects) run_once(s.path, dir.path(), args);  // warm the page cache
  for (int i = 0; i < runs; i++) {
    for (auto& s : subjects) {
      const auto start = std::chrono::steady_clock::now();
      if (!run_once(s.path, dir.path(), args)) s.failures++;
      s.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  for (const auto& s : subjects) {
    std::printf("%-22s %5d runs  mean %8.1f us/run  median %8.1f us/run  %d failed\n", s.label, runs,
                s.mean() * 1e6, s.median() * 1e6, s.failures);
  }
  std::printf("program / file-traffic probe: mean %.3f, median %.3f (target at most 1.15)\n",
              subjects[0].mean() / subjects[2].mean(), subjects[0].median() / subjects[2].median());
  std::printf("program / exit-only probe:    mean %.3f, median %.3f\n",
              subjects[0].mean() / subjects[1].mean(), subjects[0].median() / subjects[1].median());
  return 0;
}
