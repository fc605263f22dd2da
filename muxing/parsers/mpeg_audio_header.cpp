/*
 * Decodes the four bytes of an MPEG audio frame header and derives the rates, the frame's length
 * in bytes and its sample count from them. Reserved codes are refused before the tables are
 * indexed, and the result is copied out only on success, so a failed parse leaves the caller's
 * struct as it was. Two helpers put a version and a channel mode into words.
 */
#include "muxing/parsers/mpeg_audio_header.h"

namespace tarn::tarnmux {

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index].
constexpr unsigned kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// Rows follow the order of MpegAudioVersion's enumerators, whose values ParseAudioHeader uses as
// the row index.
constexpr ULONG kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

bool ParseAudioHeader(const BYTE* p, MpegAudioHeader* pHeader) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) {
        return false;
    }
    MpegAudioHeader h;
    switch ((p[1] >> 3) & 0x03) {
        case 0:
            h.version = MpegAudioVersion::Mpeg25;
            break;
        case 2:
            h.version = MpegAudioVersion::Mpeg2;
            break;
        case 3:
            h.version = MpegAudioVersion::Mpeg1;
            break;
        default:
            return false;
    }
    const unsigned layerBits = (p[1] >> 1) & 0x03;
    if (layerBits == 0) {
        return false;
    }
    h.uLayer = 4 - layerBits;
    // The bit is inverted: 0 means that a CRC is present.
    h.bProtected = (p[1] & 0x01) == 0;
    h.uBitRateIndex = p[2] >> 4;
    h.uSampleRateIndex = (p[2] >> 2) & 0x03;
    // Sample rate index 3 would read past the three columns of kSampleRates, so this check must
    // stay ahead of the lookups.
    if (h.uBitRateIndex == 15 || h.uSampleRateIndex == 3) {
        return false;
    }
    h.bPadding = (p[2] >> 1) & 0x01;
    h.bPrivate = p[2] & 0x01;
    h.mode = static_cast<MpegAudioMode>(p[3] >> 6);
    h.uModeExtension = (p[3] >> 4) & 0x03;
    h.bCopyright = (p[3] >> 3) & 0x01;
    h.bOriginal = (p[3] >> 2) & 0x01;
    h.uEmphasis = p[3] & 0x03;

    const bool bMpeg1 = h.version == MpegAudioVersion::Mpeg1;
    h.uSampleRate = kSampleRates[static_cast<int>(h.version)][h.uSampleRateIndex];
    h.uBitRate = kBitRates[bMpeg1 ? 0 : 1][h.uLayer - 1][h.uBitRateIndex] * 1000;
    const unsigned padding = h.bPadding ? 1 : 0;
    if (h.uLayer == 1) {
        h.uSamplesPerFrame = 384;
        h.cbFrame = (12 * h.uBitRate / h.uSampleRate + padding) * 4;
    } else if (h.uLayer == 2 || bMpeg1) {
        h.uSamplesPerFrame = 1152;
        // 128 kbit/s at 44100 Hz: 18432000 / 44100 truncates to 417 bytes, 418 with padding.
        h.cbFrame = 144 * h.uBitRate / h.uSampleRate + padding;
    } else {
        h.uSamplesPerFrame = 576;
        h.cbFrame = 72 * h.uBitRate / h.uSampleRate + padding;
    }
    // With a bit rate of 0 the formulas yield the padding alone, which is no frame length.
    if (h.FreeFormat()) {
        h.cbFrame = 0;
    }
    *pHeader = h;
    return true;
}

const char* AudioVersionName(MpegAudioVersion version) {
    switch (version) {
        case MpegAudioVersion::Mpeg1:
            return "MPEG-1";
        case MpegAudioVersion::Mpeg2:
            return "MPEG-2";
        case MpegAudioVersion::Mpeg25:
            return "MPEG-2.5";
    }
    return "MPEG";
}

const char* AudioModeName(MpegAudioMode mode) {
    switch (mode) {
        case MpegAudioMode::Stereo:
            return "stereo";
        case MpegAudioMode::JointStereo:
            return "joint stereo";
        case MpegAudioMode::DualChannel:
            return "dual channel";
        case MpegAudioMode::Mono:
            return "mono";
    }
    return "unknown";
}

}  // namespace tarn::tarnmux
