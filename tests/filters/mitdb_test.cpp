// Beat detection on a real ECG: MIT-BIH record 100 (MLII lead) resampled to
// the exact rate of a built-in filter row, cut into records, run through the
// built program with the application's arguments and matched against the
// reference beat annotations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/support.h"

namespace ft = filters_test;

namespace {

const std::string kDir = std::string(QV_TEST_DATA_DIR) + "/mitdb";

struct Header {
  double fs = 0;
  long samples = 0;
  int signals = 0;
  int mlii = -1;  // index of the MLII signal
};

// The header: comment lines start with '#' and blank lines are skipped; the record line gives the signal
// count, rate and length, then one line per signal ending with its name.
Header read_header() {
  std::ifstream in(kDir + "/100.hea");
  Header h;
  std::string line;
  bool record_line = true;
  int signal = 0;
  while (std::getline(in, line)) {
    // Line ends mix LF and CR LF, and a blank line may hold a lone CR.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    if (record_line) {
      std::string name;
      fields >> name >> h.signals >> h.fs >> h.samples;
      record_line = false;
      continue;
    }
    std::string file, format, token, last;
    fields >> file >> format;
    if (format != "212") throw std::runtime_error("only format 212 is read");
    while (fields >> token) last = token;
    if (last == "MLII") h.mlii = signal;
    signal++;
  }
  return h;
}

// Format 212: two 12-bit two's-complement samples in three bytes; the second
// sample's high nibble sits in the upper half of the middle byte.
std::vector<int> read_signal(const Header& h) {
  const auto bytes = ft::read_file(kDir + "/100.dat");
  std::vector<int> all;
  all.reserve(bytes.size() / 3 * 2);
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    int a = bytes[i] | ((bytes[i + 1] & 0x0F) << 8);
    int b = bytes[i + 2] | ((bytes[i + 1] & 0xF0) << 4);
    all.push_back(a >= 2048 ? a - 4096 : a);
    all.push_back(b >= 2048 ? b - 4096 : b);
  }
  std::vector<int> out;
  for (size_t i = static_cast<size_t>(h.mlii); i < all.size(); i += static_cast<size_t>(h.signals))
    out.push_back(all[i]);
  return out;
}

bool is_beat(int code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 25:
    case 30:
    case 34:
    case 35:
    case 37:
    case 38:
    case 41:
      return true;
    default:
      return false;
  }
}

// MIT annotation words: code in the top 6 bits, time increment in the low 10.
std::vector<long> read_beats() {
  const auto words = ft::bytes_to_words(ft::read_file(kDir + "/100.atr"));
  std::vector<long> beats;
  long t = 0;
  for (size_t i = 0; i < words.size();) {
    const int code = words[i] >> 10;
    const int increment = words[i] & 0x3FF;
    if (code == 0 && increment == 0) break;
    if (code == 59) {  // SKIP: a 32-bit increment follows, high word first
      t += (static_cast<long>(words[i + 1]) << 16) | words[i + 2];
      i += 3;
      continue;
    }
    if (code == 63) {  // AUX: text of `increment` bytes follows
      i += 1 + (increment + 1) / 2;
      continue;
    }
    if (code >= 60) {  // NUM, SUB, CHN: a value for the last annotation
      i++;
      continue;
    }
    t += increment;
    if (is_beat(code)) beats.push_back(t);
    i++;
  }
  return beats;
}

struct Score {
  long tp = 0, fp = 0, fn = 0;
  double sensitivity() const { return static_cast<double>(tp) / static_cast<double>(tp + fn); }
  double predictivity() const { return static_cast<double>(tp) / static_cast<double>(tp + fp); }
};

