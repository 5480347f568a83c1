// The filter chain over the packed 10-bit sample buffer, peak detection, beat
// classification and the heart-rate decision. Every stage walks the buffer in
// 5-byte groups of four samples and rewrites it in place; integer widths,
// truncations and single-precision steps follow the order written here, which
// is why the program is built without floating-point contraction.
#include "QV_Filters.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "QV_Standard.h"
#include "c_helpers.h"

// Addresses in the traces carry no meaning; "%016x" takes their low 32 bits.
static unsigned AddressTrace(const void* address) {
  return (unsigned)((uintptr_t)address & 0xFFFFFFFFu);
}

static int GroupCount(void) {
  return CalcHeart_BufferLength / GROUP_BYTES;
}

static meas_struct_4_5* GroupAt(BYTE* BufferPtr, int k) {
  return (meas_struct_4_5*)(BufferPtr + k * GROUP_BYTES);
}

static const meas_struct_4_5* ConstGroupAt(const BYTE* BufferPtr, int k) {
  return (const meas_struct_4_5*)(BufferPtr + k * GROUP_BYTES);
}

static UINT16 SampleAt(const BYTE* BufferPtr, int index) {
  UINT16 samples[GROUP_SAMPLES];
  GroupGetSamples(ConstGroupAt(BufferPtr, index / GROUP_SAMPLES), samples);
  return samples[index % GROUP_SAMPLES];
}

static UINT16 Clamp10(INT32 value) {
  if (value > 1023) return 1023;
  if (value < 0) return 0;
  return (UINT16)value;
}

/* ---- walking the samples ---- */

// What a stage does to one sample: the sample in, its replacement out, with
// the stage's running values in `state`. Samples come in buffer order.
typedef UINT16 (*SampleRewrite)(UINT16 sample, void* state);
// The same for a stage that only looks at the samples.
typedef void (*SampleRead)(UINT16 sample, void* state);

// Every sample through `rewrite`, in order: each group unpacked, its four
// samples rewritten, and packed back in place.
static void RewriteSamples(BYTE* BufferPtr, SampleRewrite rewrite, void* state) {
  for (int k = 0; k < GroupCount(); k++) {
    meas_struct_4_5* group = GroupAt(BufferPtr, k);
    UINT16 s[GROUP_SAMPLES];
    GroupGetSamples(group, s);
    for (int i = 0; i < GROUP_SAMPLES; i++) s[i] = rewrite(s[i], state);
    GroupSetSamples(group, s);
  }
}

static void ReadSamples(const BYTE* BufferPtr, SampleRead read, void* state) {
  for (int k = 0; k < GroupCount(); k++) {
    UINT16 s[GROUP_SAMPLES];
    GroupGetSamples(ConstGroupAt(BufferPtr, k), s);
    for (int i = 0; i < GROUP_SAMPLES; i++) read(s[i], state);
  }
}

/* ---- buffer statistics ---- */

typedef struct {
  UINT16 lo;
  UINT16 hi;
  UINT32 sum;
} MinMaxState;

static void MinMaxSample(UINT16 sample, void* state) {
  MinMaxState* m = (MinMaxState*)state;
  m->sum += sample;
  if (sample > m->hi) m->hi = sample;
  if (sample < m->lo) m->lo = sample;
}

void MinMax(const BYTE* BufferPtr, UINT16* min, UINT16* max) {
  MinMaxState m = {1023, 0, 0};
  ReadSamples(BufferPtr, MinMaxSample, &m);
  *min = m.lo;
  *max = m.hi;
  Tegrun = m.sum;
}

typedef struct {
  UINT16* bucket;
  const UINT16* threshold;
} SortState;

static void SortSample(UINT16 sample, void* state) {
  SortState* st = (SortState*)state;
  int b = 0;
  while (b < 7 && !(sample < st->threshold[b])) b++;
  st->bucket[b]++;
}

void SortBuffer(const BYTE* BufferPtr, UINT16 bucket[8], const UINT16 threshold[7]) {
  for (int b = 0; b < 8; b++) bucket[b] = 0;
  SortState st = {bucket, threshold};
  ReadSamples(BufferPtr, SortSample, &st);
}

