// Cross-checks the low-pass, high-pass and moving-average stages of the built
// filter program against an independent numpy/scipy computation
// (stage_reference.py, run with the system's Python).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "filters/support.h"

namespace ft = filters_test;

namespace {

// Runs the built program on six input signals and compares its stage outputs with those of a
// Python script. For every signal, length and set of constants, a first pass creates a case
// directory holding the input, the constants block and the median and scale that the program
// printed. The script then runs once over all the directories, and a second pass reads its ref_
// files back. Low-pass and average outputs must match exactly, while high-pass samples may differ
// by one unit.
struct Fixture {
  std::string name;
  std::vector<uint16_t> samples;
};

// The ramp divides by n - 1, so n must be at least 2; its last sample is then exactly 1023. The
// random signal is seeded with n and the ECG with a constant, so a failing case can be repeated.
// The ECG is built for 150 Hz whichever constants the program is later given.
std::vector<Fixture> fixtures(size_t n) {
  std::vector<Fixture> out;
  out.push_back({"constant", std::vector<uint16_t>(n, 437)});
  std::vector<uint16_t> step(n, 200);
  std::fill(step.begin() + static_cast<long>(n / 2), step.end(), 800);
  out.push_back({"step", step});
  std::vector<uint16_t> ramp(n);
  for (size_t i = 0; i < n; i++) ramp[i] = static_cast<uint16_t>(i * 1023 / (n - 1));
  out.push_back({"ramp", ramp});
  std::vector<uint16_t> alternating(n);
  for (size_t i = 0; i < n; i++) alternating[i] = i % 2 ? 1023 : 0;
  out.push_back({"alternating extremes", alternating});
  std::mt19937 gen(static_cast<unsigned>(n));
  std::uniform_int_distribution<int> dist(0, 1023);
  std::vector<uint16_t> random(n);
  for (auto& s : random) s = static_cast<uint16_t>(dist(gen));
  out.push_back({"random", random});
  out.push_back({"synthetic ECG with baseline wander", ft::synthetic_ecg(n, 150.0, 75.0, 17, 90.0)});
  return out;
}

// median and scale stay at -1 until the low-pass message is parsed from the printed text, which
// lets the caller tell a missing message from a real value.
struct StageRun {
  std::vector<uint16_t> lowpass, highpass, average;
  int median = -1, scale = -1;
};

// Each stage alone on the raw input, as the program writes it.
StageRun run_stages(const ft::TempDir& dir) {
  StageRun s;
  const struct {
    const char* mask;
    const char* ext;
    std::vector<uint16_t>* into;
  } runs[] = {{"1", ".lowpass", &s.lowpass}, {"2", ".highpass", &s.highpass}, {"16", ".average", &s.average}};
  for (const auto& r : runs) {
    const auto result = ft::run_program(dir.path(), {"filter", "rec", r.mask, "1", "2", "2", "4"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    *r.into = ft::bytes_to_words(ft::read_file(dir.file(std::string("rec") + r.ext)));
    const auto at = result.out.find("In LowPassFilter: ");
    if (at != std::string::npos) {
      std::sscanf(result.out.c_str() + at, "In LowPassFilter: Median is %d and Scaling Value is %d",
                  &s.median, &s.scale);
    }
  }
  return s;
}

TEST(FiltersReference, StagesMatchNumpyAndScipy) {
  ft::TempDir root;
  struct Case {
    std::string name;
    std::string dir;
    StageRun run;
  };
  std::vector<Case> cases;
  std::string command = "/usr/bin/python3 " QV_FILTERS_TEST_DIR "/stage_reference.py";
  for (int nominal : {150, 600}) {
    for (size_t n : {size_t{600}, size_t{1500}}) {
      for (const auto& f : fixtures(n)) {
        Case c;
        c.name = f.name + ", " + std::to_string(n) + " samples, " + std::to_string(nominal) + " Hz constants";
        // The index is taken before push_back, so directories count up from case0. They live under
        // root because the script and the second pass need them after run_dir is gone.
        c.dir = root.file("case" + std::to_string(cases.size()));
        std::filesystem::create_directory(c.dir);
        ft::TempDir run_dir;
        const auto block = ft::rate_set_a_block(nominal);
        ft::write_file(run_dir.file("filter.jvx.filters.v1"), block);
        ft::write_file(run_dir.file("rec.ecg"), ft::words_to_bytes(f.samples));
        c.run = run_stages(run_dir);
        ASSERT_GE(c.run.median, 0) << c.name;
        ft::write_file(c.dir + "/input.bin", ft::words_to_bytes(f.samples));
        ft::write_file(c.dir + "/constants.bin", block);
        const std::string params = std::to_string(c.run.median) + " " + std::to_string(c.run.scale) + "\n";
        ft::write_file(c.dir + "/lowpass.txt", std::vector<uint8_t>(params.begin(), params.end()));
        command += " " + c.dir;
        cases.push_back(std::move(c));
      }
    }
  }
  // Two rates, two lengths and six signals put 24 directories into one command. A failed script
  // ends the test here, since the reads below throw on a missing file.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  // Counted over all cases together: with 25200 compared samples, at most 252 may be one unit off,
  // so a single noisy signal can exceed one percent by itself.
  size_t highpass_off_by_one = 0, highpass_samples = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ref_low = ft::bytes_to_words(ft::read_file(c.dir + "/ref_lowpass.bin"));
    const auto ref_high = ft::bytes_to_words(ft::read_file(c.dir + "/ref_highpass.bin"));
    const auto ref_avg = ft::bytes_to_words(ft::read_file(c.dir + "/ref_average.bin"));
    EXPECT_EQ(c.run.lowpass, ref_low);
    EXPECT_EQ(c.run.average, ref_avg);
    ASSERT_EQ(c.run.highpass.size(), ref_high.size());
    size_t off = 0;
    for (size_t i = 0; i < ref_high.size(); i++) {
      const int diff = std::abs(static_cast<int>(c.run.highpass[i]) - static_cast<int>(ref_high[i]));
      EXPECT_LE(diff, 1) << "sample " << i;
      if (diff != 0) off++;
    }
    highpass_off_by_one += off;
    highpass_samples += ref_high.size();
  }
  // Single against double precision: the truncation may land one unit apart
  // on a few samples (most on white noise through the sharpest filter), never
  // on many.
  EXPECT_LE(highpass_off_by_one, highpass_samples / 100) << "samples one unit apart";
  std::printf("high-pass: %zu of %zu samples one unit from the double-precision reference\n",
              highpass_off_by_one, highpass_samples);
}

}  // namespace
