// Run-wide configuration that every file of the filter program sees: the
// record length of this run and the diagnostic level.
#ifndef QV_LIBRARY_CONFIGURATION_H
#define QV_LIBRARY_CONFIGURATION_H

#include "GenericTypeDefs.h"

// Samples of the longest record and bytes of its packed buffer (4 samples in
// 5 bytes); a short record has 600 samples in 750 bytes.
#define MAX_SAMPLE_COUNT 1500
#define MAX_BUFFER_SIZE 1875
#define SHORT_SAMPLE_COUNT 600
#define SHORT_BUFFER_SIZE 750

extern UINT16 SampleCount;  // 1500 or 600
extern UINT16 BufferSize;   // 1875 or 750
extern UINT16 LogLevel;     // > 2 file traces and peak count, > 3 filter details

#endif
