// Entry of the ECG filter program: reads the filter constants and one record,
// runs the chain and writes the 43-word result file. One record per process.
#include <stdio.h>
#include <string.h>

#include "GenericTypeDefs.h"
#include "QV_DataStructures.h"
#include "QV_Filters.h"
#include "QV_Library_Configuration.h"
#include "c_helpers.h"

#define VERSION_MAJOR 0
#define VERSION_MINOR 2
#define VERSION_PATCH 0

// The result file, word by word.
#define RESULT_WORDS 43
// Four leading words plus the 25 peak slots put this block at word 29; its 14 words (six 16-bit
// values and four 32-bit ones at two words each) end the record at 29 + 14 = 43.
#define metadataStart 29
#define metadataSize 14

static void PrintUsage(void) {
  printf("%s\n", str_pc_filter_version);
  printf("Takes arguments in the following order\n");
  printf("\t1: Filter Constants binary file \n");
  printf("\t2: ECG Record in binary file  \n");
  printf("\t3: Filter Mask  \n");
  printf("\t4: Peak Detection Method  \n");
  printf("\t5: Beat Classification Method  \n");
  printf("\t6: Derivative Order  \n");
  printf("\t7: Log Level \n");
}

static UINT16 NumberArgument(int argc, char* argv[], int position, UINT16 fallback) {
  return argc > position ? hlp_convertArgumentToUINT16(argv[position]) : fallback;
}

// Collects what CalculateHeartRate left in the globals, so it must run after it; `out` needs room
// for 43 words.
static void BuildResultRecord(UINT16 bpm, UINT16 qi, UINT16* out) {
  out[0] = bpm;
  out[1] = qi;
  // Set whenever GetBPM turned to a beat classification method, whichever one was chosen, not only
  // for template matching.
  out[2] = Filter.bits.UseTemplateMatch;
  // The count as FindPeaks returned it, before GetBPM caps its own copy at 25, so it can exceed
  // the number of slots that follow.
  out[3] = GloballyAccessiblePeaks;
  // These are peak locations (sample index plus 1), not distances between peaks; unused slots stay
  // 0.
  for (int i = 0; i < MAX_RECORDED_PEAKS; i++) out[4 + i] = GloballyAccessibleIntervals[i];
  UINT16* tm = out + metadataStart;
  // Still in its shifted form: quality 3 is 0x0C00 here but 3 in word 1.
  tm[0] = tm2.QI;
  tm[1] = tm2.MaxPeak;
  tm[2] = tm2.MinPeak;
  tm[3] = tm2.HighPeakThreshold;
  tm[4] = tm2.LowPeakThreshold;
  tm[5] = tm2.Median;
  const UINT32 longs[4] = {tm2.HighBucket, tm2.LowBucket, tm2.MiddleBucket, tm2.Tegur};
  for (int i = 0; i < 4; i++) {
    // Low word first: 0x00012345 becomes 0x2345, then 0x0001.
    tm[6 + 2 * i] = (UINT16)(longs[i] & 0xFFFFu);
    tm[7 + 2 * i] = (UINT16)(longs[i] >> 16);
  }
}

int main(int argc, char* argv[]) {
  snprintf(str_pc_filter_version, sizeof str_pc_filter_version, "qv_filter_PC Version %d.%d.%d",
           VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH);
  if (argc <= 1) {
    PrintUsage();
    return 0;
  }
  if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0 || strcmp(argv[1], "-v") == 0) {
    printf("%s", str_pc_filter_version);
    return 0;
  }

  printf("main invoked with %d arguments:\t", argc);
  for (int i = 0; i < argc; i++) printf("%s\t", argv[i]);
  printf("\n");

  // 127 is 0x7F, the seven stage bits together, so the whole chain runs by default.
  const UINT16 filterMask = NumberArgument(argc, argv, 3, 127);
  const UINT16 peakDetection = NumberArgument(argc, argv, 4, 1);
  const UINT16 beatMethod = NumberArgument(argc, argv, 5, 1);
  UINT16 derivativeOrder = NumberArgument(argc, argv, 6, 2);
  if (derivativeOrder != 5) derivativeOrder = 2;
  LogLevel = NumberArgument(argc, argv, 7, 0);

  printf("filterMask is %d\n", filterMask);
  // The text looks at the whole value, the flag below at bit 0 only.
  printf("%s\n",
         peakDetection == 0 ? "peakDetection is Absolute threshold" : "peakDetection is Variable threshold");
  printf("beatMethod is %d\n", beatMethod);
  printf("Using %d point derivative\n", derivativeOrder);
  printf("Running with LogLevel %d\n", LogLevel);

  // The field has three bits: 9 is stored as 1 and selects template matching. GetBPM treats values
  // other than 1 and 2 as the statistical method.
  Filter.bits.BeatClassifyingMethod = (UINT16)(beatMethod & 7);
  Filter.bits.VariablePeakThreshold = (UINT16)(peakDetection & 1);
  Filter.bits.DerivativeOrder = derivativeOrder;

  const int constantsRead =
      hlp_readBinaryDataFile(argv[1], ".jvx.filters.v1", HeartSamplingFromFile, FILTER_CONSTANTS_BYTES, 1);
  if (constantsRead < FILTER_CONSTANTS_BYTES) {
    printf("Error in reading filter input, read %d\n", constantsRead);
    return 1;
  }
  // Must precede CalculateHeartRate: the low-pass, the high-pass and the rate calculation read
  // their constants from HeartSampling.
  hlp_convertSamplingTo64bitFloat(HeartSamplingFromFile, &HeartSampling);

  if (argc < 3) {
    printf("Error: no ECG record given, argument 2 (the record's base path) is missing\n");
    return 1;
  }
  const char* recordName = argv[2];
  const int samplesRead = hlp_readBinaryDataFile(recordName, ".ecg", ECGrecord, MAX_SAMPLE_COUNT, 2);
  if (samplesRead == MAX_SAMPLE_COUNT) {
    SampleCount = MAX_SAMPLE_COUNT;
    BufferSize = MAX_BUFFER_SIZE;
  } else if (samplesRead == SHORT_SAMPLE_COUNT) {
    SampleCount = SHORT_SAMPLE_COUNT;
    BufferSize = SHORT_BUFFER_SIZE;
  } else {
    printf("Error in reading record input, read %d\n", samplesRead);
    return 1;
  }
  // The stages derive their group count from this length (1875 / 5 = 375, 750 / 5 = 150), and
  // CalculateHeartRate its sample count.
  CalcHeart_BufferLength = BufferSize;

  hlp_convertUnpackedToPacked(ECGrecord, LargeHeartBuffer);
  const UINT16 word = CalculateHeartRate(LargeHeartBuffer, (BYTE)(filterMask & 0xFF), recordName);
  // For example, 0x0C48 splits into quality 3 and rate 72.
  const UINT16 QI = (UINT16)(word >> QI_SHIFT);
  const UINT16 BPM = (UINT16)(word & BPM_MASK);
  printf("BPM: %d \t\t QI: %d \n", BPM, QI);

  // ECGrecord is reused as the output buffer; its samples were already packed into
  // LargeHeartBuffer and are no longer needed.
  BuildResultRecord(BPM, QI, ECGrecord);
  const int written = hlp_writeBinaryDataFile(recordName, ".out", ECGrecord, RESULT_WORDS, 2);
  if (written != RESULT_WORDS) {
    printf("Error in writing output, wrote %d\n", written);
    return 1;
  }
  return 0;
}
