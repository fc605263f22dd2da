/*
 * Streams one parsed elementary stream through a single pin, on the thread of a pacing window in
 * which the filter holds a seat. Connecting arms the seat and Active starts it; from then on
 * PrepareSample fills a buffer and DeliverPrepared sends it, with m_pPrepared holding the sample
 * in between. Inactive cancels the seat, frees a blocked thread, leaves the window and arms the
 * seat again for the next run. Progress and results pass to other threads through the filter's
 * atomics.
 */
#include "muxing/filters/elementary_source.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace tarn::tarnmux {

namespace {

// {6B0F3C1E-58D2-4A77-9E1B-3C5D7A9F2E41}
constexpr CLSID CLSID_TarnmuxElementarySource = {
    0x6B0F3C1E, 0x58D2, 0x4A77, {0x9E, 0x1B, 0x3C, 0x5D, 0x7A, 0x9F, 0x2E, 0x41}};

// Results by which the allocator or the downstream pin say the run is being stopped.
bool MeansStopping(HRESULT hr) { return hr == VFW_E_NOT_COMMITTED || hr == VFW_E_WRONG_STATE; }

}  // namespace

// The base class is given the filter's stream pointer here, so the filter must declare m_pStream
// before its pin.
CElementarySourcePin::CElementarySourcePin(CElementarySourceFilter* pFilter, CCritSec* pLock,
                                           HRESULT* phr)
    : CStreamOutputPin(L"tarnmux source pin", pFilter, pLock, phr, pFilter->m_pStream.get()),
      m_pSource(pFilter) {}

// Does nothing if the filter's destructor has already shut the pin down, because Inactive clears
// m_bStreaming.
CElementarySourcePin::~CElementarySourcePin() { Shutdown(); }

HRESULT CElementarySourcePin::CompleteConnect(IPin* pReceivePin) {
    const HRESULT hr = CStreamOutputPin::CompleteConnect(pReceivePin);
    if (SUCCEEDED(hr)) m_pSource->m_pWindow->Arm(m_pSource->m_iSeat);
    return hr;
}

HRESULT CElementarySourcePin::BreakConnect() {
    m_pSource->m_pWindow->Disarm(m_pSource->m_iSeat);
    return CStreamOutputPin::BreakConnect();
}

HRESULT CElementarySourcePin::Active() {
    HRESULT hr = CStreamOutputPin::Active();
    if (FAILED(hr)) return hr;
    // The last run's flags are cleared before Start, since the window's thread may set them as
    // soon as the seat runs.
    m_bStopRequested.store(false);
    m_pSource->m_hrStream.store(S_OK);
    m_pSource->m_bEndOfStream.store(false);
    hr = m_pSource->m_pWindow->Start(m_pSource->m_iSeat, this);
    if (FAILED(hr)) {
        // Without a started seat the base activation is undone; m_bStreaming stays false, so
        // Shutdown will not stop a run that never began.
        CStreamOutputPin::Inactive();
        return hr;
    }
    m_bStreaming = true;
    return S_OK;
}

HRESULT CElementarySourcePin::Inactive() {
    // Set before anything is torn down, so that failures caused by the stop itself are not
    // reported to the graph as errors.
    m_bStopRequested.store(true);
    CPacingWindow* pWindow = m_pSource->m_pWindow;
    pWindow->Cancel(m_pSource->m_iSeat);
    // Decommitting wakes the window's thread if it waits for a buffer of this pin.
    const HRESULT hr = CStreamOutputPin::Inactive();
    // Comes after the decommit, because until then the window's thread may be blocked waiting for
    // a buffer. Once the seat has left, m_pPrepared belongs to this thread.
    pWindow->Leave(m_pSource->m_iSeat);
    m_bStreaming = false;
    // A sample filled but not delivered still holds one of the allocator's buffers, so its
    // reference is given back here.
    if (m_pPrepared != nullptr) {
        m_pPrepared->Release();
        m_pPrepared = nullptr;
    }
    // Ready for the next run, which starts again at media time 0.
    if (IsConnected()) pWindow->Arm(m_pSource->m_iSeat);
    return hr;
}

void CElementarySourcePin::Shutdown() {
    if (m_bStreaming) Inactive();
}

