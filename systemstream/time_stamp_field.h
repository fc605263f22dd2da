// The 33-bit clock values of pack headers and packet headers (SCR, PTS, DTS): five bytes with
// a 4-bit prefix and three marker bits around the value's three parts.
#pragma once

#include "platform/win32/types.h"

// The value of the five-byte field at p, in 90 kHz units; prefix and markers are not checked.
constexpr ULONGLONG DecodeTimeStampField(const BYTE* p) {
    return (static_cast<ULONGLONG>((p[0] >> 1) & 0x07) << 30) |
           (static_cast<ULONGLONG>(p[1]) << 22) | (static_cast<ULONGLONG>(p[2] >> 1) << 15) |
           (static_cast<ULONGLONG>(p[3]) << 7) | (p[4] >> 1);
}
