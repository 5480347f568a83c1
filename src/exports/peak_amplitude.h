// Heights of the R peaks of one ECG record, for the amplitude columns of the
// ZEV and HRV exports.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace exports {

// Amplitudes in recorder counts: the distance of a peak's sample from the
// record's median. All three are -1.0 when no peak yields an amplitude.
struct PeakAmplitudeStats {
  double min = -1.0;
  double mean = -1.0;
  double max = -1.0;

  bool operator==(const PeakAmplitudeStats&) const = default;
};

// For each location, the sample farthest from the median within 6 samples
// before and 5 after its centre (lowest index among equals). The centre is
// location - 1 for the user's peaks and location + offset (raised to 0) for
// the computer's, as the page plots them. Never fails.
PeakAmplitudeStats peak_amplitude_stats(std::span<const std::int32_t> locations, bool computer,
                                        std::span<const std::int32_t> samples, std::int32_t offset);

// The same search against a median the caller has already taken with
// sample_median, so both sides of a record can share one.
PeakAmplitudeStats peak_amplitude_stats(std::span<const std::int32_t> locations, bool computer,
                                        std::span<const std::int32_t> samples, double median,
                                        std::int32_t offset);

// The median the amplitudes are measured from: the middle sample, or the mean
// of the two middle ones; 0.0 for no samples. `scratch` is overwritten and
// may be reused from record to record to spare the allocation.
double sample_median(std::span<const std::int32_t> samples, std::vector<std::int32_t>& scratch);

}  // namespace exports
