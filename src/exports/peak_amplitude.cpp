// Peak amplitude statistics around given R-peak locations.
#include "exports/peak_amplitude.h"

#include <algorithm>
#include <cmath>

namespace exports {

double sample_median(std::span<const std::int32_t> samples, std::vector<std::int32_t>& scratch) {
  if (samples.empty()) return 0.0;
  scratch.assign(samples.begin(), samples.end());
  // nth_element leaves the lower half before the middle, so its largest is
  // the other middle element of an even count; no full sort needed.
  const std::size_t half = scratch.size() / 2;
  const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(half);
  std::nth_element(scratch.begin(), middle, scratch.end());
  const double upper = static_cast<double>(*middle);
  if (scratch.size() % 2 == 1) return upper;
  const double lower = static_cast<double>(*std::max_element(scratch.begin(), middle));
  return (lower + upper) / 2.0;
}

PeakAmplitudeStats peak_amplitude_stats(std::span<const std::int32_t> locations, bool computer,
                                        std::span<const std::int32_t> samples, std::int32_t offset) {
  if (locations.empty()) return {};
  std::vector<std::int32_t> scratch;
  return peak_amplitude_stats(locations, computer, samples, sample_median(samples, scratch), offset);
}

PeakAmplitudeStats peak_amplitude_stats(std::span<const std::int32_t> locations, bool computer,
                                        std::span<const std::int32_t> samples, double median,
                                        std::int32_t offset) {
  PeakAmplitudeStats stats;
  const auto n = static_cast<std::int64_t>(samples.size());
  std::size_t count = 0;
  double sum = 0.0;
  for (const std::int32_t location : locations) {
    // Locations and the offset come from files and the page: 64-bit sums
    // cannot overflow where 32-bit ones could.
    std::int64_t centre = computer ? std::int64_t{location} + offset : std::int64_t{location} - 1;
    if (computer && centre < 0) centre = 0;
    const std::int64_t from = std::max<std::int64_t>(centre - 6, 0);
    const std::int64_t to = std::min<std::int64_t>(centre + 6, n);
    std::int64_t best = centre;
    double farthest = 0.0;
    for (std::int64_t j = from; j < to; ++j) {
      const double d = std::fabs(static_cast<double>(samples[static_cast<std::size_t>(j)]) - median);
      if (d > farthest) {
        best = j;
        farthest = d;
      }
    }
    if (best < 0 || best >= n) continue;
    const double amplitude = std::fabs(static_cast<double>(samples[static_cast<std::size_t>(best)]) - median);
    if (count == 0) {
      stats.min = amplitude;
      stats.max = amplitude;
    } else {
      stats.min = std::min(stats.min, amplitude);
      stats.max = std::max(stats.max, amplitude);
    }
    sum += amplitude;
    ++count;
  }
  if (count == 0) return {};
  // Summed in location order, so the mean is the same as over a list of the
  // amplitudes.
  stats.mean = sum / static_cast<double>(count);
  return stats;
}

}  // namespace exports