// Narrows [lo, hi] to the histogram bucket where the counts from both ends
// meet until the range is at most 7; an even split goes to the lower side.
void Median(const BYTE* BufferPtr, UINT16* median) {
  UINT16 lo;
  UINT16 hi;
  MinMax(BufferPtr, &lo, &hi);
  UINT16 range = (UINT16)(hi - lo);
  UINT16 passes = 0;
  for (;;) {
    UINT16 threshold[7];
    UINT16 bucket[8];
    for (int i = 0; i < 7; i++) threshold[i] = (UINT16)(lo + ((i + 1) * range) / 8);
    SortBuffer(BufferPtr, bucket, threshold);
    int a = 0;
    int b = 7;
    INT16 balance = (INT16)(bucket[0] - bucket[7]);
    while (a != b) {
      if (balance < 0) {
        a++;
        balance = (INT16)(balance + bucket[a]);
      } else {
        b--;
        balance = (INT16)(balance - bucket[b]);
      }
    }
    if (b > 0) lo = threshold[b - 1];
    if (b < 7) hi = threshold[b];
    range = (UINT16)(hi - lo);
    if (range <= 7) break;
    // At most 22 histograms, even when the range keeps above 7.
    if (passes++ > 20) break;
  }
  *median = (UINT16)(lo + range / 2);
}

/* ---- filter stages ---- */

typedef struct {
  const INT8* a;
  UINT16 median;
  UINT16 scale;
  // d[j] holds the input n-j as its difference from the median; before the
  // first sample the history repeats d[0].
  SBYTE2 d[9];
  int first;
} LowPassState;

static UINT16 LowPassSample(UINT16 x, void* state) {
  LowPassState* st = (LowPassState*)state;
  const INT8* a = st->a;
  SBYTE2* d = st->d;
  const INT16 current = (INT16)(x - st->median);
  if (st->first) {
    for (int j = 1; j <= 8; j++) d[j].Value = current;
    st->first = 0;
  }
  d[0].Value = current;
  const INT32 acc = a[0] * d[0].Value + a[1] * d[1].Value + a[2] * d[2].Value + a[3] * d[3].Value +
                    a[4] * d[4].Value + a[3] * d[5].Value + a[2] * d[6].Value + a[1] * d[7].Value +
                    a[0] * d[8].Value;
  for (int j = 8; j >= 1; j--) d[j] = d[j - 1];
  return Clamp10(acc / (INT32)st->scale + st->median);
}

void LowPassFilter(BYTE* BufferPtr, UINT16 median, UINT16* MaxAmplitude) {
  // Single precision, quotient first: the scale of a given postscale and
  // amplitude must not move by a rounding step.
  const float quotient = (float)HeartSampling.Fields.LPFPostscale / 450.0f;
  const float product = quotient * (float)*MaxAmplitude;
  UINT16 scale = (UINT16)product;
  if (scale == 0) scale = 1;
  *MaxAmplitude = scale;

  const INT8* a = HeartSampling.Fields.LPFConstants;
  if (LogLevel > 3) {
    printf("In LowPassFilter: Median is %d and Scaling Value is %d\n", median, scale);
    printf("LPF is:  PS:%d, ", HeartSampling.Fields.LPFPostscale);
    for (int i = 0; i < 5; i++) printf("a[%d]:%4d, ", i, a[i]);
    printf("\n");
  }

  LowPassState st;
  st.a = a;
  st.median = median;
  st.scale = scale;
  st.first = 1;
  RewriteSamples(BufferPtr, LowPassSample, &st);
}

// Output on a baseline of 500. The feedback runs on the unclamped outputs;
// only the written value is clamped. An unstable filter can drive y beyond
// 16 bits or to a non-finite value: it is clamped to the 16-bit range before
// the thresholds (so it saturates instead of wrapping) and a NaN reads as the
// baseline.
typedef struct {
  INT32 B0, B1;
  float A0, A1, A2;
  BYTE2 x1, x2, x3;
  float y1, y2, y3;
  int first;
} HighPassState;

static UINT16 HighPassSample(UINT16 x, void* state) {
  HighPassState* st = (HighPassState*)state;
  if (st->first) {
    st->x1.Value = st->x2.Value = st->x3.Value = x;
    st->first = 0;
  }
  // The feed-forward sum is taken modulo 2^16 and read as signed.
  const INT32 sum = st->B0 * x - st->B1 * st->x1.Value + st->B1 * st->x2.Value - st->B0 * st->x3.Value;
  const UINT16 wrapped = (UINT16)((UINT32)sum & 0xFFFFu);
  const INT16 r = (INT16)(wrapped >= 0x8000u ? (INT32)wrapped - 0x10000 : (INT32)wrapped);
  float y = (float)r;
  y = y - st->A0 * st->y1;
  y = y - st->A1 * st->y2;
  y = y - st->A2 * st->y3;

  UINT16 out;
  if (isnan(y)) {
    out = 500;
  } else {
    float c = y;
    if (c > 32767.0f) c = 32767.0f;
    if (c < -32768.0f) c = -32768.0f;
    const INT32 t = (INT32)c;
    if (t > 523) {
      out = 1023;
    } else if (t < -500) {
      out = 0;
    } else {
      out = (UINT16)(t + 500);
    }
  }
  st->x3 = st->x2;
  st->x2 = st->x1;
  st->x1.Value = x;
  st->y3 = st->y2;
  st->y2 = st->y1;
  st->y1 = y;
  return out;
}

