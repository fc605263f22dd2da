// Field encodings of the MPEG-1 system stream: clock values, time stamps, rates, STD bounds.
#pragma once

#include <array>
#include <span>

#include "MPEGMux/mpeg1/byte_sink.h"
#include "MPEGMux/mpeg1/mpeg1_bit_fields.h"
#include "MPEGMux/mpeg1/mpeg1_stream_list.h"
#include "platform/win32/types.h"

// Largest payload of one packet; keeps packet_length within its 16 bits.
constexpr DWORD kMpeg1MaxPacketPayload = 61440;

// The 4-bit prefixes of the time-stamp fields.
constexpr BYTE kTimeStampPrefixScr = 0x2;
constexpr BYTE kTimeStampPrefixPtsBeforeDts = 0x3;
constexpr BYTE kTimeStampPrefixDts = 0x1;
constexpr BYTE kTimeStampPrefixPtsOnly = 0x2;

// Largest 13-bit STD buffer size.
constexpr WORD kMaxStdBufferSize = 8191;

// Converts 100 ns units to the 90 kHz clock, truncating toward zero: trunc(rt x 9 / 1000),
// computed in parts so that times near the ends of the 64-bit range cannot overflow.
constexpr LONGLONG ReferenceTimeToClock90k(REFERENCE_TIME rt) {
    return rt / 1000 * 9 + rt % 1000 * 9 / 1000;
}

// The 5-byte time-stamp field: prefix, the low 33 bits of the clock value, three markers.
std::array<BYTE, 5> EncodeTimeStamp(BYTE bPrefix, LONGLONG llClock90k);

constexpr ULONGLONG kMarkerBit = 1;

// The rate of 14062 x 50 bytes/s: used as mux_rate and rate_bound.
constexpr ULONGLONG kMpeg1Rate = 14062;
constexpr std::array<BYTE, 3> kMpeg1RateField =
    PackFields<kRateLayout>({kMarkerBit, kMpeg1Rate, kMarkerBit});

// The STD buffer size of a stream in its kind's units (audio 128 bytes, others 1024 bytes).
WORD StdBufferBound(Mpeg1StreamKind kind, DWORD cbBufferSize);

// Pushes the bytes into the sink one at a time, stopping at the first failure.
HRESULT PushBytes(IByteSink* pSink, std::span<const BYTE> bytes);
