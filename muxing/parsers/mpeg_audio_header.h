// MPEG audio (ISO/IEC 11172-3, 13818-3 and the 2.5 extension) frame headers: their fields, frame
// lengths and sample counts.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

constexpr size_t kAudioHeaderBytes = 4;
// Layer II at 8 kHz and 160 kb/s with padding makes the longest frame.
constexpr size_t kMaxAudioFrameBytes = 2881;

enum class MpegAudioVersion : BYTE { Mpeg1, Mpeg2, Mpeg25 };
enum class MpegAudioMode : BYTE { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

struct MpegAudioHeader {
    MpegAudioVersion version = MpegAudioVersion::Mpeg1;
    unsigned uLayer = 0;  // 1, 2 or 3
    bool bProtected = false;
    unsigned uBitRateIndex = 0;
    unsigned uSampleRateIndex = 0;
    bool bPadding = false;
    bool bPrivate = false;
    MpegAudioMode mode = MpegAudioMode::Stereo;
    unsigned uModeExtension = 0;
    bool bCopyright = false;
    bool bOriginal = false;
    unsigned uEmphasis = 0;

    ULONG uBitRate = 0;  // bits per second; 0 for the free format
    ULONG uSampleRate = 0;
    size_t cbFrame = 0;  // 0 for the free format
    unsigned uSamplesPerFrame = 0;

    unsigned Channels() const { return mode == MpegAudioMode::Mono ? 1 : 2; }
    bool FreeFormat() const { return uBitRateIndex == 0; }
    // Same version, layer and sample rate: frames of one stream.
    bool SameStream(const MpegAudioHeader& other) const {
        return version == other.version && uLayer == other.uLayer &&
               uSampleRateIndex == other.uSampleRateIndex;
    }
};

// Decodes the four header bytes at p. False without frame sync or with a reserved version,
// layer, sample rate or the bit rate index 15. The free format (index 0) decodes with
// cbFrame 0; callers decide about it.
bool ParseAudioHeader(const BYTE* p, MpegAudioHeader* pHeader);

const char* AudioVersionName(MpegAudioVersion version);
const char* AudioModeName(MpegAudioMode mode);

}  // namespace tarn::tarnmux
