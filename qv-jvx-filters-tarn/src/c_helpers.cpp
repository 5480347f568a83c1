// File and conversion helpers of the filter program. Files are moved through
// a small byte staging area so that every word is encoded little-endian with
// shifts, never by copying host memory.
#include "c_helpers.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "QV_Library_Configuration.h"

// Items move through this many staging bytes at a time.
#define HLP_STAGING_BYTES 4096

static BYTE hlp_staging[HLP_STAGING_BYTES];

// The traces print an address in "%016x"; only its low 32 bits fit the
// conversion, and the value means nothing to any reader.
static unsigned hlp_addressTrace(const void* address) {
  return (unsigned)((uintptr_t)address & 0xFFFFFFFFu);
}

static int hlp_buildFileName(char* name, const char* filename, const char* extension) {
  const int written = snprintf(name, HLP_FILENAME_SIZE, "%s%s", filename, extension);
  return written >= 0 && written < HLP_FILENAME_SIZE;
}

static void hlp_decodeItems(const BYTE* from, void* databuffer, int first, int count, int unitSize) {
  for (int i = 0; i < count; i++) {
    const BYTE* b = from + i * unitSize;
    if (unitSize == 1) {
      ((BYTE*)databuffer)[first + i] = b[0];
    } else if (unitSize == 2) {
      ((UINT16*)databuffer)[first + i] = (UINT16)(b[0] | (b[1] << 8));
    } else {
      ((UINT32*)databuffer)[first + i] =
          (UINT32)b[0] | ((UINT32)b[1] << 8) | ((UINT32)b[2] << 16) | ((UINT32)b[3] << 24);
    }
  }
}

static void hlp_encodeItems(BYTE* to, const void* databuffer, int first, int count, int unitSize) {
  for (int i = 0; i < count; i++) {
    BYTE* b = to + i * unitSize;
    if (unitSize == 1) {
      b[0] = ((const BYTE*)databuffer)[first + i];
    } else if (unitSize == 2) {
      const UINT16 v = ((const UINT16*)databuffer)[first + i];
      b[0] = (BYTE)(v & 0xFF);
      b[1] = (BYTE)(v >> 8);
    } else {
      const UINT32 v = ((const UINT32*)databuffer)[first + i];
      b[0] = (BYTE)(v & 0xFF);
      b[1] = (BYTE)((v >> 8) & 0xFF);
      b[2] = (BYTE)((v >> 16) & 0xFF);
      b[3] = (BYTE)(v >> 24);
    }
  }
}

static int hlp_unitSupported(int unitSize) {
  return unitSize == 1 || unitSize == 2 || unitSize == 4;
}

int hlp_readBinaryDataFile(const char* filename, const char* extension, void* databuffer, int length,
                           int unitSize) {
  if (LogLevel > 2) {
    printf("Reading %016x\t%d\t%d\t%s%s\n", hlp_addressTrace(databuffer), unitSize, length, filename,
           extension);
  }
  char name[HLP_FILENAME_SIZE];
  if (!hlp_unitSupported(unitSize) || length <= 0 || !hlp_buildFileName(name, filename, extension)) return 0;
  FILE* file = fopen(name, "rb");
  if (file == NULL) return 0;
  const int perChunk = HLP_STAGING_BYTES / unitSize;
  int total = 0;
  while (total < length) {
    const int want = (length - total < perChunk) ? length - total : perChunk;
    // fread counts whole items only, so an odd trailing byte is dropped.
    const int got = (int)fread(hlp_staging, (size_t)unitSize, (size_t)want, file);
    hlp_decodeItems(hlp_staging, databuffer, total, got, unitSize);
    total += got;
    if (got < want) break;
  }
  fclose(file);
  return total;
}

