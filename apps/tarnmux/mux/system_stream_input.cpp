#include "apps/tarnmux/mux/system_stream_input.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "apps/tarnmux/parsers/system_stream_split_scan.h"

namespace tarn::tarnmux {

namespace {

constexpr BYTE kPictureStartCode = 0x00;

std::string StreamPrefix(BYTE bStreamId) {
    char sz[24];
    std::snprintf(sz, sizeof sz, "stream 0x%02X: ", bStreamId);
    return sz;
}

// Where the picture header lies in a video sample's first piece: the picture begins there.
size_t PictureStart(const BYTE* p, size_t cb) {
    for (size_t i = 0; i + 4 <= cb; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == kPictureStartCode) return i;
    }
    return 0;
}

// 90 kHz clock ticks as 100 ns units.
LONGLONG UnitsOfTicks(ULONGLONG llTicks) { return static_cast<LONGLONG>(llTicks * 1000 / 9); }

// The stream's offset before the smallest one is taken off: its first PTS less the time of the
// first picture or frame that begins in the packet carrying it.
HRESULT RawOffset(const std::string& path, const char* pszReadPath, const ScannedStream& stream,
                  const FIRST_PASS_FACTS& firstPass, std::optional<LONGLONG>* pllRaw,
                  std::string* pReason) {
    pllRaw->reset();
    if (!stream.llFirstPts) return S_OK;
    std::unique_ptr<CMuxInput> pProbe;
    HRESULT hr = CMuxInput::OpenStreamOf(path, stream.bStreamId, -1, &pProbe, pReason, pszReadPath,
                                         firstPass);
    if (FAILED(hr)) return hr;
    std::optional<REFERENCE_TIME> rtFirst;
    hr = FirstSampleTimeFrom(pProbe.get(), stream.llPtsPayloadBegin, &rtFirst, pReason);
    if (FAILED(hr)) return hr;
    if (rtFirst) *pllRaw = UnitsOfTicks(*stream.llFirstPts) - *rtFirst;
    return S_OK;
}

}  // namespace

HRESULT FirstSampleTimeFrom(CMuxInput* pInput, ULONGLONG llFrom,
                            std::optional<REFERENCE_TIME>* pTime, std::string* pReason) {
    pTime->reset();
    const bool bVideo = pInput->Kind() == StreamKind::Mpeg1Video;
    const size_t cbBuffer = bVideo ? pInput->VideoFormat().AllocatorBufferBytes()
                                   : CMpegAudioParser::kAllocatorBufferBytes;
    std::unique_ptr<BYTE[]> pBuffer(new (std::nothrow) BYTE[cbBuffer]);
    if (pBuffer == nullptr) return E_OUTOFMEMORY;
    for (;;) {
        ElementarySample piece;
        const HRESULT hr = pInput->ReadSample(pBuffer.get(), cbBuffer, &piece, pReason);
        if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
        if (!piece.bTimeValid) continue;
        const size_t cbInto = bVideo ? PictureStart(pBuffer.get(), piece.cbData) : 0;
        if (static_cast<ULONGLONG>(piece.llOffset) + cbInto >= llFrom) {
            *pTime = piece.rtStart;
            return S_OK;
        }
    }
}

HRESULT OpenSystemStreamInputs(const std::string& path, std::unique_ptr<CInputByteSource> pOpened,
                               std::vector<std::unique_ptr<CMuxInput>>* pInputs,
                               SYSTEM_STREAM_INPUT* pFile, std::string* pReason) {
    pReason->clear();
    pFile->path = path;
    std::unique_ptr<CInputByteSource> pSource = std::move(pOpened);
    HRESULT hr = pSource == nullptr ? CInputByteSource::Open(path, &pSource) : S_OK;
    if (FAILED(hr)) return hr;
    const char* pszReadPath = nullptr;
    // A pipe cannot be read again, and "-" cannot be opened again: each stream reads a copy.
    if (pSource->Size() < 0 || path == "-") {
        pFile->pSpool.reset(new (std::nothrow) CSpooledInput());
        if (pFile->pSpool == nullptr) return E_OUTOFMEMORY;
        hr = pFile->pSpool->Spool(pSource.get());
        if (FAILED(hr)) return hr;
        pszReadPath = pFile->pSpool->ReadPath();
        hr = CInputByteSource::Open(pszReadPath, &pSource);
    }
    if (SUCCEEDED(hr)) {
        hr = pSource->Size() >= 0
                 ? ScanSystemStreamFile(pSource->Descriptor(), pSource->Size(), &pFile->scan)
                 : ScanSystemStream(pSource.get(), &pFile->scan);
    }
    if (FAILED(hr)) return hr;
    // The size the file had when it was opened: the scan that read otherwise met a change.
    const LONGLONG llInputBytes = pSource->Size() >= 0 ? pSource->Size() : pFile->scan.llInputEnd;
    if (pFile->scan.llInputEnd != llInputBytes) return kInputChangedResult;
    pSource.reset();
    const std::vector<ScannedStream>& streams = pFile->scan.streams;
    if (streams.empty()) {
        *pReason = "an MPEG-1 system stream with no MPEG-1 video and no MPEG audio stream";
        return VFW_E_UNSUPPORTED_STREAM;
    }
    std::vector<std::unique_ptr<CMuxInput>> opened;
    std::vector<std::optional<LONGLONG>> raw(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        std::unique_ptr<CMuxInput> pInput;
        const FIRST_PASS_FACTS firstPass{llInputBytes, streams[i].nPackets, streams[i].cbPayload};
        hr = CMuxInput::OpenStreamOf(path, streams[i].bStreamId,
                                     static_cast<LONGLONG>(streams[i].cbPayload), &pInput, pReason,
                                     pszReadPath, firstPass);
        if (SUCCEEDED(hr)) {
            hr = RawOffset(path, pszReadPath, streams[i], firstPass, &raw[i], pReason);
        }
        if (FAILED(hr)) {
            if (!pReason->empty()) *pReason = StreamPrefix(streams[i].bStreamId) + *pReason;
            return hr;
        }
        opened.push_back(std::move(pInput));
    }
    std::optional<LONGLONG> llSmallest;
    for (const std::optional<LONGLONG>& llRaw : raw) {
        if (llRaw && (!llSmallest || *llRaw < *llSmallest)) llSmallest = llRaw;
    }
    for (size_t i = 0; i < opened.size(); ++i) {
        opened[i]->SetTimeOffset(raw[i] ? *raw[i] - *llSmallest : 0);
        pInputs->push_back(std::move(opened[i]));
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
