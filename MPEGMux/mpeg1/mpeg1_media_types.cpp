/*
 * Decides which connections the multiplexer accepts, by comparing GUIDs and two fields copied out
 * of a wave format block, and fills in the single output type. Both checks answer a null or
 * unsuitable type with S_FALSE rather than an error code.
 */
#include "MPEGMux/mpeg1/mpeg1_media_types.h"

#include <cstddef>
#include <cstring>

#include "platform/dshow/audio_formats.h"
#include "platform/dshow/media_guids.h"

namespace {

// The block must reach past nSamplesPerSec, the later of the two fields read.
constexpr ULONG kWaveFormatFieldsBytes = offsetof(WAVEFORMATEX, nSamplesPerSec) + sizeof(DWORD);

struct WAVE_FIELDS {
    WORD wFormatTag;
    DWORD nSamplesPerSec;
};

// False when the block is missing or too short to hold the fields.
bool ReadWaveFields(const CMediaType* pmt, WAVE_FIELDS* pFields) {
    // 8 bytes are enough: the tag sits at offset 0 and the rate at offsets 4 to 7, so a block
    // shorter than a full WAVEFORMATEX can pass.
    if (pmt->Format() == nullptr || pmt->FormatLength() < kWaveFormatFieldsBytes) return false;
    // The block comes from another filter: no alignment can be assumed.
    std::memcpy(&pFields->wFormatTag, pmt->Format() + offsetof(WAVEFORMATEX, wFormatTag),
                sizeof(WORD));
    std::memcpy(&pFields->nSamplesPerSec, pmt->Format() + offsetof(WAVEFORMATEX, nSamplesPerSec),
                sizeof(DWORD));
    return true;
}

bool IsMpeg1VideoSubtype(const GUID& subtype) {
    return subtype == MEDIASUBTYPE_MPEG1Payload || subtype == MEDIASUBTYPE_MPEG1Video;
}

bool IsMpeg1AudioSubtype(const GUID& subtype) {
    return subtype == MEDIASUBTYPE_MPEG1AudioPayload || subtype == MEDIASUBTYPE_MPEG1Audio;
}

}  // namespace

HRESULT CheckMpeg1InputType(const CMediaType* pmt) {
    if (pmt == nullptr) return S_FALSE;
    const bool bWaveFormat = *pmt->FormatType() == FORMAT_WaveFormatEx;
    WAVE_FIELDS wave{};
    // Tested before the major type, so a block that is too short refuses video and line-21 types
    // as well.
    if (bWaveFormat && !ReadWaveFields(pmt, &wave)) return S_FALSE;

    const GUID& major = *pmt->Type();
    bool bCandidate = false;
    if (major == MEDIATYPE_Video) {
        bCandidate = IsMpeg1VideoSubtype(*pmt->Subtype());
    } else if (major == MEDIATYPE_Audio) {
        // The tag is enough on its own, whatever the audio subtype; without a wave block only the
        // subtype can qualify.
        bCandidate = IsMpeg1AudioSubtype(*pmt->Subtype()) ||
                     (bWaveFormat && wave.wFormatTag == WAVE_FORMAT_MPEGLAYER3);
    } else if (major == MEDIATYPE_AUXLine21Data) {
        bCandidate = true;
    }
    if (!bCandidate) return S_FALSE;
    // Types without a wave block skip the rate test. With one, 16000 passes and 15999 does not,
    // whatever the major type.
    if (bWaveFormat && wave.nSamplesPerSec < kMpeg1MinAudioSampleRate) return S_FALSE;
    return S_OK;
}

HRESULT CheckMpeg1OutputType(const CMediaType* pmt) {
    if (pmt == nullptr) return S_FALSE;
    return *pmt->Type() == MEDIATYPE_Stream && *pmt->Subtype() == MEDIASUBTYPE_MPEG1System
               ? S_OK
               : S_FALSE;
}

void SetMpeg1OutputType(CMediaType* pmt) {
    // Must come first: it resets the structure and would wipe the fields set below.
    pmt->InitMediaType();
    pmt->SetSampleSize(1);
    pmt->SetType(&MEDIATYPE_Stream);
    pmt->SetSubtype(&MEDIASUBTYPE_MPEG1System);
    pmt->SetFormatType(&GUID_NULL);
}
