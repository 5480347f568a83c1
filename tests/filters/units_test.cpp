// Tables of cases for the filter program's functions: the command line's
// number rule, the 3-byte float, packing, the constants block, the filter
// stages, peak detection, the heart-rate conversion and beat classification.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "GenericTypeDefs.h"
#include "QV_DataStructures.h"
#include "QV_Filters.h"
#include "QV_Library_Configuration.h"
#include "c_helpers.h"
#include "filters/support.h"

namespace ft = filters_test;

namespace {

std::vector<uint16_t> constant_record(size_t n, uint16_t c) {
  return std::vector<uint16_t>(n, c);
}

// The fixed seed repeats the same samples on every run, so a failure can be reproduced. Values
// stay within 0 to 1023, the ten bits that packing keeps, which lets a test compare a packed and
// unpacked record with its input exactly.
std::vector<uint16_t> random_record(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> dist(0, 1023);
  std::vector<uint16_t> v(n);
  for (auto& s : v) s = static_cast<uint16_t>(dist(gen));
  return v;
}

// The functions under test work on global state such as SampleCount, Filter, HeartSampling,
// PeakValues and tm2, so each test starts from a reset. SetUp runs once per test and not once per
// table row; loops whose rows leave state behind therefore call reset_globals again themselves.
class FiltersUnit : public ::testing::Test {
 protected:
  void SetUp() override { ft::reset_globals(); }
};

TEST_F(FiltersUnit, ArgumentNumbersKeepTheLow16Bits) {
  struct Case {
    const char* name;
    const char* text;
    uint16_t expected;
  };
  // Expected values are the number modulo 65536: 70000 - 65536 = 4464, and -70000 + 2 * 65536 =
  // 61072. For the twenty digits, 10^20 is a multiple of 2^16, so 10^20 - 1 ends in sixteen one
  // bits and gives 65535. Text without a usable number gives 0 and not an error, so a caller
  // cannot tell "abc" from "0".
  const Case cases[] = {
      {"plain decimal", "127", 127},
      {"leading blanks and tabs", " \t 42", 42},
      {"plus sign", "+7", 7},
      {"minus one wraps to all ones", "-1", 65535},
      {"2^16 wraps to 0", "65536", 0},
      {"above 16 bits keeps the low bits", "70000", 4464},
      {"negative above 16 bits", "-70000", 61072},
      {"twenty digits, no overflow trap", "99999999999999999999", 65535},
      {"digits stop at the first other character", "12abc", 12},
      {"decimal point ends the number", "3.7", 3},
      {"hex prefix reads as 0", "0x10", 0},
      {"no digits reads as 0", "abc", 0},
      {"empty text reads as 0", "", 0},
      {"sign without digits", "-", 0},
      {"blank between sign and digits", "- 5", 0},
      {"leading zeros", "0005", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hlp_convertArgumentToUINT16(c.text), c.expected);
  }
}

TEST_F(FiltersUnit, Float24DecodesTheUpperThreeBytesOfASingle) {
  struct Case {
    const char* name;
    BYTE bytes[3];
    float expected;
  };
  // Bytes are stored lowest first: the last one holds the sign and seven exponent bits, the middle
  // one the eighth exponent bit and the top of a 15-bit mantissa. {0x00, 0x80, 0x3F} is thus the
  // single 0x3F800000, or 1.0. The two end exponents differ from IEEE: exponent 0 keeps the
  // implied leading 1, so all zero bytes give 2^-127, and exponent 255 ignores the mantissa.
  const Case cases[] = {
      {"one", {0x00, 0x80, 0x3F}, 1.0f},
      {"two", {0x00, 0x00, 0x40}, 2.0f},
      {"minus one", {0x00, 0x80, 0xBF}, -1.0f},
      {"sampling period of 100 Hz", {215, 35, 60}, 0.009999990463256836f},
      {"negative feedback coefficient", {234, 43, 192}, -2.6861572265625f},
      {"exponent 0 is not zero", {0, 0, 0}, static_cast<float>(std::ldexp(1.0, -127))},
      {"exponent 0 with mantissa", {0x00, 0x40, 0x00}, static_cast<float>(std::ldexp(1.5, -127))},
      {"negative exponent 0", {0x00, 0x00, 0x80}, -static_cast<float>(std::ldexp(1.0, -127))},
      {"exponent 255 is infinite", {0x00, 0x80, 0x7F}, std::numeric_limits<float>::infinity()},
      {"exponent 255 with mantissa is infinite, not NaN",
       {0xFF, 0xFF, 0x7F},
       std::numeric_limits<float>::infinity()},
      {"negative exponent 255", {0x00, 0x80, 0xFF}, -std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hlp_convert24bitToFloat(c.bytes), c.expected);
  }
  // 2^-127 is about 5.877e-39, below the smallest normal single, so it can be held only as a
  // subnormal. These bounds pin the value without going through ldexp; a result flushed to 0 would
  // fall under the lower one.
  EXPECT_GT(hlp_convert24bitToFloat(cases[5].bytes), 5.87e-39f);
  EXPECT_LT(hlp_convert24bitToFloat(cases[5].bytes), 5.88e-39f);
}

// For every exponent 1 to 254 the value is the single whose upper three bytes
// these are; checked against the IEEE bit pattern itself.
TEST_F(FiltersUnit, Float24MatchesTheSingleForNormalExponents) {
  // The mantissa has 15 bits. These values cover both ends, the lowest bit alone, the highest bit
  // alone and an alternating pattern, so a shifted or dropped bit shows up.
  const int mantissas[] = {0, 1, 0x2AAA, 0x4000, 0x7FFF};
  for (int sign = 0; sign < 2; sign++) {
    for (int e = 1; e <= 254; e++) {
      for (int m : mantissas) {
        // The mantissa is moved up by 8 because the 3-byte form has no room for the lowest byte of
        // a single. With that byte 0 the conversion loses nothing and the comparison below can be
        // exact.
        const uint32_t bits = (static_cast<uint32_t>(sign) << 31) | (static_cast<uint32_t>(e) << 23) |
                              (static_cast<uint32_t>(m) << 8);
        float single;
        std::memcpy(&single, &bits, sizeof single);
        const BYTE bytes[3] = {static_cast<BYTE>((bits >> 8) & 0xFF), static_cast<BYTE>((bits >> 16) & 0xFF),
                               static_cast<BYTE>(bits >> 24)};
        // An assertion that stops at the first mismatch, since one wrong shift could otherwise
        // report up to 2 * 254 * 5 = 2540 failures.
        ASSERT_EQ(hlp_convert24bitToFloat(bytes), single) << "sign " << sign << " e " << e << " m " << m;
      }
    }
  }
}

TEST_F(FiltersUnit, PackingPutsFourSamplesInFiveBytes) {
  struct Case {
    const char* name;
    uint16_t samples[4];
    BYTE packed[5];
  };
  // The low bytes of a group are stored in reverse order, followed by one byte with the four pairs
  // of high bits, sample 0 in the lowest pair. In the worked group the high bits are 0, 1, 2 and
  // 3, so the last byte is 3 * 64 + 2 * 16 + 1 * 4 + 0 = 0xE4.
  const Case cases[] = {
      {"worked group", {0x001, 0x102, 0x203, 0x3FF}, {0xFF, 0x03, 0x02, 0x01, 0xE4}},
      {"only the low 10 bits are kept", {0x0401, 0, 0, 0}, {0x00, 0x00, 0x00, 0x01, 0x00}},
      {"all ones", {0x3FF, 0x3FF, 0x3FF, 0x3FF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"high bits of sample 4k+3 only", {0, 0, 0, 0x300}, {0x00, 0x00, 0x00, 0x00, 0xC0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two converters take no length argument, so the record length globals are set before the
    // calls. The arrays have the maximum size and are zeroed, which leaves every group after the
    // first at 0.
    SampleCount = SHORT_SAMPLE_COUNT;
    BufferSize = SHORT_BUFFER_SIZE;
    UINT16 unpacked[MAX_SAMPLE_COUNT] = {};
    std::memcpy(unpacked, c.samples, sizeof c.samples);
    BYTE packed[MAX_BUFFER_SIZE] = {};
    hlp_convertUnpackedToPacked(unpacked, packed);
    for (int i = 0; i < 5; i++) EXPECT_EQ(packed[i], c.packed[i]) << "byte " << i;
    UINT16 back[MAX_SAMPLE_COUNT] = {};
    hlp_convertPackedToUnpacked(packed, back);
    // Bits above the tenth are lost in packing, so 0x0401 comes back as 0x001 and the input has to
    // be masked before comparing.
    for (int i = 0; i < 4; i++) EXPECT_EQ(back[i], c.samples[i] & 0x3FF) << "sample " << i;
  }
}

TEST_F(FiltersUnit, PackingRoundTripsWholeRecords) {
  // Both record lengths are multiples of four, so packing ends on a whole group: 600 samples fill
  // 750 bytes and 1500 fill 1875.
  for (size_t n : {size_t{600}, size_t{1500}}) {
    SCOPED_TRACE(n);
    auto samples = random_record(n, 7);
    ft::load_record(samples);
    EXPECT_EQ(ft::buffer_samples(), samples);
  }
}

TEST_F(FiltersUnit, ConstantsBlockOfBuiltInRowsDecodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    UINT16 frequency, delay, max_bpm, min_bpm;
    BYTE one_per_minute;
    INT8 lpf[5];
    BYTE postscale;
    BYTE period[3];
    BYTE hpf_a[9];
  };
  // Two-byte fields are little-endian: 78, 2 is 78 + 2 * 256 = 590 and 32, 3 is 800. The filter
  // taps are signed bytes, so 255 and 253 read as -1 and -3. The nominal frequency need not equal
  // the stored one: the 200 Hz row holds 201.
  const Case cases[] = {
      {"RQB at 600 Hz as the page writes it",
       {78, 2,  15, 0,  39,  222, 58, 32, 3,   24,  0,   1, 255, 253, 1, 10,
        14, 30, 76, 57, 192, 242, 50, 64, 139, 102, 191, 1, 3,   0,   0},
       590,
       15,
       800,
       24,
       1,
       {-1, -3, 1, 10, 14},
       30,
       {39, 222, 58},
       {76, 57, 192, 242, 50, 64, 139, 102, 191}},
      {"rate set A at 150 Hz",
       ft::rate_set_a_block(150),
       150,
       91,
       450,
       6,
       1,
       {-1, 3, -5, 6, 25},
       32,
       {116, 218, 59},
       {237, 47, 192, 207, 33, 64, 19, 71, 191}},
      {"rate set A at 200 Hz",
       ft::rate_set_a_block(200),
       201,
       65,
       600,
       8,
       1,
       {-1, 3, -5, 6, 25},
       32,
       {5, 163, 59},
       {237, 47, 192, 207, 33, 64, 19, 71, 191}},
      {"rate set A at 80 Hz",
       ft::rate_set_a_block(80),
       80,
       180,
       290,
       3,
       1,
       {0, 3, -5, 8, 25},
       32,
       {135, 75, 60},
       {234, 43, 192, 220, 26, 64, 236, 58, 191}},
  };
  // A second decoder, built on the IEEE bit pattern, so that the expected floats do not come from
  // the function being tested. It agrees with the 3-byte format for exponents 1 to 254, which
  // covers the rows above; a row with an end exponent would need its value written out.
  auto single_of = [](const BYTE* b) {
    const uint32_t bits = (static_cast<uint32_t>(b[2]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                          (static_cast<uint32_t>(b[0]) << 8);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The converter receives a bare pointer without a size, so a block of the wrong length has to
    // stop the test before the bytes are read.
    ASSERT_EQ(c.block.size(), 31u);
    sampling_frequency_struct s{};
    hlp_convertSamplingTo64bitFloat(c.block.data(), &s);
    EXPECT_EQ(s.Fields.Frequency, c.frequency);
    EXPECT_EQ(s.Fields.DelayCycles, c.delay);
    EXPECT_EQ(s.Fields.Period, single_of(c.period));
    EXPECT_EQ(s.Fields.MaxBPM, c.max_bpm);
    EXPECT_EQ(s.Fields.MinBPM, c.min_bpm);
    EXPECT_EQ(s.Fields.OnePerMinute, c.one_per_minute);
    for (int i = 0; i < 5; i++) EXPECT_EQ(s.Fields.LPFConstants[i], c.lpf[i]) << "tap " << i;
    EXPECT_EQ(s.Fields.LPFPostscale, c.postscale);
    for (int i = 0; i < 3; i++) EXPECT_EQ(s.Fields.HPFConstantsA[i], single_of(c.hpf_a + 3 * i)) << "A" << i;
    EXPECT_EQ(s.Fields.HPFConstantsB[0], 1);
    EXPECT_EQ(s.Fields.HPFConstantsB[1], 3);
    EXPECT_EQ(s.Fields.ContDelayCycles, 0);
  }
}

TEST_F(FiltersUnit, MedianNarrowsHistograms) {
  struct Case {
    const char* name;
    std::vector<uint16_t> samples;
    uint16_t median, min, max;
    bool exact;  // traced by hand through the narrowing
  };
  // With 750 samples at 100 and 750 at 900 both values have an equal claim to be the median. The
  // row fixes the choice on the lower one.
  std::vector<uint16_t> split(1500, 100);
  std::fill(split.begin() + 750, split.end(), 900);
  std::vector<uint16_t> ramp(1500);
  // Samples 749 and 750 of the sorted ramp both come to 511 after the division (749 * 1023 / 1499
  // = 511.2 and 511.8 for the next), so the true median is 511.
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<uint16_t>(i * 1023 / 1499);
  std::vector<uint16_t> mostly_low(600, 200);
  // Every sixth sample is tall, which makes 100 of 600. They move the maximum to 1000 but must not
  // pull the median away from 200, as they would pull an average.
  for (size_t i = 0; i < 100; i++) mostly_low[i * 6] = 1000;
  const Case cases[] = {
      {"constant", constant_record(1500, 321), 321, 321, 321, true},
      {"even split narrows to the lower side", split, 100, 100, 900, true},
      {"ramp lands near the middle", ramp, 511, 0, 1023, false},
      {"a sixth of tall samples leaves the bulk", mostly_low, 200, 200, 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::load_record(c.samples);
    UINT16 median = 0, lo = 0, hi = 0;
    MinMax(LargeHeartBuffer, &lo, &hi);
    EXPECT_EQ(lo, c.min);
    EXPECT_EQ(hi, c.max);
    // The running sum needs 32 bits: 1500 samples of 1023 add up to 1534500. Tegrun is checked
    // after MinMax because later steps copy it to tm2.Tegur for the statistical method.
    UINT32 sum = 0;
    for (auto s : c.samples) sum += s;
    EXPECT_EQ(Tegrun, sum);
    Median(LargeHeartBuffer, &median);
    // A narrowing to 7 or less: the median is within 3 of the true one.
    EXPECT_NEAR(median, c.median, 3);
    if (c.exact) {
      EXPECT_EQ(median, c.median);
    }
  }
}

TEST_F(FiltersUnit, SortBufferCountsPerBucket) {
  std::vector<uint16_t> samples(600, 0);
  const uint16_t values[] = {5, 10, 11, 19, 20, 29, 30, 70, 1023};
  for (size_t i = 0; i < std::size(values); i++) samples[i] = values[i];
  ft::load_record(samples);
  // Seven rising limits make eight buckets, and a sample equal to a limit belongs to the bucket
  // above it: 10 goes to bucket 1, 20 to bucket 2 and 70 to bucket 7. The expected counts add up
  // to the whole record, 592 + 3 + 2 + 1 + 2 = 600, so no sample is dropped or counted twice.
  const UINT16 threshold[7] = {10, 20, 30, 40, 50, 60, 70};
  UINT16 bucket[8];
  SortBuffer(LargeHeartBuffer, bucket, threshold);
  // Zeros and 5 below 10; 10,11 and 19 below 20; 20, 29; 30; none; ...; 70 and 1023 at or above 70.
  const UINT16 expected[8] = {static_cast<UINT16>(600 - 9 + 1), 3, 2, 1, 0, 0, 0, 2};
  for (int b = 0; b < 8; b++) EXPECT_EQ(bucket[b], expected[b]) << "bucket " << b;
}

TEST_F(FiltersUnit, LowPassScaleFromPostscaleAndAmplitude) {
  struct Case {
    const char* name;
    BYTE postscale;
    UINT16 amplitude;
    UINT16 scale;
  };
  // The scale is postscale * amplitude / 450, truncated and raised to at least 1: 32 * 1023 / 450
  // = 72.7 gives 72, while 32 * 14 / 450 = 0.996 gives 0 and so becomes 1.
  const Case cases[] = {
      {"amplitude 450 gives the postscale", 32, 450, 32},
      {"amplitude 1023", 32, 1023, 72},
      {"amplitude 14 rounds to 0 and becomes 1", 32, 14, 1},
      {"amplitude 0 becomes 1", 54, 0, 1},
      {"postscale 30 at 900", 30, 900, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    auto block = ft::rate_set_a_block(150);
    // Byte 17 of the block is the postscale, after 12 bytes of rates and timing and the five taps.
    // The change is made before set_constants so that it passes through the normal decoding.
    block[17] = c.postscale;
    ft::set_constants(block);
    ft::load_record(constant_record(600, 400));
    UINT16 amplitude = c.amplitude;
    // The amplitude argument is both input and output: the filter replaces it with the scale it
    // worked out. The record equals the median passed in, so the differences being filtered are
    // all 0 and the samples must come back unchanged.
    LowPassFilter(LargeHeartBuffer, 400, &amplitude);
    EXPECT_EQ(amplitude, c.scale);
    EXPECT_EQ(ft::buffer_samples(), constant_record(600, 400)) << "a constant at the median stays";
  }
}

// An impulse of 4 above the median shows the nine symmetric taps, scale 1.
TEST_F(FiltersUnit, LowPassImpulseShowsTheTaps) {
  struct Case {
    const char* name;
    int nominal;
    int taps[5];
  };
  // The height of 4 keeps every output inside 0 to 1023, so clamping cannot hide a wrong tap: the
  // largest tap gives 500 + 4 * 42 = 668 and the smallest 500 - 4 * 7 = 472.
  const Case cases[] = {
      {"150 Hz taps", 150, {-1, 3, -5, 6, 25}},
      {"600 Hz taps", 600, {-1, -3, 1, 10, 14}},
      {"300 Hz taps", 300, {-2, 5, -7, 10, 42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    ft::set_constants(ft::rate_set_a_block(c.nominal));
    auto samples = constant_record(1500, 500);
    samples[100] = 504;
    ft::load_record(samples);
    UINT16 amplitude = 1;  // postscale / 450 * 1 truncates to 0: scale 1
    LowPassFilter(LargeHeartBuffer, 500, &amplitude);
    ASSERT_EQ(amplitude, 1);
    const auto out = ft::buffer_samples();
    // The constants hold five taps and the filter mirrors them around the fifth, which makes nine.
    // An impulse at sample 100 therefore spreads over samples 100 to 108 with its centre at 104, a
    // delay of four samples; the neighbours 99 and 109 must stay at the median.
    const int full[9] = {c.taps[0], c.taps[1], c.taps[2], c.taps[3], c.taps[4],
                         c.taps[3], c.taps[2], c.taps[1], c.taps[0]};
    for (int j = 0; j < 9; j++) EXPECT_EQ(out[100 + j], 500 + 4 * full[j]) << "lag " << j;
    EXPECT_EQ(out[99], 500);
    EXPECT_EQ(out[109], 500);
  }
}

TEST_F(FiltersUnit, LowPassClampsToTenBits) {
  ft::set_constants(ft::rate_set_a_block(150));
  auto samples = constant_record(600, 500);
  // The tap 25 asks for 25 * 100 + 500 = 3000 and the tap 6 for 1100. Both must stop at 1023;
  // keeping just the low ten bits would store 952 and 76 and turn the top of a beat into a dip.
  samples[300] = 600;  // 100 * 25 far above 1023; 100 * -5 below 0
  ft::load_record(samples);
  UINT16 amplitude = 1;
  LowPassFilter(LargeHeartBuffer, 500, &amplitude);
  const auto out = ft::buffer_samples();
  EXPECT_EQ(out[300], 400);   // -1 * 100
  EXPECT_EQ(out[302], 0);     // -5 * 100 + 500 = 0
  EXPECT_EQ(out[304], 1023);  // 25 * 100 + 500
  EXPECT_EQ(out[303], 1023);  // 6 * 100 + 500
}

// Coefficients are given directly as floats and bytes, without a constants block, so a row can
// switch off the feedback (a) or part of the feed-forward (b). Only the listed outputs are
// checked.
struct HighPassCase {
  const char* name;
  float a[3];
  BYTE b[2];
  std::vector<uint16_t> input;
  std::vector<std::pair<int, uint16_t>> expected;  // index, output
};

void run_high_pass(const HighPassCase& c) {
  // The reset comes first so that the coefficients set after it stand. The second argument of the
  // filter is 0 here, yet the rows expect a resting level of 500: that baseline is fixed and does
  // not follow the argument.
  ft::reset_globals();
  HeartSampling.Fields.HPFConstantsA[0] = c.a[0];
  HeartSampling.Fields.HPFConstantsA[1] = c.a[1];
  HeartSampling.Fields.HPFConstantsA[2] = c.a[2];
  HeartSampling.Fields.HPFConstantsB[0] = c.b[0];
  HeartSampling.Fields.HPFConstantsB[1] = c.b[1];
  ft::load_record(c.input);
  UINT16 unused = 0;
  HighPassFilter(LargeHeartBuffer, 0, &unused);
}

std::vector<uint16_t> step_record(size_t n, size_t at, uint16_t before, uint16_t after) {
  std::vector<uint16_t> v(n, before);
  // The step is at index `at` itself: samples 0 to at - 1 hold `before`, the rest `after`. `at`
  // must not exceed n.
  std::fill(v.begin() + static_cast<long>(at), v.end(), after);
  return v;
}

TEST_F(FiltersUnit, HighPassSteps) {
  // The feed-forward part is r = b0 * x[n] - b1 * x[n-1] + b1 * x[n-2] - b0 * x[n-3], and the
  // output is 500 plus the filtered value. A step of 100 with b = 1, 3 gives 100, -200, 100 and 0,
  // hence 600, 300, 600 and 500. The first sample stands in for the history before it, or the
  // constant record would start with a jump. The first feedback coefficient is subtracted, so -0.5
  // adds half of the previous value.
  const HighPassCase cases[] = {
      {"constant sits on the baseline",
       {0, 0, 0},
       {1, 3},
       constant_record(600, 777),
       {{0, 500}, {1, 500}, {599, 500}}},
      {"step through feed-forward only",
       {0, 0, 0},
       {1, 3},
       step_record(600, 10, 100, 200),
       {{9, 500}, {10, 600}, {11, 300}, {12, 600}, {13, 500}, {599, 500}}},
      {"t of 23 gives 523", {0, 0, 0}, {1, 0}, step_record(600, 10, 0, 23), {{10, 523}, {13, 500}}},
      {"t above 523 gives 1023", {0, 0, 0}, {1, 0}, step_record(600, 10, 0, 600), {{10, 1023}, {13, 500}}},
      {"t of -500 gives 0", {0, 0, 0}, {1, 0}, step_record(600, 10, 500, 0), {{10, 0}}},
      {"t below -500 gives 0", {0, 0, 0}, {1, 0}, step_record(600, 10, 900, 0), {{10, 0}, {13, 500}}},
      {"t of -400 gives 100", {0, 0, 0}, {1, 0}, step_record(600, 10, 400, 0), {{10, 100}}},
      {"feedback of a half halves the echo",
       {-0.5f, 0, 0},
       {1, 0},
       step_record(600, 10, 0, 64),
       // r is 64 for three samples: y = 64, 96, 112, then 56, 28
       {{10, 564}, {11, 596}, {12, 612}, {13, 556}, {14, 528}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_high_pass(c);
    const auto out = ft::buffer_samples();
    for (const auto& [index, value] : c.expected) EXPECT_EQ(out[index], value) << "sample " << index;
  }
}

// An unstable feedback drives the output far beyond 16 bits and on to
// infinity and NaN: outputs saturate at 0 or 1023 instead of wrapping, and a
// NaN reads as the baseline.
TEST_F(FiltersUnit, HighPassUnstableFeedbackSaturates) {
  // With a coefficient of 2 each value is r - 2 * y[n-1]: 50, -50, 150, then -300, 600, -1200 and
  // so on once the step has left the feed-forward part. The sign changes with each sample while
  // the size doubles.
  HighPassCase c{"alternating growth", {2.0f, 0, 0}, {1, 0}, step_record(1500, 10, 0, 50), {}};
  run_high_pass(c);
  const auto out = ft::buffer_samples();
  int first_nan = -1;
  // Outputs are saturated from sample 14 on, so starting at 20 skips the small early values such
  // as 550 and 450. After that the growing value can give just 0 or 1023, and the first 500 marks
  // the change to NaN.
  for (int n = 20; n < 1500; n++) {
    if (out[n] == 500) {
      first_nan = n;
      break;
    }
    // y alternates in sign with a growing magnitude.
    ASSERT_TRUE(out[n] == 0 || out[n] == 1023) << "sample " << n << " = " << out[n];
    ASSERT_NE(out[n], out[n - 1]) << "sample " << n;
  }
  ASSERT_GT(first_nan, 100) << "the growth reaches far beyond 16 bits before it overflows";
  // A NaN fed back makes every later value NaN as well, so the baseline must hold to the end of
  // the record and not merely for one sample.
  for (int n = first_nan; n < 1500; n++) ASSERT_EQ(out[n], 500) << "sample " << n;
}

TEST_F(FiltersUnit, Derivatives) {
  struct Case {
    const char* name;
    int order;
    std::vector<uint16_t> head;  // the rest of the 600 samples repeat the last
    std::vector<uint16_t> expected_head;
    UINT16 expected_max;
  };
  // Both forms store an absolute difference divided by 8 and truncated: 16 gives 2, 7 gives 0 and
  // 185 gives 23. The return value is the largest stored sample but at least 1, so a flat record
  // still yields a usable divisor. The first sample stands for the ones before it, which is why
  // the output starts at 0 even when the record starts at 1000.
  const Case cases[] = {
      {"2-point of a constant is 0 and returns 1", 2, {300}, {0, 0, 0}, 1},
      {"2-point rounds the absolute difference down",
       2,
       {100, 116, 100, 107, 115, 300},
       {0, 2, 2, 0, 1, 23, 0},
       23},
      {"5-point of a constant is 0 and returns 1", 5, {300}, {0, 0, 0}, 1},
      {"5-point truncates toward zero both ways",
       5,
       {100, 100, 100, 100, 140, 140, 140, 140, 100},
       // x[n]+x[n-1]-x[n-3]-x[n-4]: 0,0,0,0,40,80,80,40,-40(=>5),-80,-80,-40,0
       {0, 0, 0, 0, 5, 10, 10, 5, 5, 10, 10, 5, 0},
       10},
      {"5-point first sample stands for the history", 5, {1000, 0}, {0, 125, 250, 250, 125, 0}, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    // The last head value fills the record, so the difference dies out soon after the head.
    // expected_head has to run past the last nonzero output, because the samples after it are
    // checked to be 0.
    std::vector<uint16_t> samples(600, c.head.back());
    std::copy(c.head.begin(), c.head.end(), samples.begin());
    ft::load_record(samples);
    const UINT16 max = c.order == 2 ? Derivative2point(LargeHeartBuffer) : Derivative5point(LargeHeartBuffer);
    EXPECT_EQ(max, c.expected_max);
    const auto out = ft::buffer_samples();
    for (size_t i = 0; i < c.expected_head.size(); i++)
      EXPECT_EQ(out[i], c.expected_head[i]) << "sample " << i;
    for (size_t i = c.expected_head.size(); i < 600; i++) ASSERT_EQ(out[i], 0) << "sample " << i;
  }
}

TEST_F(FiltersUnit, SquareScale) {
  struct Case {
    const char* name;
    UINT16 maxval;
    uint16_t in;
    uint16_t out;
  };
  // A sample is scaled to v = in * 1023 / maximum, truncated, and stored as v * v / 1024. Half of
  // 100 gives v = 511 and 261121 / 1024 = 255. Full scale gives 1046529 / 1024 = 1022, whereas a v
  // above 1023 gives 1023. In the last row v is 1023 * 1023 = 1046529, whose square no longer fits
  // 32 bits, so saturation must hold there too.
  const Case cases[] = {
      {"full scale keeps 1023 at 1022", 1023, 1023, 1022},
      {"32 squares to 1", 1023, 32, 1},
      {"31 squares to 0", 1023, 31, 0},
      // 1023 / 100 in single precision scales 100 to 1022.99994: v is 1022.
      {"the maximum just misses full scale", 100, 100, 1020},
      {"half the maximum", 100, 50, 255},
      {"zero maximum counts as 1", 0, 1, 1022},
      {"zero maximum with a zero sample", 0, 0, 0},
      {"a sample above the maximum saturates", 100, 200, 1023},
      {"far above a zero maximum saturates", 0, 1023, 1023},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    ft::load_record(constant_record(600, c.in));
    SquareScale(LargeHeartBuffer, c.maxval);
    EXPECT_EQ(ft::buffer_samples(), constant_record(600, c.out));
  }
}

TEST_F(FiltersUnit, MovingAverageEdges) {
  // A ramp makes every position's inputs visible.
  std::vector<uint16_t> ramp(1500);
  // The wrap at 1000 keeps the ramp within ten bits. Its drop lies far from the positions checked
  // below, which read samples 0 to 3, 692 to 700 and 1488 to 1495.
  for (size_t i = 0; i < 1500; i++) ramp[i] = static_cast<uint16_t>(i % 1000);
  ft::load_record(ramp);
  MovingAverage(LargeHeartBuffer);
  const auto out = ft::buffer_samples();
  // The average of nine inputs is truncated: the fourth sample's inputs add up to 12, and 12 / 9
  // gives 1.
  auto avg = [](std::initializer_list<int> v) {
    int s = 0;
    for (int x : v) s += x;
    return s / 9;
  };
  struct Case {
    const char* name;
    int index;
    int expected;
  };
  const int a = 1488 % 1000;  // inputs 1488..1495 are 488..495
  // In the middle, output n averages samples n - 8 to n. At the start the group of four before the
  // record reads as the first group and anything earlier as x0. At the end the samples of the last
  // group read as sample 1495: output 1499 takes 1491 to 1495 and then 1495 four more times.
  const Case cases[] = {
      {"first sample: x0 four times, the first group, x0", 0, avg({0, 0, 0, 0, 0, 1, 2, 3, 0})},
      {"fourth sample", 3, avg({0, 0, 1, 2, 3, 0, 1, 2, 3})},
      {"middle", 700, avg({692, 693, 694, 695, 696, 697, 698, 699, 700})},
      {"last group reads the sample before it", 1496,
       avg({a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7, a + 7})},
      {"last sample", 1499, avg({a + 3, a + 4, a + 5, a + 6, a + 7, a + 7, a + 7, a + 7, a + 7})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(out[c.index], c.expected);
  }

  // Changing the last group's inputs changes no output at all.
  auto changed = ramp;
  for (size_t i = 1496; i < 1500; i++) changed[i] = 1023;
  ft::load_record(changed);
  MovingAverage(LargeHeartBuffer);
  EXPECT_EQ(ft::buffer_samples(), out);

  // Nine equal values divide without remainder, so repeated passes must not let the level sink.
  ft::load_record(constant_record(600, 613));
  MovingAverage(LargeHeartBuffer);
  MovingAverage(LargeHeartBuffer);
  EXPECT_EQ(ft::buffer_samples(), constant_record(600, 613));
}

TEST_F(FiltersUnit, AbsSubtractMedian) {
  std::vector<uint16_t> samples(600, 500);
  samples[0] = 0;
  samples[1] = 1023;
  samples[2] = 499;
  ft::load_record(samples);
  // The distance is taken on both sides without scaling: 0 gives 500 and 1023 gives 523. As the
  // result is unsigned, 499 must give 1; a plain subtraction would wrap below zero.
  AbsSubtractMedian(LargeHeartBuffer, 500);
  const auto out = ft::buffer_samples();
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[1], 523);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[3], 0);
}

// Triangular humps of a given height on a floor of 0.
void add_hump(std::vector<uint16_t>& v, int top_index, int height, int half_width) {
  for (int i = -half_width; i <= half_width; i++) {
    const int idx = top_index + i;
    if (idx < 0 || idx >= static_cast<int>(v.size())) continue;
    // The height falls in equal steps and would reach 0 one sample beyond half_width: a hump of
    // 800 with a half width of 20 has 762 beside its top and 39 at its edge.
    const int value = height - std::abs(i) * height / (half_width + 1);
    // The larger value is kept, so overlapping humps do not cut into each other and adding one
    // cannot lower what is already there.
    v[idx] = static_cast<uint16_t>(std::max<int>(v[idx], value));
  }
}

TEST_F(FiltersUnit, FindPeaks) {
  struct Case {
    const char* name;
    int variable;
    size_t length;
    std::vector<std::pair<int, int>> humps;  // top index, height
    bool open_end;                           // the last hump declines slowly to the end
    UINT16 range;
    BYTE count;
    std::vector<UINT16> locations;  // the first entries of the table
  };
  // Locations are one-based, top index plus 1, which frees 0 to mark the end of the table. An open
  // hump counts in fixed mode when its top is at most 14 samples before the last one: 599 - 585 =
  // 14 counts and 599 - 584 = 15 does not. Its location is still written when it is not counted,
  // so the count, not the first 0, says how many peaks are valid.
  const Case cases[] = {
      {"three humps, fixed",
       0,
       1500,
       {{100, 800}, {400, 600}, {700, 900}},
       false,
       160,
       3,
       {101, 401, 701, 0}},
      {"three humps, variable",
       1,
       1500,
       {{100, 800}, {400, 600}, {700, 900}},
       false,
       160,
       3,
       {101, 401, 701, 0}},
      {"a hump below the range is no peak",
       0,
       600,
       {{100, 800}, {300, 100}, {500, 800}},
       false,
       160,
       2,
       {101, 501, 0}},
      {"open hump with its top in the last 15 counts, fixed",
       0,
       1500,
       {{100, 800}, {1490, 800}},
       true,
       160,
       2,
       {101, 1491}},
      {"open hump in the variable mode never counts",
       1,
       1500,
       {{100, 800}, {1490, 800}},
       true,
       160,
       1,
       {101, 1491}},
      {"open hump whose top lies earlier does not count",
       0,
       1500,
       {{100, 800}, {1460, 800}},
       true,
       160,
       1,
       {101, 1461}},
      {"open hump at the threshold, 14 from the end",
       0,
       600,
       {{100, 800}, {585, 800}},
       true,
       160,
       2,
       {101, 586}},
      {"open hump 15 from the end does not count",
       0,
       600,
       {{100, 800}, {584, 800}},
       true,
       160,
       1,
       {101, 585}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    std::vector<uint16_t> samples(c.length, 0);
    for (const auto& [top, height] : c.humps) add_hump(samples, top, height, 20);
    if (c.open_end) {
      // Falls 5 a sample: never to 7, never the range below its top.
      const auto [top, height] = c.humps.back();
      // Overwrites the falling side of the hump just added. A top of 800 at sample 1490 is still
      // at 755 in sample 1499, so the record ends while the hump is high.
      for (size_t i = top; i < c.length; i++) samples[i] = static_cast<uint16_t>(height - 5 * (i - top));
    }
    ft::load_record(samples);
    Filter.bits.VariablePeakThreshold = c.variable;
    UINT16 locations[MAX_RECORDED_PEAKS];
    const BYTE count = FindPeaks(LargeHeartBuffer, c.range, locations);
    EXPECT_EQ(count, c.count);
    for (size_t i = 0; i < c.locations.size(); i++) EXPECT_EQ(locations[i], c.locations[i]) << "entry " << i;
    for (size_t i = 0; i < c.locations.size() && c.locations[i] != 0; i++) {
      // The recorded value belongs to the sample at location - 1, since locations start at 1. The
      // loop stops at the first 0 because no sample belongs to that entry.
      EXPECT_EQ(PeakValues[i], samples[c.locations[i] - 1]) << "top of peak " << i;
    }
  }
}

// More than 25 peaks and a 26th+ hump still open at the end: the open peak's
// location comes from the state, not from beyond the 25-entry table.
TEST_F(FiltersUnit, FindPeaksMoreThanTwentyFive) {
  // Thirty humps 48 samples apart, the last top at 20 + 48 * 29 = 1412, are followed by a ramp
  // that still rises at the end of the record. Each hump has its own height, so an entry
  // overwritten by a later peak would be noticed.
  std::vector<uint16_t> samples(1500, 0);
  for (int k = 0; k < 30; k++) add_hump(samples, 20 + 48 * k, 600 + k, 10);
  for (int i = 1480; i < 1500; i++) samples[i] = static_cast<uint16_t>(100 + (i - 1480) * 20);
  ft::load_record(samples);
  Filter.bits.VariablePeakThreshold = 0;
  UINT16 locations[MAX_RECORDED_PEAKS];
  const BYTE count = FindPeaks(LargeHeartBuffer, 120, locations);
  // The count goes on past the table: 30 closed humps and the open one make 31, while the table
  // keeps the first 25. Code that walks the table by this count has to stop at its size.
  EXPECT_EQ(count, 31);
  for (int k = 0; k < MAX_RECORDED_PEAKS; k++) {
    EXPECT_EQ(locations[k], 21 + 48 * k) << "entry " << k;
    EXPECT_EQ(PeakValues[k], 600 + k) << "entry " << k;
  }
}

// A result word holds the rate in its low ten bits and the quality index above them: 0x400, 0x800
// and 0xC00 stand for 1, 2 and 3. The limits are inclusive at the top: a rate of 1023 passes a
// max_bpm of 1023.
struct BpmCase {
  const char* name;
  BYTE period[3];
  UINT16 min_bpm, max_bpm;
  UINT16 interval;
  UINT16 quality;
  UINT16 word;
  bool bad;
};

TEST_F(FiltersUnit, IntervalToBPM) {
  // The rate is 60 / (interval * period), so 75 samples of 0.01 s give 80. It is capped at 1023
  // before the range is checked, which is why one sample at 100 Hz, a rate of 6000, passes when
  // the range reaches 1023. Outside the range the quality argument is replaced by 0xC00 and
  // BadMeasurement is set, but the rate stays readable in the low bits.
  const BpmCase cases[] = {
      {"75 samples at 100 Hz", {215, 35, 60}, 3, 290, 75, 0, 80, false},
      {"100 samples", {215, 35, 60}, 3, 290, 100, 0, 60, false},
      {"50 samples", {215, 35, 60}, 3, 290, 50, 0, 120, false},
      {"quality added inside the range", {215, 35, 60}, 3, 290, 100, 0x800, 0x800 | 60, false},
      {"1 sample caps at 1023, beyond the range", {215, 35, 60}, 3, 290, 1, 0, 0x0C00 | 1023, true},
      {"1 sample with a range up to 1023", {215, 35, 60}, 3, 1023, 1, 0x400, 0x400 | 1023, false},
      {"above the range: QI 3, quality not added", {215, 35, 60}, 3, 290, 20, 0x400, 0x0C00 | 300, true},
      {"below the range", {215, 35, 60}, 10, 290, 1000, 0, 0x0C00 | 6, true},
      {"zero interval: infinite rate saturates", {215, 35, 60}, 3, 1022, 0, 0, 0x0C00 | 1023, true},
      {"exponent 0 period: rate beyond every integer saturates",
       {0, 0, 0},
       3,
       1022,
       1,
       0,
       0x0C00 | 1023,
       true},
      // A rate of 65616 for interval 1: a 16-bit store would wrap to 80.
      {"rate of 65616 does not wrap to 80", {181, 111, 58}, 3, 290, 1, 0, 0x0C00 | 1023, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    HeartSampling.Fields.Period = hlp_convert24bitToFloat(c.period);
    HeartSampling.Fields.MinBPM = c.min_bpm;
    HeartSampling.Fields.MaxBPM = c.max_bpm;
    UINT16 word = 0;
    IntervalToBPM(c.interval, &word, c.quality);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(Filter.bits.BadMeasurement, c.bad ? 1 : 0);
  }
}

// The wrap case above relies on that period truly giving 65616 per minute.
TEST_F(FiltersUnit, WrapCasePeriodIsWhatItClaims) {
  // 65616 - 65536 = 80, a believable rate within 3 to 290. A wrapped store would therefore pass
  // the range check unnoticed, which makes this period a sharp test of the cap.
  const BYTE period[3] = {181, 111, 58};
  const float p = hlp_convert24bitToFloat(period);
  const float rate = 60.0f * (1.0f / (1.0f * p));
  EXPECT_GE(rate, 65616.0f);
  EXPECT_LT(rate, 65617.0f);
}

// The classification step writes thresholdmethod.info into the working directory. work_ is built
// before SetUp and destroyed after the test body, so each test has a folder of its own, while the
// rows of one test share it.
class ClassificationTest : public FiltersUnit {
 protected:
  ft::ScopedWorkDir work_;
};

// Peak values and locations as the peak step would leave them.
void set_peaks(const std::vector<UINT16>& locations, const std::vector<UINT16>& values, UINT16 out[25]) {
  // All 25 location entries are cleared first because 0 ends the list. Both vectors need the same
  // length, at most 25. PeakValues is filled only as far as the peaks go, so its other entries
  // keep what the last reset or test step left there.
  for (int i = 0; i < 25; i++) out[i] = 0;
  for (size_t i = 0; i < locations.size(); i++) {
    out[i] = locations[i];
    PeakValues[i] = values[i];
  }
}

TEST_F(ClassificationTest, LevelBasedThrowout) {
  struct Case {
    const char* name;
    std::vector<UINT16> locations, values;
    UINT16 high_threshold, low_threshold;
    UINT32 high, low, middle;
    UINT16 qi, interval;
    BYTE high_count;
  };
  // Bit k of a bucket stands for peak k. The limits match 0.66 * 900 = 594 and 1.5 * 100 = 150.
  // For 500 and 400 they would cross (330 and 600), and both become 400, the lowest peak, which
  // then still counts as high. The interval is the average over the high peaks: in the second row
  // 101, 201 and 501 give 400 / 2 = 200, skipping the low peak between them.
  const Case cases[] = {
      {"heights 900, 880, 300, 100",
       {101, 201, 301, 401},
       {900, 880, 300, 100},
       594,
       150,
       0b0011,
       0b1000,
       0b0100,
       0x800,
       100,
       2},
      {"no middle peaks: QI 1",
       {101, 201, 301, 501},
       {900, 880, 100, 890},
       594,
       150,
       0b1011,
       0b0100,
       0,
       0x400,
       200,
       3},
      {"only one high peak", {101, 201, 301}, {900, 300, 100}, 594, 150, 0b001, 0b100, 0b010, 0xC00, 0, 1},
      {"thresholds cross: every peak high",
       {101, 201, 301},
       {500, 450, 400},
       400,
       400,
       0b111,
       0,
       0,
       0x400,
       100,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    UINT16 locations[25];
    set_peaks(c.locations, c.values, locations);
    // The method reads the extremes from tm2 and does not search for them, so they are set before
    // the call.
    tm2.MaxPeak = *std::max_element(c.values.begin(), c.values.end());
    tm2.MinPeak = *std::min_element(c.values.begin(), c.values.end());
    BYTE peaks = static_cast<BYTE>(c.locations.size());
    // The peak count is passed by address because the method replaces it with the number of high
    // peaks, which is checked below.
    const UINT16 interval = BPM_Method_LevelBasedThrowout(locations, &peaks);
    EXPECT_EQ(tm2.HighPeakThreshold, c.high_threshold);
    EXPECT_EQ(tm2.LowPeakThreshold, c.low_threshold);
    EXPECT_EQ(tm2.HighBucket, c.high);
    EXPECT_EQ(tm2.LowBucket, c.low);
    EXPECT_EQ(tm2.MiddleBucket, c.middle);
    EXPECT_EQ(tm2.QI, c.qi);
    EXPECT_EQ(interval, c.interval);
    EXPECT_EQ(peaks, c.high_count);
  }
}

TEST_F(ClassificationTest, Statistical) {
  struct Case {
    const char* name;
    UINT16 median;
    UINT16 max_peak;
    UINT32 sum;
    BYTE peaks;
    UINT16 qi, interval;
  };
  // Locations 101, 201, 301, 401: average interval 100.
  const Case cases[] = {
      {"median above 100 rejects", 101, 500, 20000, 4, 0xC00, 0},
      {"sum inside, median above 30", 31, 500, 20000, 4, 0x800, 100},
      {"sum inside, median 30", 30, 500, 20000, 4, 0x400, 100},
      {"sum inside, median 10", 10, 500, 20000, 4, 0x000, 100},
      {"sum below 7 x max x peaks", 10, 500, 13999, 4, 0xC00, 100},
      {"sum at the low bound", 10, 500, 14000, 4, 0x000, 100},
      {"sum at the high bound", 10, 500, 30000, 4, 0x000, 100},
      {"sum above 15 x max x peaks", 10, 500, 30001, 4, 0xC00, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    UINT16 locations[25];
    set_peaks({101, 201, 301, 401}, {500, 500, 500, 500}, locations);
    tm2.Median = c.median;
    tm2.MaxPeak = c.max_peak;
    tm2.Tegur = c.sum;
    EXPECT_EQ(BPM_Method_Statistical(locations, c.peaks), c.interval);
    EXPECT_EQ(tm2.QI, c.qi);
  }
}

TEST_F(ClassificationTest, TemplateMatching) {
  struct Case {
    const char* name;
    std::vector<int> beat_tops;  // samples of value `height` on a floor of 100
    int height;
    std::vector<UINT16> locations;
    UINT16 interval, qi, best_score;
    int confidence;
  };
  const Case cases[] = {
      // I = 120, p = 61: five beats, d = 51, each worth 2 x 51.
      {"strong beats at one interval", {61, 181, 301, 421, 541}, 1000, {61, 181}, 120, 0x000, 510, 3},
      // A beat of 400 is a beat (400 / 100 >= 3) but earns floor(14 x 400 / 7000) = 0.
      {"beats too low to earn points", {61, 181, 301, 421, 541}, 400, {61, 181}, 120, 0x800, 0, 1},
      // I = 150, p = 100: four beats, d = 64; only the last is there: 64.
      {"one beat of four at the end", {550}, 600, {100, 250}, 150, 0x400, 64, 2},
      // Candidate 1 (I = 240) has two beats, d = 128, each worth 256, of which the
      // low 8 bits (0) count; candidate 0 wins and agrees with itself.
      {"rewards keep only their low 8 bits",
       {61, 181, 301, 421, 541},
       1000,
       {61, 181, 421},
       120,
       0x000,
       510,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    std::vector<uint16_t> samples(600, 100);
    for (int top : c.beat_tops) samples[top] = static_cast<uint16_t>(c.height);
    ft::load_record(samples);
    UINT16 locations[25];
    set_peaks(c.locations, std::vector<UINT16>(c.locations.size(), 500), locations);
    const BYTE peaks = static_cast<BYTE>(c.locations.size());
    // The method takes its candidates from Peak[n].Interval, so these are filled in first. Writing
    // the condition as n + 1 < peaks yields one interval fewer than there are peaks.
    for (int n = 0; n + 1 < peaks; n++)
      Peak[n].Interval = static_cast<UINT16>(locations[n + 1] - locations[n]);
    EXPECT_EQ(BPM_Method_TemplateMatching(LargeHeartBuffer, locations, peaks), c.interval);
    EXPECT_EQ(tm2.QI, c.qi);
    EXPECT_EQ(Peak[0].IntervalQuality, c.best_score);
    EXPECT_EQ(Filter.bits.ConfidenceLevel, c.confidence);
    if (peaks == 3) {
      EXPECT_EQ(Peak[1].IntervalQuality, 0);
    }
  }
}

std::vector<uint8_t> threshold_file() {
  // The relative name resolves in the fixture's temporary folder, so this has to be called while
  // the fixture is alive.
  return ft::read_file("thresholdmethod.info");
}

TEST_F(ClassificationTest, GetBPMPaths) {
  struct Case {
    const char* name;
    std::vector<UINT16> locations, values;
    int method;
    UINT16 word;
    int use_template_match;
    bool bad;
  };
  // Rate set A at 100 Hz: period 0.01 s, rates 4 to 350, one peak reports 1.
  const Case cases[] = {
      {"no peak", {}, {}, 2, 0x0C00, 0, true},
      {"one peak reports OnePerMinute", {500}, {700}, 2, 0x0C00 | 1, 0, true},
      {"three even peaks: average interval", {101, 201, 301}, {700, 700, 700}, 2, 60, 0, false},
      {"two peaks with a short tail", {1301, 1401}, {700, 700}, 2, 60, 0, false},
      {"two peaks with a long tail classify", {101, 201}, {700, 700}, 2, 60 | 0x400, 1, false},
      {"uneven intervals classify, level-based",
       {101, 201, 301, 351},
       {900, 880, 300, 100},
       2,
       60 | 0x800,
       1,
       false},
      {"level-based with a single high peak",
       {101, 201, 301, 351},
       {900, 100, 120, 300},
       2,
       0x0C02,
       1,
       false},
      {"uneven intervals, statistical with a high median",
       {101, 201, 301, 351},
       {900, 880, 300, 100},
       3,
       0x0C00,
       1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    ft::set_constants(ft::rate_set_a_block(100));
    ft::load_record(constant_record(1500, 200));
    CalcHeart_BufferMedian = 200;
    // This is the true sum of the record, 1500 * 200, and it needs more than 16 bits, so a
    // shortened copy in tm2.Tegur or in the file would be caught.
    Tegrun = 300000;
    Filter.bits.BeatClassifyingMethod = static_cast<UINT16>(c.method);
    UINT16 locations[25];
    set_peaks(c.locations, c.values, locations);
    BYTE peaks = static_cast<BYTE>(c.locations.size());
    // The word starts with all bits set, so a path that returns without storing a result cannot
    // pass for a rate of 0.
    UINT16 word = 0xFFFF, work = 0;
    GetBPM(LargeHeartBuffer, locations, &word, &work, &peaks);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(Filter.bits.UseTemplateMatch, c.use_template_match);
    EXPECT_EQ(Filter.bits.BadMeasurement, c.bad ? 1 : 0);
    EXPECT_EQ(tm2.Median, 200);
    EXPECT_EQ(tm2.Tegur, 300000u);
    if (!c.values.empty()) {
      EXPECT_EQ(tm2.MaxPeak, *std::max_element(c.values.begin(), c.values.end()));
      EXPECT_EQ(tm2.MinPeak, *std::min_element(c.values.begin(), c.values.end()));
    }
    // The file holds tm2 as it stands at the end, little-endian.
    const auto info = threshold_file();
    // Six 16-bit and four 32-bit values make 12 + 16 = 28 bytes without padding. The assertion
    // stops the test here because the readers below index by fixed offsets.
    ASSERT_EQ(info.size(), 28u);
    auto u16 = [&](int o) { return static_cast<UINT16>(info[o] | (info[o + 1] << 8)); };
    // The low half comes first, so the 32-bit value is put together from two 16-bit reads.
    auto u32 = [&](int o) { return static_cast<UINT32>(u16(o) | (static_cast<UINT32>(u16(o + 2)) << 16)); };
    EXPECT_EQ(u16(0), tm2.QI);
    EXPECT_EQ(u16(2), tm2.MaxPeak);
    EXPECT_EQ(u16(4), tm2.MinPeak);
    EXPECT_EQ(u16(6), tm2.HighPeakThreshold);
    EXPECT_EQ(u16(8), tm2.LowPeakThreshold);
    EXPECT_EQ(u16(10), tm2.Median);
    EXPECT_EQ(u32(12), tm2.HighBucket);
    EXPECT_EQ(u32(16), tm2.LowBucket);
    EXPECT_EQ(u32(20), tm2.MiddleBucket);
    EXPECT_EQ(u32(24), tm2.Tegur);
  }
}

// Masks without the peak step hand the heart-rate step no peaks; a mask
// without the heart-rate step leaves the word 0.
TEST_F(ClassificationTest, ChainMasksWithoutPeakStep) {
  struct Case {
    const char* name;
    BYTE mask;
    UINT16 word;
    bool info_written;
  };
  // The heart-rate step is bit 0x40, the one bit that 0x5F has and 0x3F lacks. Without the peak
  // step the result must be quality 3 with rate 0, the same word as for a record in which no peak
  // was found.
  const Case cases[] = {
      {"heart rate alone sees no peaks", STAGE_HEARTRATE, 0x0C00, true},
      {"every filter and heart rate, no peak step", 0x5F, 0x0C00, true},
      {"no heart-rate step", 0x3F, 0, false},
      {"nothing", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::reset_globals();
    // The rows share one folder, so a file written by an earlier row would make the rows that
    // expect none fail. The result is ignored because on the first pass there may be nothing to
    // delete.
    std::remove("thresholdmethod.info");
    ft::set_constants(ft::rate_set_a_block(150));
    ft::load_record(random_record(1500, 3));
    // Leftovers that a stale read would pick up.
    for (int i = 0; i < 25; i++) PeakValues[i] = 900;
    Filter.bits.DerivativeOrder = 2;
    Filter.bits.BeatClassifyingMethod = 2;
    const UINT16 word = CalculateHeartRate(LargeHeartBuffer, c.mask, "rec");
    EXPECT_EQ(word, c.word);
    // The shared peak count has to be 0 in every row, including those whose filters ran on random
    // samples, since no mask here contains the peak step.
    EXPECT_EQ(GloballyAccessiblePeaks, 0);
    EXPECT_EQ(ft::file_exists("thresholdmethod.info"), c.info_written);
  }
}

}  // namespace