int hlp_writeBinaryDataFile(const char* filename, const char* extension, const void* databuffer, int length,
                            int unitSize) {
  if (LogLevel > 2) {
    printf("Writing %016x\t%d\t%d\t%s%s\n", hlp_addressTrace(databuffer), unitSize, length, filename,
           extension);
  }
  char name[HLP_FILENAME_SIZE];
  if (!hlp_unitSupported(unitSize) || length < 0 || !hlp_buildFileName(name, filename, extension)) return 0;
  FILE* file = fopen(name, "wb");
  if (file == NULL) return 0;
  // Unbuffered, so that fwrite's count is what reached the file: a buffered
  // stream would report every item written and fail only when closed.
  setvbuf(file, NULL, _IONBF, 0);
  const int perChunk = HLP_STAGING_BYTES / unitSize;
  int total = 0;
  while (total < length) {
    const int want = (length - total < perChunk) ? length - total : perChunk;
    hlp_encodeItems(hlp_staging, databuffer, total, want, unitSize);
    const int put = (int)fwrite(hlp_staging, (size_t)unitSize, (size_t)want, file);
    total += put;
    if (put < want) break;
  }
  fclose(file);
  return total;
}

void hlp_convertUnpackedToPacked(const UINT16* unpackedBuffer, BYTE* packedBuffer) {
  for (int k = 0; k < SampleCount / GROUP_SAMPLES; k++) {
    GroupSetSamples((meas_struct_4_5*)(packedBuffer + k * GROUP_BYTES), unpackedBuffer + k * GROUP_SAMPLES);
  }
}

void hlp_convertPackedToUnpacked(const BYTE* packedBuffer, UINT16* unpackedBuffer) {
  for (int k = 0; k < BufferSize / GROUP_BYTES; k++) {
    GroupGetSamples((const meas_struct_4_5*)(packedBuffer + k * GROUP_BYTES),
                    unpackedBuffer + k * GROUP_SAMPLES);
  }
}

float hlp_convert24bitToFloat(const BYTE* float24bitPtr) {
  const BYTE b0 = float24bitPtr[0];
  const BYTE b1 = float24bitPtr[1];
  const BYTE b2 = float24bitPtr[2];
  const int sign = (b2 >> 7) & 1;
  const int exponent = ((b2 & 0x7F) << 1) | (b1 >> 7);
  const int mantissa = ((b1 & 0x7F) << 8) | b0;
  float value;
  if (exponent == 255) {
    // 2^128 and more lies beyond every single; the form has no NaN.
    value = HUGE_VALF;
  } else {
    // Exponent 0 is no special case: 2^-127 (1 + m/32768), never 0.
    value = (float)ldexp(1.0 + mantissa / 32768.0, exponent - 127);
  }
  return sign ? -value : value;
}

static UINT16 hlp_u16(const BYTE* b) {
  return (UINT16)(b[0] | (b[1] << 8));
}

static INT8 hlp_s8(BYTE b) {
  return (INT8)(b < 128 ? b : b - 256);
}

void hlp_convertSamplingTo64bitFloat(const BYTE* HeartSamplingFromFile,
                                     sampling_frequency_struct* HeartSampling) {
  const BYTE* f = HeartSamplingFromFile;
  HeartSampling->Fields.Frequency = hlp_u16(f + 0);
  HeartSampling->Fields.DelayCycles = hlp_u16(f + 2);
  HeartSampling->Fields.Period = hlp_convert24bitToFloat(f + 4);
  HeartSampling->Fields.MaxBPM = hlp_u16(f + 7);
  HeartSampling->Fields.MinBPM = hlp_u16(f + 9);
  HeartSampling->Fields.OnePerMinute = f[11];
  for (int i = 0; i < 5; i++) HeartSampling->Fields.LPFConstants[i] = hlp_s8(f[12 + i]);
  HeartSampling->Fields.LPFPostscale = f[17];
  for (int i = 0; i < 3; i++)
    HeartSampling->Fields.HPFConstantsA[i] = hlp_convert24bitToFloat(f + 18 + 3 * i);
  HeartSampling->Fields.HPFConstantsB[0] = f[27];
  HeartSampling->Fields.HPFConstantsB[1] = f[28];
  HeartSampling->Fields.ContDelayCycles = hlp_u16(f + 29);
}

UINT16 hlp_convertArgumentToUINT16(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') p++;
  int negative = 0;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    p++;
  }
  // Accumulating modulo 2^16 gives the low 16 bits of any length of digits
  // without the overflow a plain integer conversion would run into.
  UINT16 value = 0;
  while (*p >= '0' && *p <= '9') {
    value = (UINT16)(value * 10u + (UINT16)(*p - '0'));
    p++;
  }
  return negative ? (UINT16)(0u - value) : value;
}