void HighPassFilter(BYTE* BufferPtr, UINT16 median, UINT16* MaxAmplitude) {
  (void)median;
  (void)MaxAmplitude;
  HighPassState st;
  st.B0 = HeartSampling.Fields.HPFConstantsB[0];
  st.B1 = HeartSampling.Fields.HPFConstantsB[1];
  st.A0 = HeartSampling.Fields.HPFConstantsA[0];
  st.A1 = HeartSampling.Fields.HPFConstantsA[1];
  st.A2 = HeartSampling.Fields.HPFConstantsA[2];
  st.y1 = st.y2 = st.y3 = 0.0f;
  st.first = 1;
  RewriteSamples(BufferPtr, HighPassSample, &st);
}

typedef struct {
  BYTE2 previous;
  UINT16 largest;
  int first;
} Derivative2State;

static UINT16 Derivative2Sample(UINT16 x, void* state) {
  Derivative2State* st = (Derivative2State*)state;
  if (st->first) {
    st->previous.Value = x;
    st->first = 0;
  }
  const UINT16 out = (UINT16)(abs((INT32)x - (INT32)st->previous.Value) / 8);
  if (out > st->largest) st->largest = out;
  st->previous.Value = x;
  return out;
}

UINT16 Derivative2point(BYTE* BufferPtr) {
  Derivative2State st;
  st.largest = 0;
  st.first = 1;
  RewriteSamples(BufferPtr, Derivative2Sample, &st);
  // Never 0, so the square-and-scale after it has a divisor.
  return st.largest == 0 ? 1 : st.largest;
}

typedef struct {
  BYTE2 h[4];  // h[j] is input n-1-j
  UINT16 largest;
  int first;
} Derivative5State;

static UINT16 Derivative5Sample(UINT16 x, void* state) {
  Derivative5State* st = (Derivative5State*)state;
  BYTE2* h = st->h;
  if (st->first) {
    for (int j = 0; j < 4; j++) h[j].Value = x;
    st->first = 0;
  }
  const INT32 q = ((INT32)x + h[0].Value - h[2].Value - h[3].Value) / 8;
  const UINT16 out = (UINT16)abs(q);
  if (out > st->largest) st->largest = out;
  h[3] = h[2];
  h[2] = h[1];
  h[1] = h[0];
  h[0].Value = x;
  return out;
}

UINT16 Derivative5point(BYTE* BufferPtr) {
  Derivative5State st;
  st.largest = 0;
  st.first = 1;
  RewriteSamples(BufferPtr, Derivative5Sample, &st);
  return st.largest == 0 ? 1 : st.largest;
}

// Scales the largest expected sample to 1023 and squares into 10 bits. A zero
// maximum (possible only when the derivative did not run) counts as 1, and a
// sample above the maximum saturates at 1023 rather than wrapping.
static UINT16 SquareScaleSample(UINT16 x, void* state) {
  const float factor = *(const float*)state;
  const float scaled = (float)x * factor;
  if (scaled >= 1024.0f) return 1023;
  const UINT32 v = (UINT32)scaled;
  const UINT32 squared = (v * v) / 1024;
  return (UINT16)(squared > 1023 ? 1023 : squared);
}

void SquareScale(BYTE* BufferPtr, UINT16 maxval) {
  if (maxval == 0) maxval = 1;
  float factor = 1023.0f / (float)maxval;
  RewriteSamples(BufferPtr, SquareScaleSample, &factor);
}

