// Peak amplitude statistics: windows, centres, median and the empty cases.
#include "exports/peak_amplitude.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using Samples = std::vector<std::int32_t>;
using exports::PeakAmplitudeStats;

// n samples of value 0 except the given spikes; the median stays 0.
Samples flat_with(std::initializer_list<std::pair<int, int>> spikes, int n = 20) {
  // The spike positions are not checked against n, so a case must keep them below it. The median
  // stays 0 only while the spikes are few: one or two non-zero values among 20 samples leave both
  // middle values at 0.
  Samples s(static_cast<std::size_t>(n), 0);
  for (const auto& [at, value] : spikes) s[static_cast<std::size_t>(at)] = value;
  return s;
}

TEST(PeakAmplitude, Cases) {
  // -1 in all three fields means that no location yielded a peak. A distance from the median
  // cannot be negative, so this differs from a flat window, which yields 0.
  const PeakAmplitudeStats none{-1.0, -1.0, -1.0};
  struct Case {
    const char* name;
    std::vector<std::int32_t> locations;
    bool computer;
    Samples samples;
    std::int32_t offset;
    PeakAmplitudeStats expected;
  };
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t small = std::numeric_limits<std::int32_t>::min();
  // A user location of 10 has its centre at 9 and its window from 3 to 14, six before to five
  // after. A computer location has the offset added instead: 24 - 14 gives centre 10. Only the
  // computer centre is raised to 0 when negative. With 5 - 14 = -9 the window becomes 0 to 5,
  // while user location 0 keeps centre -1 and reaches only index 4. Two large locations added in
  // 32 bits would wrap to -2 and be raised to 0, giving a result where none is expected.
  const Case cases[] = {
      {"no locations", {}, false, flat_with({{5, 9}}), 0, none},
      {"no samples", {3, 4}, false, {}, 0, none},
      {"single user peak", {10}, false, flat_with({{9, 7}}), 0, {7.0, 7.0, 7.0}},
      {"user centre is one before the location",
       {10},
       false,
       flat_with({{3, 9}, {15, 8}}),
       0,
       {9.0, 9.0, 9.0}},
      {"window reaches six before the centre", {10}, false, flat_with({{3, 5}}), 0, {5.0, 5.0, 5.0}},
      {"seven before is outside", {10}, false, flat_with({{2, 5}, {9, 1}}), 0, {1.0, 1.0, 1.0}},
      {"window reaches five after the centre", {10}, false, flat_with({{14, 5}, {9, 1}}), 0, {5.0, 5.0, 5.0}},
      {"six after is outside", {10}, false, flat_with({{15, 5}, {9, 1}}), 0, {1.0, 1.0, 1.0}},
      {"negative spike counts by distance", {10}, false, flat_with({{8, -6}, {9, 4}}), 0, {6.0, 6.0, 6.0}},
      {"equal distances take the lower index",
       {10},
       false,
       flat_with({{7, -5}, {11, 5}}),
       0,
       {5.0, 5.0, 5.0}},
      {"flat window yields the centre's own zero", {10}, false, flat_with({}), 0, {0.0, 0.0, 0.0}},
      {"min mean max over peaks",
       {5, 20, 35},
       false,
       flat_with({{4, 3}, {19, 6}, {34, 9}}, 40),
       0,
       {3.0, 6.0, 9.0}},
      {"user location 0 searches indexes 0 to 4",
       {0},
       false,
       flat_with({{4, 2}, {5, 9}}),
       0,
       {2.0, 2.0, 2.0}},
      {"user location -4 still sees index 0", {-4}, false, flat_with({{0, 3}}), 0, {3.0, 3.0, 3.0}},
      {"user location -5 has an empty window", {-5}, false, flat_with({{0, 3}}), 0, none},
      {"user location n + 6 still sees the last sample",
       {26},
       false,
       flat_with({{19, 4}}),
       0,
       {4.0, 4.0, 4.0}},
      {"user location n + 7 has an empty window", {27}, false, flat_with({{19, 4}}), 0, none},
      {"centre past the end on a flat tail yields nothing", {22}, false, flat_with({}), 0, none},
      {"computer peak shifted by the offset",
       {24},
       true,
       flat_with({{10, 7}, {18, 2}}),
       -14,
       {7.0, 7.0, 7.0}},
      {"computer centre below 0 is raised to 0",
       {5},
       true,
       flat_with({{5, 8}, {6, 9}}),
       -14,
       {8.0, 8.0, 8.0}},
      {"computer centre n + 5 sees the last samples", {11}, true, flat_with({{19, 6}}), 14, {6.0, 6.0, 6.0}},
      {"computer centre n + 6 yields nothing", {12}, true, flat_with({{19, 6}}), 14, none},
      {"even count: median between the middle values", {2}, false, {0, 1, 10, 2}, 0, {8.5, 8.5, 8.5}},
      {"odd count: middle value", {2}, false, {0, 1, 10, 2, 3}, 0, {8.0, 8.0, 8.0}},
      {"largest location does not wrap", {big}, true, flat_with({{19, 6}}), big, none},
      {"smallest user location does not wrap", {small}, false, flat_with({{0, 6}}), 0, none},
      {"smallest computer sum is raised to 0", {small}, true, flat_with({{0, 6}}), small, {6.0, 6.0, 6.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares all three fields exactly. That works because the expected values are whole numbers
    // or halves, which a double holds without rounding.
    EXPECT_EQ(exports::peak_amplitude_stats(c.locations, c.computer, c.samples, c.offset), c.expected);
  }
}

TEST(PeakAmplitude, MeanIsSumOverCount) {
  // Distances 1, 2 and 4 from a median of 0 give the mean 7/3.
  const Samples s = flat_with({{4, 1}, {19, -2}, {34, 4}}, 40);
  // The centres are 4, 19 and 34, and their windows do not overlap within the 40 samples, so each
  // spike is counted once.
  const auto stats = exports::peak_amplitude_stats(std::vector<std::int32_t>{5, 20, 35}, false, s, 0);
  // 7/3 has no exact double, so the mean is compared with a small tolerance, while the smallest
  // and largest distances are whole numbers and must match exactly.
  EXPECT_DOUBLE_EQ(stats.mean, 7.0 / 3.0);
  EXPECT_EQ(stats.min, 1.0);
  EXPECT_EQ(stats.max, 4.0);
}

TEST(SampleMedian, MiddleValueOrMeanOfTheTwoMiddleOnes) {
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t small = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* name;
    Samples samples;
    double expected;
  };
  // The even cases need the two middle values after ordering: {10, 0, 2, 1} gives 1 and 2, so 1.5.
  // For the two largest values the sum no longer fits 32 bits, so it has to be formed in a wider
  // type.
  const Case cases[] = {
      {"no samples", {}, 0.0},
      {"one sample", {-7}, -7.0},
      {"odd count, unsorted", {9, -3, 4, 100, 0}, 4.0},
      {"even count, unsorted", {10, 0, 2, 1}, 1.5},
      {"even count with repeats", {5, 5, 1, 5}, 5.0},
      {"extremes do not overflow", {big, small}, -0.5},
      {"two largest", {big, big}, static_cast<double>(big)},
  };
  // One scratch for every case, left longer than the next sample list.
  Samples scratch(64, 123);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scratch starts with 64 entries of 123 and is shared by the cases in turn. The median
    // must come from the samples alone; counting leftover entries would pull it towards 123.
    EXPECT_EQ(exports::sample_median(c.samples, scratch), c.expected);
  }
}

TEST(PeakAmplitude, AGivenMedianIsUsedAsItIs) {
  // Samples whose own median is 0; measured from 2 the spike at index 9 is
  // 5 away and the flat samples 2.
  const Samples s = flat_with({{9, 7}});
  // The given median stands before the offset. Both are plain numbers that convert silently, so a
  // swapped pair would still compile and shift the window instead of the reference level.
  EXPECT_EQ(exports::peak_amplitude_stats(std::vector<std::int32_t>{10}, false, s, 2.0, 0),
            (PeakAmplitudeStats{5.0, 5.0, 5.0}));
  // Passing the median the samples really have must give the same result as the shorter call,
  // which works it out itself. This ties the two overloads together.
  EXPECT_EQ(exports::peak_amplitude_stats(std::vector<std::int32_t>{10}, false, s, 0.0, 0),
            exports::peak_amplitude_stats(std::vector<std::int32_t>{10}, false, s, 0));
}

}  // namespace
