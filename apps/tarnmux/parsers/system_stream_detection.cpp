/*
 * Sorts an input by the byte after its pack start code: 0x21 begins with bits 0010 and means
 * MPEG-1, 0x44 with 01 and means MPEG-2.
 */
#include "apps/tarnmux/parsers/system_stream_detection.h"

namespace tarn::tarnmux {

PackStreamKind DetectPackStream(const BYTE* p, size_t cb) {
    if (cb < 4 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != kPackStartCode) {
        return PackStreamKind::None;
    }
    if (cb < 5) return PackStreamKind::UnknownPack;
    if ((p[4] & 0xF0) == 0x20) return PackStreamKind::Mpeg1System;
    if ((p[4] & 0xC0) == 0x40) return PackStreamKind::Mpeg2Program;
    return PackStreamKind::UnknownPack;
}

}  // namespace tarn::tarnmux