// Nine inputs averaged. The first group stands in as its own predecessor,
// and the last group's inputs are replaced by the last sample of the group
// before it, so its own samples reach no output.
// It walks the groups itself: both rules look at a whole group at once,
// which the one-sample walk does not show.
void MovingAverage(BYTE* BufferPtr) {
  const int groups = GroupCount();
  BYTE2 h[8];  // h[j] is input n-8+j
  BYTE2 previousLast;
  previousLast.Value = 0;
  for (int k = 0; k < groups; k++) {
    meas_struct_4_5* group = GroupAt(BufferPtr, k);
    UINT16 s[GROUP_SAMPLES];
    GroupGetSamples(group, s);
    if (k == 0) {
      for (int j = 0; j < 4; j++) h[j].Value = s[0];
      for (int j = 0; j < 4; j++) h[4 + j].Value = s[j];
    }
    const UINT16 ownLast = s[GROUP_SAMPLES - 1];
    if (k == groups - 1 && k > 0) {
      for (int i = 0; i < GROUP_SAMPLES; i++) s[i] = previousLast.Value;
    }
    for (int i = 0; i < GROUP_SAMPLES; i++) {
      const UINT16 x = s[i];
      UINT16 sum = x;
      for (int j = 0; j < 8; j++) sum = (UINT16)(sum + h[j].Value);
      s[i] = (UINT16)(sum / 9);
      for (int j = 0; j < 7; j++) h[j] = h[j + 1];
      h[7].Value = x;
    }
    previousLast.Value = ownLast;
    GroupSetSamples(group, s);
  }
}

static UINT16 AbsSubtractMedianSample(UINT16 x, void* state) {
  const UINT16 median = *(const UINT16*)state;
  return (UINT16)abs((INT32)x - (INT32)median);
}

void AbsSubtractMedian(BYTE* BufferPtr, UINT16 median) {
  RewriteSamples(BufferPtr, AbsSubtractMedianSample, &median);
}

/* ---- peaks ---- */

// A peak begins when the rising signal stands the range above the running
// bottom and ends when the falling signal reaches 7 or less (or, with the
// variable threshold, falls the range below the top). The location recorded
// is the first sample that reaches the peak's highest value, plus 1.
typedef struct {
  int variable;
  INT32 R;
  BYTE P;
  UINT16* locations;
  UINT16 last;
  INT32 bottom;
  INT32 top;
  // The open peak's location, kept here as well as in the table: the table
  // holds only 25 entries, and more peaks than that may have been counted.
  UINT16 openLocation;
  int index;
} PeakSearch;

static void FindPeaksSample(UINT16 v, void* state) {
  PeakSearch* ps = (PeakSearch*)state;
  if (v < ps->last) {
    Filter.bits.Rising = 0;
  } else if (v > ps->last) {
    Filter.bits.Rising = 1;
  }
  int record = 0;
  if (Filter.bits.Searching) {
    if (Filter.bits.Rising) {
      if ((INT32)v - ps->bottom >= ps->R) {
        Filter.bits.Searching = 0;
        ps->top = v;
        record = 1;
      }
    } else if ((INT32)v < ps->bottom) {
      ps->bottom = v;
    }
  } else {
    if (Filter.bits.Rising) {
      if ((INT32)v > ps->top) {
        ps->top = v;
        record = 1;
      }
    } else if (v <= 7 || (ps->variable && ps->top - (INT32)v >= ps->R)) {
      Filter.bits.Searching = 1;
      if (ps->P != 255) ps->P++;
      ps->top = 0;
      ps->bottom = ps->variable ? (INT32)v : 8;
    }
  }
  if (record) {
    ps->openLocation = (UINT16)(ps->index + 1);
    if (ps->P <= 24) {
      ps->locations[ps->P] = ps->openLocation;
      PeakValues[ps->P] = v;
    }
  }
  ps->last = v;
  ps->index++;
}

BYTE FindPeaks(const BYTE* BufferPtr, UINT16 range, UINT16 locations[MAX_RECORDED_PEAKS]) {
  PeakSearch ps;
  ps.variable = Filter.bits.VariablePeakThreshold;
  ps.R = range;
  Filter.bits.Rising = 0;
  Filter.bits.Searching = 1;
  ps.P = 0;
  for (int i = 0; i < MAX_RECORDED_PEAKS; i++) {
    locations[i] = 0;
    PeakValues[i] = 0;
  }
  ps.locations = locations;

  UINT16 head[GROUP_SAMPLES];
  GroupGetSamples(ConstGroupAt(BufferPtr, 0), head);
  ps.last = head[0];
  if (head[1] > head[0]) Filter.bits.Rising = 1;
  ps.bottom = ps.variable ? (head[0] > range ? head[0] - ps.R : head[0]) : 8;
  ps.top = 0;
  ps.openLocation = 0;
  ps.index = 0;
  ReadSamples(BufferPtr, FindPeaksSample, &ps);
  // A hump still open at the end counts, in the fixed mode, when its top lies
  // among the last 15 samples.
  if (!ps.variable && !Filter.bits.Searching && ps.openLocation >= CalcHeart_SampleCount - 14) {
    if (ps.P != 255) ps.P++;
  }
  return ps.P;
}

