// The program's global state, each at its initial value. One record per
// process: nothing here is ever reset.
#include "QV_DataStructures.h"
#include "QV_Filters.h"
#include "QV_Library_Configuration.h"

UINT16 SampleCount = MAX_SAMPLE_COUNT;
UINT16 BufferSize = MAX_BUFFER_SIZE;
UINT16 LogLevel = 0;

char str_pc_filter_version[30];
UINT16 ECGrecord[MAX_SAMPLE_COUNT];
BYTE LargeHeartBuffer[MAX_BUFFER_SIZE];
BYTE HeartSamplingFromFile[FILTER_CONSTANTS_BYTES];
sampling_frequency_struct HeartSampling;

flags_filters Filter;
UINT16 CalcHeart_BufferLength;
UINT16 CalcHeart_SampleCount;
UINT16 CalcHeart_BufferMin;
UINT16 CalcHeart_BufferMax;
UINT16 CalcHeart_BufferMedian;
UINT16 CalcHeart_BufferAmplitude;
UINT32 Tegrun;
new_tm_struct tm2;
peak_interval_struct Peak[MAX_INTERVALS];
UINT16 PeakValues[MAX_RECORDED_PEAKS];
UINT16 GloballyAccessibleIntervals[MAX_RECORDED_PEAKS];
BYTE GloballyAccessiblePeaks;
UINT16 SEC_PER_MINUTE = 60;

// Beat shape for template matching: a 31-sample hump centred on position 15.
const BYTE PeakTemplate[PEAK_TEMPLATE_LENGTH] = {1,  2,  2,  3,  4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 4, 3,  2,  2,  1};