HRESULT CElementarySourcePin::PrepareSample(bool* pbTimed, REFERENCE_TIME* prtStart) {
    IMediaSample* pSample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
    // A stop shows up as a failed buffer request and becomes S_FALSE, which ends the stream
    // quietly. Unlike the S_FALSE from ReadSample below, it sends no end of stream.
    if (FAILED(hr)) return MeansStopping(hr) || m_bStopRequested.load() ? S_FALSE : hr;

    BYTE* pBuffer = nullptr;
    hr = pSample->GetPointer(&pBuffer);
    const LONG cbBuffer = pSample->GetSize();
    ElementarySample piece;
    if (SUCCEEDED(hr)) {
        // A negative size is raised to 0, as the cast to size_t would turn it into a huge one.
        hr = m_pSource->m_pStream->ReadSample(
            pBuffer, static_cast<size_t>(std::max<LONG>(0, cbBuffer)), &piece);
    }
    if (hr != S_OK) {
        // Nothing was read into the buffer that could be sent, so it goes back before the end of
        // stream is passed on. S_FALSE from ReadSample means the end; a failure is returned
        // without an event from here.
        pSample->Release();
        if (hr == S_FALSE) {
            // In the seat's turn, as its samples were: the multiplexer hears of every end in
            // the same place among the samples on every run.
            const HRESULT hrEnd = DeliverEndOfStream();
            m_pSource->m_bEndOfStream.store(true);
            // As with a failed sample: the run could not end otherwise.
            if (FAILED(hrEnd) && !MeansStopping(hrEnd) && !m_bStopRequested.load()) {
                m_pSource->NotifyEvent(EC_ERRORABORT, hrEnd, 0);
            }
        }
        return hr;
    }
    // The position just after the piece: one of 500 bytes at offset 1000 stores 1500. Relaxed
    // order is enough, as the number only shows progress and guards no other data.
    m_pSource->m_llBytesRead.store(piece.llOffset + static_cast<LONGLONG>(piece.cbData),
                                   std::memory_order_relaxed);

    pSample->SetActualDataLength(static_cast<LONG>(piece.cbData));
    REFERENCE_TIME rtStart = piece.rtStart;
    REFERENCE_TIME rtStop = piece.rtStop;
    // Times and flags are set on every sample, null and FALSE included, because the allocator
    // reuses its samples and an old value could otherwise go out with new data.
    pSample->SetTime(piece.bTimeValid ? &rtStart : nullptr, piece.bTimeValid ? &rtStop : nullptr);
    pSample->SetSyncPoint(piece.bTimeValid && piece.bSyncPoint ? TRUE : FALSE);
    // A decoding time travels as the sample's media time.
    REFERENCE_TIME rtDecode = piece.rtDecode;
    // A piece shown from 1200000 to 1600000 and decoded at 800000 carries the media time 800000 to
    // 1200000.
    REFERENCE_TIME rtDecodeStop = piece.rtDecode + (piece.rtStop - piece.rtStart);
    const bool bDecode = piece.bTimeValid && piece.bDecodeTimeValid;
    pSample->SetMediaTime(bDecode ? &rtDecode : nullptr, bDecode ? &rtDecodeStop : nullptr);
    pSample->SetDiscontinuity(FALSE);
    pSample->SetPreroll(FALSE);
    // The reference from GetDeliveryBuffer passes to m_pPrepared; DeliverPrepared releases it, or
    // Inactive if the run stops first.
    m_pPrepared = pSample;
    m_bPreparedTimed = piece.bTimeValid;
    m_rtPreparedStop = rtStop;
    *pbTimed = piece.bTimeValid;
    *prtStart = rtStart;
    return S_OK;
}

HRESULT CElementarySourcePin::DeliverPrepared() {
    IMediaSample* pSample = m_pPrepared;
    // Cleared before delivery, so that Inactive cannot release the same sample a second time.
    m_pPrepared = nullptr;
    if (pSample == nullptr) return E_UNEXPECTED;
    const HRESULT hr = Deliver(pSample);
    pSample->Release();
    // Whatever the receiver answered other than S_OK, the window gets S_FALSE: a real failure has
    // been reported by the event, and a receiver's own S_FALSE ends the stream without one.
    if (hr != S_OK) {
        // A pin that fails a sample may leave telling the graph to its upstream filter, as the
        // multiplexer does; without the event the application would wait for an end for good.
        if (FAILED(hr) && !MeansStopping(hr) && !m_bStopRequested.load()) {
            m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
        }
        return S_FALSE;
    }
    // Only a later stop time is stored, because pictures arrive in coded order: after a P-picture
    // ending at 160 ms, a B-picture ending at 80 ms leaves 160.
    if (m_bPreparedTimed &&
        m_rtPreparedStop > m_pSource->m_rtReached.load(std::memory_order_relaxed)) {
        m_pSource->m_rtReached.store(m_rtPreparedStop, std::memory_order_relaxed);
    }
    return S_OK;
}

