// Test helper: a synthetic 10-bit ECG with R waves at known sample positions,
// for runs of the real filter program.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fixtures {

struct SyntheticEcg {
  std::vector<std::int32_t> samples;
  std::vector<int> r_peaks;  // sample index of each R wave's top
};

// n samples at fs per second, beats every 60/bpm seconds from `first` seconds
// on: a narrow R wave with small Q and S dips and a T wave on a baseline of
// 512 with a slow wander, plus a deterministic ripple standing in for noise.
inline SyntheticEcg synthetic_ecg(int n, double fs, double bpm, double first = 0.05,
                                  double amplitude = 330.0) {
  SyntheticEcg out;
  const double beat = 60.0 / bpm;
  for (double t = first; t * fs < n; t += beat) out.r_peaks.push_back(static_cast<int>(std::lround(t * fs)));
  for (int i = 0; i < n; i++) {
    const double t = i / fs;
    double v = 512.0 + 30.0 * std::sin(2.0 * 3.141592653589793 * 0.7 * t) + 3.0 * std::sin(i * 2.3);
    for (int p : out.r_peaks) {
      const double dt = t - p / fs;
      v += amplitude * std::exp(-std::pow(dt / 0.004, 2));
      v -= 40.0 * std::exp(-std::pow((dt + 0.008) / 0.003, 2));
      v -= 60.0 * std::exp(-std::pow((dt - 0.009) / 0.003, 2));
      v += 50.0 * std::exp(-std::pow((dt - 0.05) / 0.015, 2));
    }
    out.samples.push_back(static_cast<std::int32_t>(std::clamp(std::lround(v), 0L, 1023L)));
  }
  return out;
}

}  // namespace fixtures
