// MPEG-1 video (ISO/IEC 11172-2) start codes and the fields of its sequence and picture headers.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

constexpr BYTE kPictureStartCode = 0x00;
constexpr BYTE kFirstSliceStartCode = 0x01;
constexpr BYTE kLastSliceStartCode = 0xAF;
constexpr BYTE kUserDataStartCode = 0xB2;
constexpr BYTE kSequenceHeaderCode = 0xB3;
constexpr BYTE kExtensionStartCode = 0xB5;
constexpr BYTE kSequenceEndCode = 0xB7;
constexpr BYTE kGroupStartCode = 0xB8;

// MPEG-2 puts an extension with this identifier (the high nibble after the start code) right
// behind every sequence header; MPEG-1 streams have none.
constexpr BYTE kSequenceExtensionId = 1;

constexpr size_t kSequenceHeaderMinBytes = 12;
constexpr size_t kSequenceHeaderMaxBytes = 12 + 64 + 64;
// The allocator's buffer when the sequence header leaves the VBV size open.
constexpr ULONG kDefaultVideoBufferBytes = 40960;

constexpr bool IsSliceStartCode(BYTE code) {
    return code >= kFirstSliceStartCode && code <= kLastSliceStartCode;
}

// Index of the first 00 00 01 prefix at or after iFrom whose code byte is inside [0, cb),
// or cb when there is none.
size_t FindStartCode(const BYTE* p, size_t cb, size_t iFrom);

// Frame rate of a frame_rate_code; false for the reserved codes 0 and 9..15.
bool FrameRateFromCode(unsigned code, ULONG* pNum, ULONG* pDen);

enum class PictureType : BYTE { Intra = 1, Predicted = 2, Bidirectional = 3, DcOnly = 4 };

struct Mpeg1SequenceHeader {
    unsigned uWidth = 0;
    unsigned uHeight = 0;
    unsigned uAspectRatioCode = 0;
    unsigned uFrameRateCode = 0;
    // The 18-bit bit_rate field, in units of 400 bit/s; 0x3FFFF marks a variable rate.
    ULONG uBitRateField = 0;
    unsigned uVbvBufferSize = 0;
    bool bConstrained = false;
    // Header length: 12 bytes and 64 for each quantiser matrix it loads.
    size_t cbHeader = 0;
};

// Reads the sequence header at p (starting with its start code). False when fewer than its
// bytes are at hand (*pcbNeeded then says how many) or the marker bit is missing.
bool ParseSequenceHeader(const BYTE* p, size_t cb, Mpeg1SequenceHeader* pHeader, size_t* pcbNeeded);

struct Mpeg1PictureHeader {
    unsigned uTemporalReference = 0;
    unsigned uCodingType = 0;
};
constexpr size_t kPictureHeaderPeekBytes = 6;

// Reads temporal_reference and picture_coding_type from the picture header at p
// (at least kPictureHeaderPeekBytes).
Mpeg1PictureHeader ParsePictureHeader(const BYTE* p);

}  // namespace tarn::tarnmux
