// Audio format blocks (FORMAT_WaveFormatEx): the packed layouts that travel in AM_MEDIA_TYPE.
#pragma once

#include "platform/win32/types.h"

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;

#pragma pack(push, 1)

// Packing matters here: the fields take 18 bytes, but default alignment to the DWORD members would
// round the size up to 20 and shift whatever follows.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    // For PCM this is channels times bits per sample over 8: 16-bit stereo gives 4, and at 44100
    // samples per second nAvgBytesPerSec is 176400.
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Bytes of format-specific data after the structure.
    WORD cbSize;
};

// MPEG-1 audio layers I and II (wFormatTag WAVE_FORMAT_MPEG).
struct MPEG1WAVEFORMAT {
    // Stays first, so a pointer to the block can be read as a WAVEFORMATEX to find the tag and
    // cbSize.
    WAVEFORMATEX wfx;
    WORD fwHeadLayer;
    DWORD dwHeadBitrate;
    WORD fwHeadMode;
    WORD fwHeadModeExt;
    WORD wHeadEmphasis;
    WORD fwHeadFlags;
    DWORD dwPTSLow;
    DWORD dwPTSHigh;
};

// MPEG-1 audio layer III (wFormatTag WAVE_FORMAT_MPEGLAYER3).
struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD wID;
    DWORD fdwFlags;
    WORD nBlockSize;
    WORD nFramesPerBlock;
    WORD nCodecDelay;
};

#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18);
// The 18-byte header plus 22 bytes of MPEG fields.
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);
// The header plus the 12 bytes that MPEGLAYER3_WFX_EXTRA_BYTES gives.
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);

// MPEG1WAVEFORMAT::fwHeadLayer.
constexpr WORD ACM_MPEG_LAYER1 = 0x0001;
// Layers are bits, not numbers: layer III is 4, not 3.
constexpr WORD ACM_MPEG_LAYER2 = 0x0002;
constexpr WORD ACM_MPEG_LAYER3 = 0x0004;
// MPEG1WAVEFORMAT::fwHeadMode.
constexpr WORD ACM_MPEG_STEREO = 0x0001;
constexpr WORD ACM_MPEG_JOINTSTEREO = 0x0002;
constexpr WORD ACM_MPEG_DUALCHANNEL = 0x0004;
constexpr WORD ACM_MPEG_SINGLECHANNEL = 0x0008;
// MPEG1WAVEFORMAT::fwHeadFlags.
constexpr WORD ACM_MPEG_PRIVATEBIT = 0x0001;
constexpr WORD ACM_MPEG_COPYRIGHT = 0x0002;
constexpr WORD ACM_MPEG_ORIGINALHOME = 0x0004;
constexpr WORD ACM_MPEG_PROTECTIONBIT = 0x0008;
constexpr WORD ACM_MPEG_ID_MPEG1 = 0x0010;

// MPEGLAYER3WAVEFORMAT fields.
constexpr WORD MPEGLAYER3_WFX_EXTRA_BYTES = 12;
constexpr WORD MPEGLAYER3_ID_UNKNOWN = 0;
constexpr WORD MPEGLAYER3_ID_MPEG = 1;
constexpr WORD MPEGLAYER3_ID_CONSTANTFRAMESIZE = 2;
// Being 0, this one cannot be tested with a bitwise AND; it means that neither of the next two
// flags is set.
constexpr DWORD MPEGLAYER3_FLAG_PADDING_ISO = 0x00000000;
constexpr DWORD MPEGLAYER3_FLAG_PADDING_ON = 0x00000001;
constexpr DWORD MPEGLAYER3_FLAG_PADDING_OFF = 0x00000002;
