#include "muxing/parsers/id3_tags.h"

namespace tarn::tarnmux {

LONGLONG Id3v2TagLength(const BYTE* p) {
    if (p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF) {
        return 0;
    }
    // The body length is "synchsafe": four bytes of seven bits each.
    LONGLONG llBody = 0;
    for (int i = 6; i < 10; ++i) {
        if (p[i] & 0x80) {
            return 0;
        }
        llBody = (llBody << 7) | p[i];
    }
    const bool bFooter = (p[5] & 0x10) != 0;
    return static_cast<LONGLONG>(kId3v2HeaderBytes) + llBody + (bFooter ? 10 : 0);
}

bool IsId3v1Tag(const BYTE* p) { return p[0] == 'T' && p[1] == 'A' && p[2] == 'G'; }

}  // namespace tarn::tarnmux
