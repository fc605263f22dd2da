/*
 * Reads a bundled elementary stream into a list of scripted samples and sets the media type that
 * goes with it. Video and audio take the same path: the whole file is loaded into fileBytes, a
 * parser is opened over that memory, ReadSamples turns each piece it returns into a step, and the
 * media type is filled in last. A file that cannot be read or parsed puts the path into *pError,
 * and the script may then already hold the steps read before the failure.
 */
#include "tests/interop/elementary_scripts.h"

#include <fstream>
#include <iterator>

#include "muxing/parsers/byte_source.h"
#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/mpeg_audio_parser.h"
#include "platform/dshow/audio_formats.h"
#include "platform/dshow/media_guids.h"

namespace interop_test {

namespace {

using namespace tarn::tarnmux;

// False means only that the file could not be opened; an empty file gives true and no bytes, which
// leaves the refusal to the parser. assign drops what the vector held before.
bool ReadFile(const std::string& path, std::vector<BYTE>* pBytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    pBytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Reads every piece the parser hands out into one scripted sample each.
template <class Parser>
HRESULT ReadSamples(Parser* pParser, LONG cbBuffer, SourceScript* pScript) {
    std::vector<BYTE> buffer(static_cast<size_t>(cbBuffer));
    for (;;) {
        ElementarySample piece;
        const HRESULT hr = pParser->ReadSample(buffer.data(), buffer.size(), &piece);
        // S_FALSE marks the end of the stream. It is a success code, so FAILED would let it
        // through, and a step would be made of a piece that was not read.
        if (hr == S_FALSE) return S_OK;
        if (FAILED(hr)) return hr;
        SourceStep step;
        // The buffer is reused for the next piece, so the step takes its own copy of the cbData
        // bytes filled this time.
        step.bytes.assign(buffer.begin(), buffer.begin() + static_cast<long>(piece.cbData));
        step.bTimeValid = piece.bTimeValid;
        // The piece has one flag for both of its times, so start and stop are valid or invalid
        // together.
        step.bStopValid = piece.bTimeValid;
        step.rtStart = piece.rtStart;
        step.rtStop = piece.rtStop;
        step.bSyncPoint = piece.bSyncPoint;
        pScript->push_back(std::move(step));
    }
}

}  // namespace

HRESULT ReadVideoScript(const std::string& path, ElementaryScript* pScript, std::string* pError) {
    if (!ReadFile(path, &pScript->fileBytes)) {
        *pError = "cannot read " + path;
        return E_FAIL;
    }
    CMemoryByteSource source(pScript->fileBytes.data(), pScript->fileBytes.size());
    CMpeg1VideoParser parser(&source);
    HRESULT hr = parser.Open();
    if (SUCCEEDED(hr)) {
        // Format() is asked only once Open has succeeded. The same size is used for the read
        // buffer, which keeps every step within cbBuffer.
        pScript->cbBuffer = static_cast<LONG>(parser.Format().AllocatorBufferBytes());
        hr = ReadSamples(&parser, pScript->cbBuffer, &pScript->script);
    }
    if (FAILED(hr)) {
        *pError = path + ": " + parser.Error().Text();
        return hr;
    }
    pScript->mediaType = CMediaType(&MEDIATYPE_Video);
    pScript->mediaType.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    return S_OK;
}

HRESULT ReadAudioScript(const std::string& path, ElementaryScript* pScript, std::string* pError) {
    if (!ReadFile(path, &pScript->fileBytes)) {
        *pError = "cannot read " + path;
        return E_FAIL;
    }
    CMemoryByteSource source(pScript->fileBytes.data(), pScript->fileBytes.size());
    CMpegAudioParser parser(&source);
    HRESULT hr = parser.Open();
    if (SUCCEEDED(hr)) {
        pScript->cbBuffer = static_cast<LONG>(CMpegAudioParser::kAllocatorBufferBytes);
        hr = ReadSamples(&parser, pScript->cbBuffer, &pScript->script);
    }
    if (FAILED(hr)) {
        *pError = path + ": " + parser.Error().Text();
        return hr;
    }
    const MpegAudioHeader& header = parser.Format().header;
    const bool bLayer3 = header.uLayer == 3;
    // Fields not set below stay 0, cbSize among them.
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = bLayer3 ? WAVE_FORMAT_MPEGLAYER3 : WAVE_FORMAT_MPEG;
    wfx.nChannels = static_cast<WORD>(header.Channels());
    wfx.nSamplesPerSec = header.uSampleRate;
    pScript->mediaType = CMediaType(&MEDIATYPE_Audio);
    // Layer 3 travels under the subtype of its format tag, as MP3 decoders offer it.
    pScript->mediaType.SetSubtype(bLayer3 ? &MEDIASUBTYPE_MP3 : &MEDIASUBTYPE_MPEG1AudioPayload);
    pScript->mediaType.SetFormatType(&FORMAT_WaveFormatEx);
    if (!pScript->mediaType.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx))) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace interop_test
