/*
 * Classifies an input by the byte after its pack start code, and searches the leading bytes for a
 * pack when the input does not open with one. A candidate found by the search counts only if the
 * structure behind it fits.
 */
#include "muxing/parsers/system_stream_detection.h"

namespace tarn::tarnmux {

PackStreamKind DetectPackStream(const BYTE* p, size_t cb) {
    if (cb < 4 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != kPackStartCode) {
        return PackStreamKind::None;
    }
    if (cb < 5) return PackStreamKind::UnknownPack;
    // The MPEG-1 mark is four bits wide and the MPEG-2 mark two: 0x21 gives 0x20 here, while 0x44
    // gives 0x40 in the next test.
    if ((p[4] & 0xF0) == 0x20) return PackStreamKind::Mpeg1System;
    if ((p[4] & 0xC0) == 0x40) return PackStreamKind::Mpeg2Program;
    return PackStreamKind::UnknownPack;
}

namespace {

constexpr size_t kPackHeaderBytes = 12;
constexpr BYTE kSystemHeaderCode = 0xBB;
constexpr BYTE kFirstPacketCode = 0xBC;

bool StartCodeAt(const BYTE* p, size_t cb, size_t i) {
    return i + 4 <= cb && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1;
}

// The pack header at i is followed by a system header, or by packets up to a next pack header.
bool PackConfirmedAt(const BYTE* p, size_t cb, size_t i) {
    if (DetectPackStream(p + i, cb - i) != PackStreamKind::Mpeg1System) return false;
    size_t j = i + kPackHeaderBytes;
    if (StartCodeAt(p, cb, j) && p[j + 3] == kSystemHeaderCode) return true;
    while (StartCodeAt(p, cb, j) && p[j + 3] >= kFirstPacketCode && j + 6 <= cb) {
        // Steps over the prefix and the big-endian length: 07 EC is 2028, so j moves by 2034. If j
        // passes the end, StartCodeAt stops the walk.
        j += 6 + ((size_t{p[j + 4]} << 8) | p[j + 5]);
    }
    // The last condition asks for at least one packet in between; two bare pack headers in a row
    // confirm nothing.
    return StartCodeAt(p, cb, j) && p[j + 3] == kPackStartCode && j > i + kPackHeaderBytes;
}

}  // namespace

std::optional<size_t> FindLeadingPack(const BYTE* p, size_t cb) {
    const size_t cbSearched = cb < kLeadingBytesSearched ? cb : kLeadingBytesSearched;
    for (size_t i = 1; i + 4 <= cbSearched; ++i) {
        if (p[i + 3] == kPackStartCode && StartCodeAt(p, cb, i) && PackConfirmedAt(p, cb, i)) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace tarn::tarnmux