/* ---- heart rate ---- */

static void WriteThresholdMethodInfo(void) {
  BYTE bytes[TM_FILE_BYTES];
  const UINT16 words[6] = {tm2.QI,    tm2.MaxPeak, tm2.MinPeak, tm2.HighPeakThreshold, tm2.LowPeakThreshold,
                           tm2.Median};
  const UINT32 longs[4] = {tm2.HighBucket, tm2.LowBucket, tm2.MiddleBucket, tm2.Tegur};
  for (int i = 0; i < 6; i++) {
    bytes[2 * i] = (BYTE)(words[i] & 0xFF);
    bytes[2 * i + 1] = (BYTE)(words[i] >> 8);
  }
  for (int i = 0; i < 4; i++) {
    for (int b = 0; b < 4; b++) bytes[12 + 4 * i + b] = (BYTE)((longs[i] >> (8 * b)) & 0xFF);
  }
  // No directory: the file lands in the working directory. A failure to
  // create it skips it.
  hlp_writeBinaryDataFile("thresholdmethod.info", "", bytes, TM_FILE_BYTES, 1);
}

// A rate that is not finite or reaches 1024 (a zero or tiny period) saturates
// at 1023 instead of wrapping in 16 bits to a plausible value.
void IntervalToBPM(UINT16 interval, UINT16* bpm, UINT16 quality) {
  const float f = 1.0f / ((float)interval * HeartSampling.Fields.Period);
  const float rate = (float)SEC_PER_MINUTE * f;
  UINT16 value;
  if (!(rate < 1024.0f)) {
    value = 1023;
  } else if (rate > -1.0f) {
    value = (UINT16)(INT32)rate;
  } else {
    // A negative period: the low 16 bits of the truncated rate, as ever.
    const float limited = rate < -2147483648.0f ? -2147483648.0f : rate;
    value = (UINT16)((UINT32)(INT32)limited & 0xFFFFu);
  }
  if (LogLevel > 3)
    printf("Calculated BPM %d using a period of %f\n", value, (double)HeartSampling.Fields.Period);
  if (value > 1023) value = 1023;
  if (value < HeartSampling.Fields.MinBPM || value > HeartSampling.Fields.MaxBPM) {
    value = (UINT16)(value | QI_3);
    Filter.bits.BadMeasurement = 1;
  } else {
    value = (UINT16)(value | quality);
  }
  *bpm = value;
}

UINT16 BPM_Method_LevelBasedThrowout(const UINT16 locations[MAX_RECORDED_PEAKS], BYTE* Peaks) {
  const BYTE P = *Peaks;
  tm2.HighBucket = 0;
  tm2.LowBucket = 0;
  tm2.MiddleBucket = 0;
  tm2.HighPeakThreshold = (UINT16)(0.66 * tm2.MaxPeak);
  tm2.LowPeakThreshold = (UINT16)(1.5 * tm2.MinPeak);
  if (tm2.HighPeakThreshold < tm2.LowPeakThreshold) {
    tm2.HighPeakThreshold = tm2.MinPeak;
    tm2.LowPeakThreshold = tm2.MinPeak;
  }
  for (int i = 0; i < P && i < MAX_RECORDED_PEAKS; i++) {
    const UINT16 v = PeakValues[i];
    if (v >= tm2.HighPeakThreshold) {
      tm2.HighBucket |= (UINT32)1 << i;
    } else if (v <= tm2.LowPeakThreshold) {
      tm2.LowBucket |= (UINT32)1 << i;
    } else {
      tm2.MiddleBucket |= (UINT32)1 << i;
    }
  }
  tm2.QI = tm2.MiddleBucket != 0 ? QI_2 : QI_1;
  BYTE high = 0;
  for (int i = 0; i < MAX_RECORDED_PEAKS; i++) {
    if (tm2.HighBucket & ((UINT32)1 << i)) high++;
  }
  *Peaks = high;
  // The tallest peak is always high, so there is at least one.
  if (high <= 1) {
    tm2.QI = QI_3;
    return 0;
  }
  int firstLocation = -1;
  int lastLocation = 0;
  int number = 0;
  for (int i = 0; i < MAX_RECORDED_PEAKS; i++) {
    if (!(tm2.HighBucket & ((UINT32)1 << i))) continue;
    number++;
    if (LogLevel > 3) {
      printf("Calculating.. High Peak %d is detected peak %d at location %d\n", number, i + 1, locations[i]);
    }
    if (firstLocation < 0) firstLocation = locations[i];
    lastLocation = locations[i];
  }
  return (UINT16)((UINT16)(lastLocation - firstLocation) / (high - 1));
}

