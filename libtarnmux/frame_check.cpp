/*
 * Decides from the leading bytes and headers whether pushed data is a picture or an audio frame of
 * its stream. ReadPicture tests the first start code, then walks the start codes to the first
 * picture header; ReadAudioFrame parses the header in front and compares it with the stream's. A
 * refusal explains itself in *pWhy, and no state is kept between calls.
 */
#include "libtarnmux/frame_check.h"

#include <cstdio>

#include "muxing/parsers/mpeg1_video_header.h"

namespace tarn::libtarnmux {

using namespace tarn::tarnmux;

namespace {

std::string FirstBytes(const BYTE* pData, size_t cb) {
    std::string text;
    for (size_t i = 0; i < cb && i < 4; ++i) {
        // Room for the longest piece: a space, two digits and the terminator.
        char sz[4];
        std::snprintf(sz, sizeof(sz), i == 0 ? "%02X" : " %02X", pData[i]);
        text += sz;
    }
    return text;
}

// "MPEG-1 layer II, 48000 Hz, stereo"
std::string AudioWords(const MpegAudioHeader& header) {
    static constexpr const char* kLayers[] = {"", "I", "II", "III"};
    return std::string(AudioVersionName(header.version)) + " layer " + kLayers[header.uLayer] +
           ", " + std::to_string(header.uSampleRate) + " Hz, " +
           (header.Channels() == 1 ? "mono" : "two channels");
}

}  // namespace

bool ReadPicture(const BYTE* pData, size_t cb, PICTURE_FACTS* pFacts, std::string* pWhy) {
    const bool bStartCode = cb >= 4 && pData[0] == 0 && pData[1] == 0 && pData[2] == 1;
    // 0xFF is none of the three accepted codes, so data that is too short or has no 00 00 01 in
    // front is refused below.
    const BYTE first = bStartCode ? pData[3] : 0xFF;
    if (first != kPictureStartCode && first != kGroupStartCode && first != kSequenceHeaderCode) {
        *pWhy = "not a picture: a picture begins with a picture, GOP or sequence start code "
                "(00 00 01 00, B8 or B3), this one with " +
                FirstBytes(pData, cb);
        return false;
    }
    *pFacts = PICTURE_FACTS{};
    // With a sequence header at 0, a GOP header at 12 and a picture at 20, the first is passed
    // over, the second sets bBeginsGroup and the third gives iHeader 20.
    for (size_t i = FindStartCode(pData, cb, 0); i < cb; i = FindStartCode(pData, cb, i + 4)) {
        const BYTE code = pData[i + 3];
        if (code == kGroupStartCode) pFacts->bBeginsGroup = true;
        if (code != kPictureStartCode) continue;
        // A header cut off by the end of the data is refused, not parsed past the end.
        if (cb - i < kPictureHeaderPeekBytes) break;
        const Mpeg1PictureHeader header = ParsePictureHeader(pData + i);
        pFacts->uTemporalReference = header.uTemporalReference;
        pFacts->uCodingType = header.uCodingType;
        pFacts->iHeader = i;
        return true;
    }
    *pWhy = "not a picture: its " + std::to_string(cb) + " bytes hold no whole picture header";
    return false;
}

bool ReadAudioFrame(const BYTE* pData, size_t cb, const MpegAudioHeader& stream,
                    MpegAudioHeader* pFrame, std::string* pWhy) {
    // The size is tested first because the parser is not told how many bytes there are.
    if (cb < kAudioHeaderBytes || !ParseAudioHeader(pData, pFrame)) {
        *pWhy = "not an MPEG audio frame: it begins with " + FirstBytes(pData, cb) +
                ", not a valid frame header";
        return false;
    }
    if (!pFrame->SameStream(stream) || pFrame->Channels() != stream.Channels()) {
        *pWhy = "an audio frame of another stream: its header says " + AudioWords(*pFrame) +
                ", the stream is " + AudioWords(stream);
        return false;
    }
    return true;
}

}  // namespace tarn::libtarnmux
