// Peak amplitude statistics around given R-peak locations.
#include "util/peak_amplitude.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace util {

// Measures how far the signal departs from its median near each given location and returns the
// smallest, largest and mean departure. The median is taken once over all samples, from a sorted
// copy, and is the base line for every location. A location that ends up on no sample adds
// nothing; when none adds anything, the result is a default PeakAmplitudeStats.
PeakAmplitudeStats peak_amplitude_stats(std::span<const std::int32_t> locations, bool computer,
                                        std::span<const std::int32_t> samples, std::int32_t offset) {
  if (locations.empty()) return {};
  const auto n = static_cast<std::int64_t>(samples.size());

  double median = 0.0;
  if (n > 0) {
    std::vector<std::int32_t> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    const auto half = static_cast<std::size_t>(n / 2);
    median = n % 2 == 1 ? static_cast<double>(sorted[half])
                        : (static_cast<double>(sorted[half - 1]) + static_cast<double>(sorted[half])) / 2.0;
  }

  std::vector<double> amplitudes;
  amplitudes.reserve(locations.size());
  for (const std::int32_t location : locations) {
    // Locations and the offset come from files and the page: 64-bit sums
    // cannot overflow where 32-bit ones could.
    std::int64_t centre = computer ? std::int64_t{location} + offset : std::int64_t{location} - 1;
    if (computer && centre < 0) centre = 0;
    // The window runs from centre - 6 up to and including centre + 5, cut to the samples: centre 3
    // of 100 samples looks at 0 to 8.
    const std::int64_t from = std::max<std::int64_t>(centre - 6, 0);
    const std::int64_t to = std::min<std::int64_t>(centre + 6, n);
    // A window in which nothing departs from the median keeps the centre; among equal departures
    // the earliest sample wins.
    std::int64_t best = centre;
    double farthest = 0.0;
    for (std::int64_t j = from; j < to; ++j) {
      const double d = std::fabs(static_cast<double>(samples[static_cast<std::size_t>(j)]) - median);
      if (d > farthest) {
        best = j;
        farthest = d;
      }
    }
    if (best >= 0 && best < n) {
      amplitudes.push_back(std::fabs(static_cast<double>(samples[static_cast<std::size_t>(best)]) - median));
    }
  }
  if (amplitudes.empty()) return {};

  PeakAmplitudeStats stats;
  stats.min = *std::min_element(amplitudes.begin(), amplitudes.end());
  stats.max = *std::max_element(amplitudes.begin(), amplitudes.end());
  double sum = 0.0;
  for (const double a : amplitudes) sum += a;
  stats.mean = sum / static_cast<double>(amplitudes.size());
  return stats;
}

}  // namespace util