UINT16 BPM_Method_Statistical(const UINT16 locations[MAX_RECORDED_PEAKS], BYTE Peaks) {
  const UINT16 interval = (UINT16)((UINT16)(locations[Peaks - 1] - locations[0]) / (Peaks - 1));
  if (tm2.Median > 100) {
    tm2.QI = QI_3;
    return 0;
  }
  const UINT32 low = (UINT32)tm2.MaxPeak * Peaks * 7;
  const UINT32 high = (UINT32)tm2.MaxPeak * Peaks * 15;
  if (tm2.Tegur > high || tm2.Tegur < low) {
    tm2.QI = QI_3;
  } else if (tm2.Median > 30) {
    tm2.QI = QI_2;
  } else if (tm2.Median > 10) {
    tm2.QI = QI_1;
  } else {
    tm2.QI = QI_0;
  }
  return interval;
}

// Scores each candidate interval by how well template-shaped beats appear at
// the positions it predicts across the buffer.
UINT16 BPM_Method_TemplateMatching(const BYTE* BufferPtr, const UINT16 locations[MAX_RECORDED_PEAKS],
                                   BYTE Peaks) {
  const int N = CalcHeart_SampleCount;
  for (int n = 0; n + 1 < Peaks && n < MAX_INTERVALS; n++) {
    peak_interval_struct* candidate = &Peak[n];
    const UINT16 I = candidate->Interval;
    candidate->IntervalQuality = 0;
    int p = locations[n] % I;
    if (p >= N) p = N - 1;
    const UINT16 K = (UINT16)((N - 1 - p) / I + 1);
    candidate->PeakCount = K;
    const UINT16 d = (UINT16)(256 / K);
    for (int j = 0; j < K; j++) {
      UINT16 wmax = 0;
      UINT16 wmin = 1023;
      int maxLoc = 0;
      Filter.bits.Searching = 1;
      for (int t = 0; t < PEAK_TEMPLATE_LENGTH; t++) {
        const int index = p - 15 + t;
        if (index < 0 || index >= N - 8) continue;
        const UINT16 v = SampleAt(BufferPtr, index);
        if (v > wmax) {
          wmax = v;
          maxLoc = t;
          Filter.bits.InPeak = 0;
        } else if (!Filter.bits.InPeak && t != 0) {
          // A sample after the maximum that does not exceed it: the window
          // has passed its top.
          Filter.bits.InPeak = 1;
          Filter.bits.Searching = 0;
        }
        if (v < wmin) wmin = v;
      }
      if (wmin == 0) wmin = 1;
      if (wmax / wmin >= 3 && Filter.bits.InPeak) {
        const float reward = floorf((float)(PeakTemplate[maxLoc] * wmax) / 7000.0f) * (float)d;
        // Only the low 8 bits of the reward count.
        candidate->IntervalQuality = (UINT16)(candidate->IntervalQuality + (BYTE)((UINT32)reward & 0xFFu));
      } else if (candidate->IntervalQuality <= d) {
        candidate->IntervalQuality = 0;
      } else {
        candidate->IntervalQuality = (UINT16)(candidate->IntervalQuality - d);
      }
      if (j < 10) {
        candidate->PeakLocs[j] = (UINT16)p;
        candidate->TemplateIndex[j] = (UINT16)maxLoc;
      }
      p += I;
    }
  }

  int best = 0;
  UINT16 bestScore = 0;
  int runnerUp = 0;
  UINT16 runnerUpScore = 0;
  for (int n = 0; n + 1 < Peaks && n < MAX_INTERVALS; n++) {
    if (Peak[n].IntervalQuality > bestScore) {
      runnerUp = best;
      runnerUpScore = bestScore;
      best = n;
      bestScore = Peak[n].IntervalQuality;
    }
  }
  const int confidence = bestScore > 100 ? 3 : (bestScore > 50 ? 2 : 1);
  Filter.bits.ConfidenceLevel = (UINT16)confidence;
  const UINT16 bestInterval = Peak[best].Interval;
  const UINT16 runnerUpInterval = Peak[runnerUp].Interval;
  const int agree = runnerUpScore >= 2 * (bestScore / 3) ||
                    (bestInterval <= runnerUpInterval && runnerUpInterval / bestInterval <= 1);
  if (agree) {
    tm2.QI = confidence == 3 ? QI_0 : (confidence == 2 ? QI_1 : QI_2);
  } else {
    tm2.QI = confidence == 1 ? QI_3 : QI_2;
  }
  return bestInterval;
}

