// Fixed-width types of the filter program. Every value the program keeps or
// exchanges through its files is one of these.
#ifndef GENERIC_TYPE_DEFS_H
#define GENERIC_TYPE_DEFS_H

#include <stdint.h>

typedef uint8_t BYTE;
typedef int8_t INT8;
typedef uint16_t UINT16;
typedef int16_t INT16;
typedef uint32_t UINT32;
typedef int32_t INT32;

#endif