// Runs every `step`-th record of `length` samples at a built-in row's rate.
Score detect(int nominal, size_t length, size_t step) {
  const Header h = read_header();
  EXPECT_GE(h.mlii, 0);
  const auto signal = read_signal(h);
  const auto beats = read_beats();
  const double fs = ft::rate_set_a_frequency(nominal);
  const double ratio = h.fs / fs;

  // Linear interpolation to the row's rate, then 11 bits to 10.
  const size_t n = static_cast<size_t>(static_cast<double>(signal.size() - 1) / ratio);
  std::vector<uint16_t> resampled(n);
  for (size_t i = 0; i < n; i++) {
    const double pos = static_cast<double>(i) * ratio;
    const size_t k = static_cast<size_t>(pos);
    const double frac = pos - static_cast<double>(k);
    const double v = signal[k] + frac * (signal[k + 1] - signal[k]);
    resampled[i] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 2047L) >> 1);
  }
  std::vector<double> reference;
  for (long b : beats) reference.push_back(static_cast<double>(b) / ratio);
  const double tolerance = 0.150 * fs;
  // The page draws the computer's peaks 14 samples before their reported location.
  const int offset = 14;

  ft::TempDir dir;
  ft::write_file(dir.file("filter.jvx.filters.v1"), ft::rate_set_a_block(nominal));
  Score score;
  for (size_t start = 0; start + length <= n; start += length * step) {
    std::vector<uint16_t> record(resampled.begin() + static_cast<long>(start),
                                 resampled.begin() + static_cast<long>(start + length));
    ft::write_file(dir.file("input.ecg"), ft::words_to_bytes(record));
    const auto r = ft::run_program(dir.path(), {"filter", "input", "127", "1", "2", "2", "4"});
    EXPECT_EQ(r.exit_code, 0);
    const auto w = ft::bytes_to_words(ft::read_file(dir.file("input.out")));
    EXPECT_EQ(w.size(), 43u);
    std::vector<double> refs;
    for (double b : reference)
      if (b >= static_cast<double>(start) && b < static_cast<double>(start + length)) refs.push_back(b);
    std::vector<bool> used(refs.size(), false);
    const int count = std::min<int>(w[3], 25);
    for (int i = 0; i < count; i++) {
      const double at = static_cast<double>(start) + w[4 + i] - offset;
      int best = -1;
      for (size_t j = 0; j < refs.size(); j++) {
        if (used[j] || std::abs(refs[j] - at) > tolerance) continue;
        if (best < 0 || std::abs(refs[j] - at) < std::abs(refs[static_cast<size_t>(best)] - at))
          best = static_cast<int>(j);
      }
      if (best >= 0) {
        used[static_cast<size_t>(best)] = true;
        score.tp++;
      } else {
        score.fp++;
      }
    }
    for (bool u : used)
      if (!u) score.fn++;
  }
  std::printf(
      "MIT-BIH 100 at %g Hz, %zu-sample records (every %zu): TP %ld FP %ld FN %ld, sensitivity %.4f, "
      "positive predictivity %.4f\n",
      fs, length, step, score.tp, score.fp, score.fn, score.sensitivity(), score.predictivity());
  return score;
}

TEST(FiltersMitdb, AnnotationsAreReadWhole) {
  const Header h = read_header();
  EXPECT_EQ(h.signals, 2);
  EXPECT_EQ(h.fs, 360.0);
  EXPECT_EQ(h.mlii, 0);
  EXPECT_EQ(static_cast<long>(read_signal(h).size()), h.samples);
  const auto beats = read_beats();
  EXPECT_EQ(beats.size(), 2273u) << "the record's beat count";
  for (size_t i = 1; i < beats.size(); i++) ASSERT_GT(beats[i], beats[i - 1]);
}

struct DetectCase {
  const char* name;
  int nominal;
  size_t length;
  size_t step;
  double min_sensitivity;
  double min_predictivity;
};

void PrintTo(const DetectCase& c, std::ostream* os) {
  *os << c.name;
}

class FiltersMitdbDetect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(FiltersMitdbDetect, FindsTheReferenceBeats) {
  const auto& c = GetParam();
  const Score s = detect(c.nominal, c.length, c.step);
  EXPECT_GT(s.tp, 0);
  EXPECT_GE(s.sensitivity(), c.min_sensitivity);
  EXPECT_GE(s.predictivity(), c.min_predictivity);
}

// Every 1500-sample record; every third 600-sample record, to keep the run
// short. The short records hold only 4 or 3 seconds, so beats at their edges
// are missed more often; their bounds only guard against regressions.
INSTANTIATE_TEST_SUITE_P(Records, FiltersMitdbDetect,
                         ::testing::Values(DetectCase{"r150Hz1500", 150, 1500, 1, 0.97, 0.99},
                                           DetectCase{"r201Hz1500", 200, 1500, 1, 0.97, 0.99},
                                           DetectCase{"r150Hz600", 150, 600, 3, 0.95, 0.985},
                                           DetectCase{"r201Hz600", 200, 600, 3, 0.95, 0.985}),
                         [](const ::testing::TestParamInfo<DetectCase>& info) { return info.param.name; });

}  // namespace