void GetBPM(const BYTE* BufferPtr, UINT16 locations[MAX_RECORDED_PEAKS], UINT16* maxORbpm, UINT16* min,
            BYTE* Peaks) {
  Filter.bits.UseTemplateMatch = 0;
  Filter.bits.BadMeasurement = 0;
  tm2.QI = 0;
  tm2.MaxPeak = 0;
  tm2.MinPeak = 0;
  tm2.HighPeakThreshold = 0;
  tm2.LowPeakThreshold = 0;
  tm2.HighBucket = 0;
  tm2.LowBucket = 0;
  tm2.MiddleBucket = 0;
  tm2.Median = CalcHeart_BufferMedian;
  tm2.Tegur = Tegrun;

  BYTE P = *Peaks;
  if (P == 0) {
    Filter.bits.BadMeasurement = 1;
    *maxORbpm = QI_3;
    if (LogLevel > 3) printf("Found no peaks");
  } else {
    if (P > MAX_RECORDED_PEAKS) P = MAX_RECORDED_PEAKS;
    *Peaks = P;
    UINT16 highest = PeakValues[0];
    UINT16 lowest = PeakValues[0];
    for (int i = 1; i < P; i++) {
      if (PeakValues[i] > highest) highest = PeakValues[i];
      if (PeakValues[i] < lowest) lowest = PeakValues[i];
    }
    tm2.MaxPeak = highest;
    tm2.MinPeak = lowest;
  }
  WriteThresholdMethodInfo();
  if (Filter.bits.BadMeasurement) return;
  if (P == 1) {
    Filter.bits.BadMeasurement = 1;
    *maxORbpm = (UINT16)(HeartSampling.Fields.OnePerMinute | QI_3);
    return;
  }
  for (int n = 0; n + 1 < P; n++) {
    Peak[n].Interval = (UINT16)(locations[n + 1] - locations[n]);
    if (Peak[n].Interval == 0) Peak[n].Interval = (UINT16)(CalcHeart_SampleCount - 1);
  }
  if (P == 2) {
    *min = (UINT16)(CalcHeart_SampleCount - locations[1]);
    if ((float)*min > 1.2f * (float)Peak[0].Interval) {
      Filter.bits.UseTemplateMatch = 1;
    } else {
      IntervalToBPM(Peak[0].Interval, maxORbpm, 0);
      return;
    }
  } else {
    UINT16 shortest = Peak[0].Interval;
    UINT16 longest = Peak[0].Interval;
    for (int n = 1; n + 1 < P; n++) {
      if (Peak[n].Interval < shortest) shortest = Peak[n].Interval;
      if (Peak[n].Interval > longest) longest = Peak[n].Interval;
    }
    if ((float)shortest / (float)longest < 0.8f) {
      Filter.bits.UseTemplateMatch = 1;
    } else {
      *min = (UINT16)((UINT16)(locations[P - 1] - locations[0]) / (P - 1));
      if (LogLevel > 2) printf("More than 3 peaks, using average interval");
      IntervalToBPM(*min, maxORbpm, 0);
      return;
    }
  }

  if (LogLevel > 2) printf("Using beat classification method.");
  const int method = Filter.bits.BeatClassifyingMethod;
  if (method == 1) {
    const UINT16 interval = BPM_Method_TemplateMatching(BufferPtr, locations, P);
    IntervalToBPM(interval, maxORbpm, tm2.QI);
  } else if (method == 2) {
    const UINT16 interval = BPM_Method_LevelBasedThrowout(locations, &P);
    *Peaks = P;
    if (interval == 0) {
      *maxORbpm = (UINT16)(tm2.QI | 2);
    } else {
      IntervalToBPM(interval, maxORbpm, tm2.QI);
    }
  } else {
    const UINT16 interval = BPM_Method_Statistical(locations, P);
    if (interval == 0) {
      *maxORbpm = tm2.QI;
    } else {
      IntervalToBPM(interval, maxORbpm, tm2.QI);
    }
  }
  WriteThresholdMethodInfo();
}

