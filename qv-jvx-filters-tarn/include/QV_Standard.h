// Sample cells: the working variables in which the filter stages keep their
// history of 10-bit samples. Only `Value` is read or written by the stages;
// the byte and bit views document the layout and never reach a file.
#ifndef QV_STANDARD_H
#define QV_STANDARD_H

#include "GenericTypeDefs.h"

typedef union {
  UINT16 Value;
  BYTE v8[2];  // low byte first
  struct {
    UINT16 Low_LSB : 1;
    UINT16 Low_Middle : 6;
    UINT16 Low_MSB : 1;
    UINT16 High_LSB : 1;
    UINT16 High_Middle : 6;
    UINT16 High_MSB : 1;
  } bits;
} BYTE2;

typedef union {
  INT16 Value;
  BYTE v8[2];
  struct {
    UINT16 Low_LSB : 1;
    UINT16 Low_Middle : 6;
    UINT16 Low_MSB : 1;
    UINT16 High_LSB : 1;
    UINT16 High_Middle : 6;
    UINT16 High_MSB : 1;
  } bits;
} SBYTE2;

typedef union {
  INT32 Value;
  BYTE2 v16[2];
  BYTE v8[4];
} SBYTE4;

#endif
