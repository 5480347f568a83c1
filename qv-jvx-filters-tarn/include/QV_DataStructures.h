// Packed sample groups and the filter constants, as the program holds them in
// memory. Neither struct is ever written to or read from a file as a whole:
// files are decoded byte by byte (src/c_helpers).
#ifndef QV_DATA_STRUCTURES_H
#define QV_DATA_STRUCTURES_H

#include "GenericTypeDefs.h"
#include "QV_Library_Configuration.h"

// One 5-byte group of four 10-bit samples: bytes 0-3 hold bits 0-7 of samples
// 4k+3, 4k+2, 4k+1, 4k (in that reversed order), byte 4 their bits 8-9, two
// bits each from sample 4k upwards.
#define GROUP_BYTES 5
#define GROUP_SAMPLES 4

typedef union {
  struct {
    BYTE Low[4];
    BYTE High;
  } parts;
  BYTE Array[GROUP_BYTES];
} meas_struct_4_5;

static inline void GroupGetSamples(const meas_struct_4_5* group, UINT16 samples[GROUP_SAMPLES]) {
  const BYTE high = group->parts.High;
  for (int i = 0; i < GROUP_SAMPLES; i++) {
    samples[i] = (UINT16)(group->parts.Low[3 - i] | (((high >> (2 * i)) & 0x03) << 8));
  }
}

static inline void GroupSetSamples(meas_struct_4_5* group, const UINT16 samples[GROUP_SAMPLES]) {
  BYTE high = 0;
  for (int i = 0; i < GROUP_SAMPLES; i++) {
    group->parts.Low[3 - i] = (BYTE)(samples[i] & 0xFF);
    high = (BYTE)(high | (((samples[i] >> 8) & 0x03) << (2 * i)));
  }
  group->parts.High = high;
}

// The decoded filter constants. In memory the period and the high-pass
// feedback coefficients are 32-bit floats where the file holds 3-byte ones,
// so `Array` is not the file layout.
#define FILTER_CONSTANTS_BYTES 31

typedef union {
  struct {
    UINT16 Frequency;    // read, not used
    UINT16 DelayCycles;  // read, not used
    float Period;        // sampling period in seconds
    UINT16 MaxBPM;
    UINT16 MinBPM;
    BYTE OnePerMinute;     // heart rate reported for a single peak
    INT8 LPFConstants[5];  // low-pass taps a0..a4
    BYTE LPFPostscale;
    float HPFConstantsA[3];  // high-pass feedback
    BYTE HPFConstantsB[2];   // high-pass feed-forward
    UINT16 ContDelayCycles;  // read, not used
  } Fields;
  BYTE Array[FILTER_CONSTANTS_BYTES];
} sampling_frequency_struct;

extern UINT16 ECGrecord[MAX_SAMPLE_COUNT];
extern BYTE LargeHeartBuffer[MAX_BUFFER_SIZE];
extern BYTE HeartSamplingFromFile[FILTER_CONSTANTS_BYTES];
extern sampling_frequency_struct HeartSampling;
extern char str_pc_filter_version[30];

#endif