/* ---- the chain ---- */

static void WriteStageFile(const BYTE* BufferPtr, UINT16* convertedBuffer, const char* recordName,
                           const char* extension) {
  hlp_convertPackedToUnpacked(BufferPtr, convertedBuffer);
  // A stage file that cannot be written is skipped; the run goes on.
  hlp_writeBinaryDataFile(recordName, extension, convertedBuffer, SampleCount, 2);
}

UINT16 CalculateHeartRate(BYTE* BufferPtr, BYTE Selector, const char* recordName) {
  static UINT16 FirstLast = 0;
  UINT16 convertedBuffer[MAX_SAMPLE_COUNT];
  // Zero until the peak step runs: a mask without it hands the heart-rate
  // step no peaks rather than stale memory.
  UINT16 intervals[MAX_RECORDED_PEAKS] = {0};
  BYTE Peaks = 0;
  UINT16 bpm = 0;

  CalcHeart_SampleCount = CalcHeart_BufferLength == MAX_BUFFER_SIZE ? MAX_SAMPLE_COUNT : SHORT_SAMPLE_COUNT;

  if (Selector & STAGE_LOWPASS) {
    MinMax(BufferPtr, &CalcHeart_BufferMin, &CalcHeart_BufferMax);
    Median(BufferPtr, &CalcHeart_BufferMedian);
    const UINT16 ampUp = (UINT16)(CalcHeart_BufferMax - CalcHeart_BufferMedian);
    const UINT16 ampDown = (UINT16)(CalcHeart_BufferMedian - CalcHeart_BufferMin);
    if (LogLevel > 3) {
      printf("Before Lowpass: Min: %3d, Max: %3d, Median: %3d, AmpUp: %3d, AmpDown: %3d\n",
             CalcHeart_BufferMin, CalcHeart_BufferMax, CalcHeart_BufferMedian, ampUp, ampDown);
    }
    CalcHeart_BufferAmplitude = ampDown > ampUp ? ampDown : ampUp;
    LowPassFilter(BufferPtr, CalcHeart_BufferMedian, &CalcHeart_BufferAmplitude);
    WriteStageFile(BufferPtr, convertedBuffer, recordName, ".lowpass");
  }
  if (Selector & STAGE_HIGHPASS) {
    HighPassFilter(BufferPtr, CalcHeart_BufferMedian, &CalcHeart_BufferAmplitude);
    WriteStageFile(BufferPtr, convertedBuffer, recordName, ".highpass");
  }
  if (Selector & STAGE_DERIVATIVE) {
    CalcHeart_BufferMax =
        Filter.bits.DerivativeOrder == 2 ? Derivative2point(BufferPtr) : Derivative5point(BufferPtr);
    WriteStageFile(BufferPtr, convertedBuffer, recordName, ".derivative");
  }
  if (Selector & STAGE_SQUARE) {
    SquareScale(BufferPtr, CalcHeart_BufferMax);
    WriteStageFile(BufferPtr, convertedBuffer, recordName, ".square");
  }
  if (Selector & STAGE_AVERAGE) {
    MovingAverage(BufferPtr);
    MovingAverage(BufferPtr);
    WriteStageFile(BufferPtr, convertedBuffer, recordName, ".average");
  }
  if (Selector & STAGE_PEAKS) {
    MinMax(BufferPtr, &CalcHeart_BufferMin, &CalcHeart_BufferMax);
    Median(BufferPtr, &CalcHeart_BufferMedian);
    CalcHeart_BufferAmplitude = (UINT16)(0.2 * (double)(CalcHeart_BufferMax - CalcHeart_BufferMin));
    Peaks = FindPeaks(BufferPtr, CalcHeart_BufferAmplitude, intervals);
    GloballyAccessiblePeaks = Peaks;
    for (int i = 0; i < MAX_RECORDED_PEAKS; i++) GloballyAccessibleIntervals[i] = intervals[i];
    if (LogLevel > 2) printf("Peaks found %d stored at %016x\n", Peaks, AddressTrace(intervals));
  }
  if (Selector & STAGE_HEARTRATE) {
    GetBPM(BufferPtr, intervals, &bpm, &FirstLast, &Peaks);
  }
  if (LogLevel > 3) printf("Result is %d stored at %016x\n", bpm, AddressTrace(&bpm));
  return bpm;
}