void CElementarySourcePin::StreamingEnded(HRESULT hr) {
    // Success codes, S_FALSE among them, leave the S_OK that Active stored.
    if (FAILED(hr)) {
        m_pSource->m_hrStream.store(hr);
        m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
    }
}

CElementarySourceFilter::CElementarySourceFilter(std::unique_ptr<IElementaryStream> pStream,
                                                 CPacingWindow* pWindow, HRESULT* phr)
    : CBaseFilter(L"tarnmux source", nullptr, &m_csFilter, CLSID_TarnmuxElementarySource, phr),
      m_pStream(std::move(pStream)),
      m_pWindow(pWindow),
      m_Pin(this, &m_csFilter, phr) {
    HRESULT hr = S_OK;
    if (m_pWindow != nullptr) {
        // A shared window gets a reference of the filter's own, so the destructor can release it
        // just as it does one created here.
        m_pWindow->AddRef();
    } else {
        hr = CPacingWindow::Create(&m_pWindow);
    }
    if (SUCCEEDED(hr)) hr = m_pWindow->Join(&m_iSeat);
    // An earlier failure from the base class or the pin is kept, so the caller sees the first
    // cause.
    if (FAILED(hr) && phr != nullptr && SUCCEEDED(*phr)) *phr = hr;
}

CElementarySourceFilter::~CElementarySourceFilter() {
    // The pin is stopped here and not left to its own destructor, which runs after this body:
    // Inactive still needs the seat and the window that are given up below.
    m_Pin.Shutdown();
    // Null when creating the filter's own window failed in the constructor.
    if (m_pWindow != nullptr) {
        m_pWindow->Quit(m_iSeat);
        m_pWindow->Release();
    }
}

HRESULT CElementarySourceFilter::Create(std::unique_ptr<IElementaryStream> pStream,
                                        CPacingWindow* pWindow,
                                        CElementarySourceFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (pStream == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CElementarySourceFilter(std::move(pStream), pWindow, &hr);
    if (pFilter == nullptr) return E_OUTOFMEMORY;
    // The constructor may have joined the window before hr turned out bad; releasing this
    // reference runs the destructor, which gives the seat back.
    pFilter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}

// Opens the parser and wraps it in its stream kind; the filter owns both from then on.
template <class TStream, class TParser>
HRESULT CElementarySourceFilter::CreateFor(std::unique_ptr<TParser> pParser,
                                           std::unique_ptr<IByteSource> pSource,
                                           CPacingWindow* pWindow,
                                           CElementarySourceFilter** ppFilter) {
    // Create makes the same check, but the failures below return before reaching it and must leave
    // the caller's pointer null too.
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (pParser == nullptr) return E_POINTER;
    // Opened before anything is built around it, so a stream the parser refuses costs no filter
    // and no seat, and the parser's own result reaches the caller.
    const HRESULT hr = pParser->Open();
    if (FAILED(hr)) return hr;
    std::unique_ptr<IElementaryStream> pStream(
        new (std::nothrow) TStream(std::move(pParser), std::move(pSource)));
    if (pStream == nullptr) return E_OUTOFMEMORY;
    return Create(std::move(pStream), pWindow, ppFilter);
}

HRESULT CElementarySourceFilter::CreateVideo(std::unique_ptr<CMpeg1VideoParser> pParser,
                                             std::unique_ptr<IByteSource> pSource,
                                             CPacingWindow* pWindow,
                                             CElementarySourceFilter** ppFilter) {
    return CreateFor<CMpeg1VideoStream>(std::move(pParser), std::move(pSource), pWindow,
                                        ppFilter);
}

HRESULT CElementarySourceFilter::CreateAudio(std::unique_ptr<CMpegAudioParser> pParser,
                                             std::unique_ptr<IByteSource> pSource,
                                             CPacingWindow* pWindow,
                                             CElementarySourceFilter** ppFilter) {
    return CreateFor<CMpegAudioStream>(std::move(pParser), std::move(pSource), pWindow,
                                       ppFilter);
}

CBasePin* CElementarySourceFilter::GetPin(int n) { return n == 0 ? &m_Pin : nullptr; }

}  // namespace tarn::tarnmux
