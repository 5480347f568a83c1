// File and conversion helpers of the filter program: binary files of bytes
// and little-endian words, sample packing, the 3-byte float and the
// filter-constants block, and the command line's number rule.
#ifndef C_HELPERS_H
#define C_HELPERS_H

#include "GenericTypeDefs.h"
#include "QV_DataStructures.h"

// Longest file name (base path and extension, with the terminating zero) the
// program builds; a longer one counts as a file that cannot be opened.
#define HLP_FILENAME_SIZE 4096

// unitSize 1 moves bytes, 2 UINT16 and 4 UINT32 values, each stored
// little-endian in the file whatever the host's order. Both return the number
// of whole items moved (0 when the file cannot be opened or created).
int hlp_readBinaryDataFile(const char* filename, const char* extension, void* databuffer, int length,
                           int unitSize);
int hlp_writeBinaryDataFile(const char* filename, const char* extension, const void* databuffer, int length,
                            int unitSize);

void hlp_convertUnpackedToPacked(const UINT16* unpackedBuffer, BYTE* packedBuffer);
void hlp_convertPackedToUnpacked(const BYTE* packedBuffer, UINT16* unpackedBuffer);

float hlp_convert24bitToFloat(const BYTE* float24bitPtr);
void hlp_convertSamplingTo64bitFloat(const BYTE* HeartSamplingFromFile,
                                     sampling_frequency_struct* HeartSampling);

// Decimal as the command line reads it: optional leading white space and sign,
// digits up to the first other character, no digits reads as 0; the result is
// the low 16 bits of the number.
UINT16 hlp_convertArgumentToUINT16(const char* text);

#endif
