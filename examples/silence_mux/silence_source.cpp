/*
 * Generates silent audio frames in memory and pushes them downstream from a thread that the output
 * pin owns. The filter's factory turns a length in seconds into a frame count, and the thread's
 * loop runs up to that count. Activation brings up the base pin before the thread starts;
 * deactivation raises the stop flag, shuts the base pin down and then joins. After the last frame
 * the thread sends end of stream, while a failure that no stop explains is posted to the graph as
 * an error.
 */
#include "silence_source.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/dshow/audio_formats.h"
#include "platform/dshow/media_guids.h"

namespace {

// {4E2C7F0A-9B31-4D56-8A1E-2F6B3C9D7E10}
constexpr CLSID CLSID_SilenceSource = {
    0x4E2C7F0A, 0x9B31, 0x4D56, {0x8A, 0x1E, 0x2F, 0x6B, 0x3C, 0x9D, 0x7E, 0x10}};

constexpr DWORD kSampleRate = 48000;
constexpr DWORD kBitRate = 192000;
constexpr LONGLONG kSamplesPerFrame = 1152;
// 144 × bit rate / sample rate; 48 kHz never needs a padding slot.
constexpr LONG kFrameBytes = 576;
// Layer II, no CRC, 192 kb/s, 48 kHz, stereo. With every bit allocation zero the frame holds
// no samples at all: it decodes to silence.
constexpr BYTE kFrameHeader[4] = {0xFF, 0xFD, 0xA4, 0x00};

// Works from the frame number instead of adding up durations, so rounding can't accumulate. The
// result is in 100 ns units: frame 1 gives 1 * 1152 * 10000000 / 48000 = 240000, which is 24 ms.
REFERENCE_TIME FrameStart(int nFrame) {
    return nFrame * kSamplesPerFrame * 10'000'000 / kSampleRate;
}

}  // namespace

CSilencePin::CSilencePin(CSilenceSource* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(L"silence pin", pFilter, pLock, phr, L"Output"), m_pSource(pFilter) {}

// Destroying a std::thread that is still joinable terminates the process, so even a thread that
// has run to its end must be joined. The stop flag is not raised here; that is left to Inactive.
CSilencePin::~CSilencePin() {
    if (m_Thread.joinable()) m_Thread.join();
}

// Accepts only a type equal to the single one GetMediaType offers, so the two can't drift apart.
HRESULT CSilencePin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    CMediaType offered;
    const HRESULT hr = GetMediaType(0, &offered);
    if (FAILED(hr)) return hr;
    return *pmt == offered ? S_OK : S_FALSE;
}

HRESULT CSilencePin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->SetVariableSize();
    MPEG1WAVEFORMAT wf{};
    wf.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    wf.wfx.nChannels = 2;
    wf.wfx.nSamplesPerSec = kSampleRate;
    wf.wfx.nAvgBytesPerSec = kBitRate / 8;
    wf.wfx.nBlockAlign = kFrameBytes;
    // cbSize counts only the bytes that follow the WAVEFORMATEX part.
    wf.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    wf.fwHeadLayer = ACM_MPEG_LAYER2;
    wf.dwHeadBitrate = kBitRate;
    wf.fwHeadMode = ACM_MPEG_STEREO;
    wf.wHeadEmphasis = 1;
    wf.fwHeadFlags = ACM_MPEG_ID_MPEG1 | ACM_MPEG_PROTECTIONBIT;
    return pmt->SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof(wf)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSilencePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    if (pAlloc == nullptr || pRequest == nullptr) return E_POINTER;
    // The downstream wishes are kept where they are larger and raised to this pin's minimum where
    // they are not.
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 4);
    wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, kFrameBytes);
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked, and DeliverFrame writes a whole frame without
    // checking the buffer's size.
    return actual.cbBuffer < kFrameBytes ? E_FAIL : S_OK;
}

HRESULT CSilencePin::Active() {
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // A thread that finished by itself in an earlier run is still joinable, and assigning over it
    // would terminate the process.
    if (m_Thread.joinable()) m_Thread.join();
    m_bStopRequested.store(false);
    try {
        m_Thread = std::thread(&CSilencePin::Stream, this);
    } catch (const std::system_error&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) CBaseOutputPin::Inactive();
    return hr;
}

HRESULT CSilencePin::Inactive() {
    // Raised before the allocator is decommitted, so that Stream takes the failing buffer request
    // for a stop and posts no error.
    m_bStopRequested.store(true);
    // Decommitting the allocator wakes a thread that waits for a buffer.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (m_Thread.joinable()) m_Thread.join();
    return hr;
}

HRESULT CSilencePin::DeliverFrame(int nFrame) {
    IMediaSample* pSample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* pData = nullptr;
    hr = pSample->GetPointer(&pData);
    if (SUCCEEDED(hr)) {
        // Buffers are reused, so the whole frame is cleared before the header goes in; the zeros
        // are the empty bit allocations.
        std::memset(pData, 0, kFrameBytes);
        std::memcpy(pData, kFrameHeader, sizeof(kFrameHeader));
        hr = pSample->SetActualDataLength(kFrameBytes);
    }
    REFERENCE_TIME rtStart = FrameStart(nFrame);
    REFERENCE_TIME rtStop = FrameStart(nFrame + 1);
    if (SUCCEEDED(hr)) hr = pSample->SetTime(&rtStart, &rtStop);
    if (SUCCEEDED(hr)) hr = pSample->SetSyncPoint(TRUE);
    if (SUCCEEDED(hr)) hr = Deliver(pSample);
    pSample->Release();
    return hr;
}

void CSilencePin::Stream() {
    for (int nFrame = 0; nFrame < m_pSource->m_nFrames; ++nFrame) {
        if (m_bStopRequested.load()) return;
        const HRESULT hr = DeliverFrame(nFrame);
        // S_FALSE from downstream also ends the loop, without an error event and without end of
        // stream.
        if (hr == S_OK) continue;
        // A stop decommits the allocator under us; anything else ends the run with an error.
        if (FAILED(hr) && !m_bStopRequested.load()) m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
        return;
    }
    DeliverEndOfStream();
}

CSilenceSource::CSilenceSource(int nFrames, HRESULT* phr)
    : CBaseFilter(L"silence source", nullptr, &m_csFilter, CLSID_SilenceSource, phr),
      m_nFrames(nFrames),
      m_Pin(this, &m_csFilter, phr) {}

HRESULT CSilenceSource::Create(int nSeconds, CSilenceSource** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (nSeconds <= 0) return E_INVALIDARG;
    // Rounds up to whole frames: 2 s is 96000 samples, and (96000 + 1151) / 1152 gives 84 frames,
    // or 2.016 s.
    const int nFrames = static_cast<int>((nSeconds * LONGLONG{kSampleRate} + kSamplesPerFrame - 1) /
                                         kSamplesPerFrame);
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CSilenceSource(nFrames, &hr);
    if (pFilter == nullptr) return E_OUTOFMEMORY;
    // Takes the caller's reference before the result is checked, so that the release on failure
    // drops the last one and destroys the filter.
    pFilter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}
