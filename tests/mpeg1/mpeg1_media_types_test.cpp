/*
 * Checks which media types the MPEG-1 multiplexer accepts on its inputs and its output, and what
 * it offers as output type. The checks answer S_OK for yes and S_FALSE for no, so results are
 * compared exactly: SUCCEEDED would take both for a yes. MakeType builds a type from its parts,
 * and a WaveBlock adds a format block that can be cut short to try types with too little data.
 */
#include "MPEGMux/mpeg1/mpeg1_media_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "platform/dshow/audio_formats.h"
#include "platform/dshow/media_guids.h"

namespace {

// cbBlock is the length handed to the media type. It must not exceed sizeof(WAVEFORMATEX), the
// size of the buffer that MakeType passes on.
struct WaveBlock {
    WORD wFormatTag;
    DWORD nSamplesPerSec;
    ULONG cbBlock = sizeof(WAVEFORMATEX);
};

CMediaType MakeType(const GUID& major, const GUID& subtype, const GUID& format = GUID_NULL,
                    std::optional<WaveBlock> wave = std::nullopt) {
    CMediaType mt(&major);
    mt.SetSubtype(&subtype);
    // The format type is set even when no block follows, which gives a type that names a wave
    // format but holds no data.
    mt.SetFormatType(&format);
    if (wave) {
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = wave->wFormatTag;
        wfx.nChannels = 2;
        wfx.nSamplesPerSec = wave->nSamplesPerSec;
        BYTE block[sizeof(WAVEFORMATEX)] = {};
        // The whole structure is copied, and SetFormat is then told to take only the first cbBlock
        // bytes, so a short block holds the true start of the structure.
        std::memcpy(block, &wfx, sizeof(wfx));
        // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
        // media type.
        EXPECT_TRUE(mt.SetFormat(block, wave->cbBlock));
    }
    return mt;
}

struct InputCase {
    const char* pszName;
    CMediaType mt;
    HRESULT hrExpected;
};

// A subtype that is neither MPEG-1 audio subtype, as a layer-3 decoder would offer.
constexpr GUID kMp3Subtype = FourccGuid(0x00000055);

// Audio with a subtype outside the two MPEG-1 ones passes only through the layer-3 tag in a wave
// format block. Where the format is a wave format, its block must reach the end of nSamplesPerSec
// and the rate must be at least 16000. That holds beyond audio too: the line-21 row at 8000 Hz
// differs from the accepted one only by its wave format.
TEST(Mpeg1MediaTypes, InputTypes) {
    const InputCase cases[] = {
        {"video payload", MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload), S_OK},
        {"video packets", MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Video), S_OK},
        {"other video", MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1System), S_FALSE},
        {"audio payload", MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload), S_OK},
        {"audio packets", MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio), S_OK},
        {"audio 8000 Hz",
         MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx,
                  WaveBlock{WAVE_FORMAT_MPEG, 8000}),
         S_FALSE},
        {"audio 15999 Hz",
         MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx,
                  WaveBlock{WAVE_FORMAT_MPEG, 15999}),
         S_FALSE},
        {"audio 16000 Hz",
         MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx,
                  WaveBlock{WAVE_FORMAT_MPEG, 16000}),
         S_OK},
        // The rate is read only from a wave format block.
        {"8000 Hz in another format",
         MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_VideoInfo,
                  WaveBlock{WAVE_FORMAT_MPEG, 8000}),
         S_OK},
        {"layer 3 by format tag",
         MakeType(MEDIATYPE_Audio, kMp3Subtype, FORMAT_WaveFormatEx,
                  WaveBlock{WAVE_FORMAT_MPEGLAYER3, 44100}),
         S_OK},
        {"layer 3 at 8000 Hz",
         MakeType(MEDIATYPE_Audio, kMp3Subtype, FORMAT_WaveFormatEx,
                  WaveBlock{WAVE_FORMAT_MPEGLAYER3, 8000}),
         S_FALSE},
        {"PCM format tag",
         MakeType(MEDIATYPE_Audio, kMp3Subtype, FORMAT_WaveFormatEx,
                  WaveBlock{WAVE_FORMAT_PCM, 44100}),
         S_FALSE},
        {"format tag without a wave format",
         MakeType(MEDIATYPE_Audio, kMp3Subtype, FORMAT_VideoInfo,
                  WaveBlock{WAVE_FORMAT_MPEGLAYER3, 44100}),
         S_FALSE},
        {"wave format without a block",
         MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx), S_FALSE},
        // nSamplesPerSec ends at byte 8.
        {"block cut inside the rate",
         MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx,
                  WaveBlock{WAVE_FORMAT_MPEG, 44100, 7}),
         S_FALSE},
        {"block just holding the rate",
         MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx,
                  WaveBlock{WAVE_FORMAT_MPEG, 44100, 8}),
         S_OK},
        {"line-21 data", MakeType(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair), S_OK},
        {"line-21 data at 8000 Hz",
         MakeType(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair, FORMAT_WaveFormatEx,
                  WaveBlock{WAVE_FORMAT_PCM, 8000}),
         S_FALSE},
        {"system stream", MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System), S_FALSE},
    };
    for (const InputCase& c : cases) {
        EXPECT_EQ(c.hrExpected, CheckMpeg1InputType(&c.mt)) << c.pszName;
    }
    EXPECT_EQ(S_FALSE, CheckMpeg1InputType(nullptr));
}

// Major type and subtype must both match: the second type is wrong only in its subtype, the third
// only in its major type.
TEST(Mpeg1MediaTypes, OutputAcceptsOnlyTheSystemStream) {
    const CMediaType system = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System);
    EXPECT_EQ(S_OK, CheckMpeg1OutputType(&system));
    const CMediaType other = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Video);
    EXPECT_EQ(S_FALSE, CheckMpeg1OutputType(&other));
    const CMediaType video = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1System);
    EXPECT_EQ(S_FALSE, CheckMpeg1OutputType(&video));
}

TEST(Mpeg1MediaTypes, OfferedOutputTypeReplacesWhatWasThere) {
    CMediaType mt = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx,
                             WaveBlock{WAVE_FORMAT_MPEG, 44100});
    // Starts from the opposite of the expected state, so the fixed size seen below can only come
    // from SetMpeg1OutputType.
    mt.SetVariableSize();
    SetMpeg1OutputType(&mt);
    EXPECT_EQ(MEDIATYPE_Stream, *mt.Type());
    EXPECT_EQ(MEDIASUBTYPE_MPEG1System, *mt.Subtype());
    EXPECT_EQ(GUID_NULL, *mt.FormatType());
    EXPECT_EQ(nullptr, mt.Format());
    EXPECT_EQ(0u, mt.FormatLength());
    EXPECT_TRUE(mt.IsFixedSize());
    // A sample size of 1 suits a byte stream, as a buffer of any length is then a whole number of
    // samples.
    EXPECT_EQ(1u, mt.GetSampleSize());
    // What is offered must also pass the output check, or the two functions would disagree about
    // the same type.
    EXPECT_EQ(S_OK, CheckMpeg1OutputType(&mt));
}

}  // namespace
