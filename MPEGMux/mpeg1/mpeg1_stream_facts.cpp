/*
 * Turns a stream's connection type into the figures decoder timing works from. StreamFactsOf
 * starts with a record of defaults and lets one reader, picked by kind, fill it in: video from the
 * MPEG-1 sequence header inside the format block, audio from its wave format. A reader returns
 * early when the block has the wrong type or is too short, so the fields it did not reach keep
 * their defaults.
 */
#include "MPEGMux/mpeg1/mpeg1_stream_facts.h"

#include <cstddef>
#include <cstring>

#include "platform/dshow/audio_formats.h"
#include "platform/dshow/media_guids.h"
#include "platform/dshow/video_formats.h"

namespace {

constexpr DWORD kVbvUnitBytes = 2048;       // vbv_buffer_size counts 16384 bits
constexpr DWORD kDefaultVbvBytes = 40960;   // what a header with 0 is read as
constexpr ULONG kVariableBitRate = 0x3FFFF;
constexpr size_t kSequenceHeaderFields = 12;  // start code to vbv_buffer_size
constexpr WORD kWaveFormatMpegLayer3 = 85;

// frame_rate_code 1..8 as numerator and denominator.
bool FrameRate(unsigned uCode, double* pdRate) {
    static constexpr double kRates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50,
                                        60000.0 / 1001, 60};
    if (uCode < 1 || uCode > 8) return false;
    *pdRate = kRates[uCode - 1];
    return true;
}

void ReadVideo(const AM_MEDIA_TYPE& mt, MPEG1_STREAM_FACTS* pFacts) {
    // Set before the checks, so video without a readable header still gets a buffer size.
    pFacts->cbVbvBuffer = kDefaultVbvBytes;
    if (mt.formattype != FORMAT_MPEGVideo || mt.pbFormat == nullptr ||
        mt.cbFormat < Mpeg1VideoInfoSize(kSequenceHeaderFields)) {
        return;
    }
    MPEG1VIDEOINFO info;
    std::memcpy(&info, mt.pbFormat, offsetof(MPEG1VIDEOINFO, bSequenceHeader));
    if (info.cbSequenceHeader < kSequenceHeaderFields ||
        mt.cbFormat < Mpeg1VideoInfoSize(info.cbSequenceHeader)) {
        return;
    }
    const BYTE* h = mt.pbFormat + offsetof(MPEG1VIDEOINFO, bSequenceHeader);
    if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] != 0xB3) return;
    // Two 12-bit sizes share the middle byte: 0x16 0x01 0x20 gives 352 by 288, and so 152064 bytes
    // for a raw picture.
    const DWORD cx = (DWORD{h[4]} << 4) | (h[5] >> 4);
    const DWORD cy = (DWORD{h[5] & 0x0Fu} << 8) | h[6];
    pFacts->cbRawPicture = cx * cy * 3 / 2;
    // A code outside 1..8 leaves the rate at 0, so the result needs no check.
    FrameRate(h[7] & 0x0F, &pFacts->dUnitsPerSecond);
    const ULONG uBitRate = (ULONG{h[8]} << 10) | (ULONG{h[9]} << 2) | (h[10] >> 6);
    // Counted in units of 400 bit/s, which is 50 bytes: 2875 becomes 143750 bytes per second.
    if (uBitRate != kVariableBitRate && uBitRate != 0) pFacts->dwDeclaredRate = uBitRate * 50;
    const DWORD uVbv = (DWORD{h[10] & 0x1Fu} << 5) | (h[11] >> 3);
    if (uVbv != 0) pFacts->cbVbvBuffer = uVbv * kVbvUnitBytes;
}

void ReadAudio(const AM_MEDIA_TYPE& mt, MPEG1_STREAM_FACTS* pFacts) {
    if (mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(WAVEFORMATEX)) {
        return;
    }
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    pFacts->dwDeclaredRate = wfx.nAvgBytesPerSec;
    // The declared rate stands even without a sample rate; only the division is avoided.
    if (wfx.nSamplesPerSec == 0) return;
    double dSamplesPerFrame = 1152;
    if (wfx.wFormatTag == kWaveFormatMpegLayer3) {
        // MPEG-2's lower sample rates halve Layer III's frames.
        if (wfx.nSamplesPerSec < 32000) dSamplesPerFrame = 576;
    } else if (mt.cbFormat >= sizeof(MPEG1WAVEFORMAT)) {
        MPEG1WAVEFORMAT wf;
        std::memcpy(&wf, mt.pbFormat, sizeof wf);
        if (wf.fwHeadLayer == ACM_MPEG_LAYER1) dSamplesPerFrame = 384;
    }
    // 44100 Hz with 1152 samples a frame gives about 38.28 frames per second.
    pFacts->dUnitsPerSecond = wfx.nSamplesPerSec / dSamplesPerFrame;
}

}  // namespace

MPEG1_STREAM_FACTS StreamFactsOf(const AM_MEDIA_TYPE& mt, Mpeg1StreamKind kind) {
    MPEG1_STREAM_FACTS facts;
    facts.kind = kind;
    if (kind == Mpeg1StreamKind::Video) ReadVideo(mt, &facts);
    if (kind == Mpeg1StreamKind::Audio) ReadAudio(mt, &facts);
    return facts;
}
