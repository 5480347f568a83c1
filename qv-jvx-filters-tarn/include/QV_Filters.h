// The filter chain, peak detection and heart-rate decision: the run's flag
// word, the interval and statistics records, and the operations on the packed
// sample buffer.
#ifndef QV_FILTERS_H
#define QV_FILTERS_H

#include "GenericTypeDefs.h"
#include "QV_DataStructures.h"
#include "QV_Library_Configuration.h"

// Mask bits of the chain (argument 3 of the program).
#define STAGE_LOWPASS 0x01
#define STAGE_HIGHPASS 0x02
#define STAGE_DERIVATIVE 0x04
#define STAGE_SQUARE 0x08
#define STAGE_AVERAGE 0x10
#define STAGE_PEAKS 0x20
#define STAGE_HEARTRATE 0x40

// The heart-rate word: rate in bits 0-9, quality in bits 10-15.
#define BPM_MASK 0x03FF
#define QI_SHIFT 10
#define QI_0 0x0000
#define QI_1 0x0400
#define QI_2 0x0800
#define QI_3 0x0C00

#define MAX_RECORDED_PEAKS 25
#define MAX_INTERVALS 24
#define PEAK_TEMPLATE_LENGTH 31

// The run's flag word. Bits are set and read one by one; the word is never
// written anywhere, so the bit-field layout is the compiler's business.
typedef union {
  UINT16 Filter;
  struct {
    UINT16 InPeak : 1;
    UINT16 Searching : 1;
    UINT16 Rising : 1;
    UINT16 KeepSorting : 1;
    UINT16 UseTemplateMatch : 1;
    UINT16 ConfidenceLevel : 2;
    UINT16 BadMeasurement : 1;
    UINT16 VariablePeakThreshold : 1;
    UINT16 BeatClassifyingMethod : 3;
    UINT16 DerivativeOrder : 3;
    UINT16 unused : 1;
  } bits;
} flags_filters;

typedef struct {
  UINT16 Interval;         // samples from peak n to peak n+1
  UINT16 IntervalQuality;  // template-matching score
  UINT16 PeakCount;        // beats expected in the buffer at this interval
  UINT16 PeakLocs[MAX_RECORDED_PEAKS];
  UINT16 TemplateIndex[MAX_RECORDED_PEAKS];
} peak_interval_struct;

// Threshold-method statistics; its 14 words close the result file and its 28
// bytes are "thresholdmethod.info".
typedef struct {
  UINT16 QI;
  UINT16 MaxPeak;
  UINT16 MinPeak;
  UINT16 HighPeakThreshold;
  UINT16 LowPeakThreshold;
  UINT16 Median;
  UINT32 HighBucket;
  UINT32 LowBucket;
  UINT32 MiddleBucket;
  UINT32 Tegur;
} new_tm_struct;

#define TM_FILE_BYTES 28

extern flags_filters Filter;
extern UINT16 CalcHeart_BufferLength;
extern UINT16 CalcHeart_SampleCount;
extern UINT16 CalcHeart_BufferMin;
extern UINT16 CalcHeart_BufferMax;
extern UINT16 CalcHeart_BufferMedian;
extern UINT16 CalcHeart_BufferAmplitude;
extern UINT32 Tegrun;
extern new_tm_struct tm2;
extern peak_interval_struct Peak[MAX_INTERVALS];
extern UINT16 PeakValues[MAX_RECORDED_PEAKS];
extern UINT16 GloballyAccessibleIntervals[MAX_RECORDED_PEAKS];
extern BYTE GloballyAccessiblePeaks;
extern UINT16 SEC_PER_MINUTE;
extern const BYTE PeakTemplate[PEAK_TEMPLATE_LENGTH];

UINT16 CalculateHeartRate(BYTE* BufferPtr, BYTE Selector, const char* recordName);

void MinMax(const BYTE* BufferPtr, UINT16* min, UINT16* max);
void Median(const BYTE* BufferPtr, UINT16* median);
void SortBuffer(const BYTE* BufferPtr, UINT16 bucket[8], const UINT16 threshold[7]);
void LowPassFilter(BYTE* BufferPtr, UINT16 median, UINT16* MaxAmplitude);
void HighPassFilter(BYTE* BufferPtr, UINT16 median, UINT16* MaxAmplitude);
UINT16 Derivative2point(BYTE* BufferPtr);
UINT16 Derivative5point(BYTE* BufferPtr);
void SquareScale(BYTE* BufferPtr, UINT16 maxval);
void MovingAverage(BYTE* BufferPtr);
void AbsSubtractMedian(BYTE* BufferPtr, UINT16 median);

BYTE FindPeaks(const BYTE* BufferPtr, UINT16 range, UINT16 locations[MAX_RECORDED_PEAKS]);
void GetBPM(const BYTE* BufferPtr, UINT16 locations[MAX_RECORDED_PEAKS], UINT16* maxORbpm, UINT16* min,
            BYTE* Peaks);
void IntervalToBPM(UINT16 interval, UINT16* bpm, UINT16 quality);
UINT16 BPM_Method_TemplateMatching(const BYTE* BufferPtr, const UINT16 locations[MAX_RECORDED_PEAKS],
                                   BYTE Peaks);
UINT16 BPM_Method_LevelBasedThrowout(const UINT16 locations[MAX_RECORDED_PEAKS], BYTE* Peaks);
UINT16 BPM_Method_Statistical(const UINT16 locations[MAX_RECORDED_PEAKS], BYTE Peaks);

#endif
