// Video format blocks: FORMAT_VideoInfo (VIDEOINFOHEADER) and FORMAT_MPEGVideo (MPEG1VIDEOINFO).
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

// The sequence header bytes follow the structure; bSequenceHeader is its first byte.
struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    BYTE bSequenceHeader[1];
};

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);

// Bytes of an MPEG1VIDEOINFO format block that carries cbSequenceHeader header bytes.
constexpr ULONG Mpeg1VideoInfoSize(DWORD cbSequenceHeader) {
    return static_cast<ULONG>(offsetof(MPEG1VIDEOINFO, bSequenceHeader)) + cbSequenceHeader;
}
inline const BYTE* Mpeg1SequenceInfo(const MPEG1VIDEOINFO* info) { return info->bSequenceHeader; }
