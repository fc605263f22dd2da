#include "muxing/parsers/encoder_header_frame.h"

#include <cstring>
#include <initializer_list>

namespace tarn::tarnmux {

namespace {

constexpr size_t kTagBytes = 4;
constexpr size_t kCrcBytes = 2;
// The VBRI tag stands at a fixed place behind the header, whatever the side information.
constexpr size_t kVbriOffset = kAudioHeaderBytes + 32;

size_t SideInformationBytes(const MpegAudioHeader& header) {
    const bool bMono = header.mode == MpegAudioMode::Mono;
    if (header.version == MpegAudioVersion::Mpeg1) return bMono ? 17 : 32;
    return bMono ? 9 : 17;
}

bool TagAt(const BYTE* pFrame, size_t cbFrame, size_t iTag, const char* pszTag) {
    return iTag + kTagBytes <= cbFrame && std::memcmp(pFrame + iTag, pszTag, kTagBytes) == 0;
}

}  // namespace

const char* EncoderHeaderTag(const BYTE* pFrame, const MpegAudioHeader& header) {
    if (header.uLayer != 3) return nullptr;
    const size_t cbFrame = header.cbFrame;
    const size_t iPlain = kAudioHeaderBytes + SideInformationBytes(header);
    for (const char* pszTag : {"Xing", "Info"}) {
        if (TagAt(pFrame, cbFrame, iPlain, pszTag)) return pszTag;
        // LAME writes the tag where it would be without the CRC, so both places are looked at.
        if (header.bProtected && TagAt(pFrame, cbFrame, iPlain + kCrcBytes, pszTag)) return pszTag;
    }
    if (TagAt(pFrame, cbFrame, kVbriOffset, "VBRI")) return "VBRI";
    return nullptr;
}

}  // namespace tarn::tarnmux
