#include "MPEGMux/common/base_mux_input_pin.h"

#include "MPEGMux/common/base_mux.h"
#include "MPEGMux/common/sample_queue.h"
#include "platform/dshow/media_guids.h"
#include "trace/trace_message.h"
#include "trace/value_text.h"

namespace {

// The trace lines name every stream by this letter.
constexpr char kStreamLetter = 'V';

}  // namespace

CBaseMuxInputPin::CBaseMuxInputPin(LPCWSTR pObjectName, CBaseMux* pMux, CCritSec* pLock,
                                   HRESULT* phr, LPCWSTR pName, int nIndex)
    : CBaseInputPin(pObjectName, pMux, pLock, phr, pName), m_pMux(pMux), m_nIndex(nIndex) {}

CBaseMuxInputPin::~CBaseMuxInputPin() { DestroyQueue(); }

void CBaseMuxInputPin::DestroyQueue() {
    // A flush on another thread never holds a queue being destroyed, nor a writer one of its
    // blocks.
    CAutoLock queueLife(&m_csQueueLife);
    CAutoLock lock(&m_pMux->m_csWrite);
    delete m_pQueue.exchange(nullptr);
}

HRESULT CBaseMuxInputPin::Active() {
    if (IsConnected() && m_pQueue.load() == nullptr) {
        CSampleQueue* pQueue = m_pMux->CreateQueue(&m_pMux->m_Storage, m_nIndex);
        if (pQueue == nullptr) return E_OUTOFMEMORY;
        {
            CAutoLock lock(&pQueue->m_csQueue);
            pQueue->m_mt = m_mt;
        }
        ALLOCATOR_PROPERTIES properties{};
        if (m_pAllocator != nullptr && SUCCEEDED(m_pAllocator->GetProperties(&properties))) {
            pQueue->SetBufferSize(properties.cbBuffer);
        }
        CAutoLock queueLife(&m_csQueueLife);
        m_pQueue.store(pQueue);
    }
    m_rtLast.store(0);
    return S_OK;
}

HRESULT CBaseMuxInputPin::Inactive() {
    DestroyQueue();
    return CBaseInputPin::Inactive();
}

HRESULT CBaseMuxInputPin::CheckMediaType(const CMediaType* pmt) {
    return m_pMux->CheckPinMediaType(m_nIndex, pmt);
}

HRESULT CBaseMuxInputPin::SetMediaType(const CMediaType* pmt) {
    const HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pMux->SetPinMediaType(m_nIndex, pmt);
}

HRESULT CBaseMuxInputPin::CheckConnect(IPin* pPin) {
    const HRESULT hr = m_pMux->CheckPinConnect(m_nIndex, pPin);
    if (FAILED(hr)) return hr;
    return CBasePin::CheckConnect(pPin);
}

HRESULT CBaseMuxInputPin::BreakConnect() {
    m_pMux->BreakPinConnect(m_nIndex);
    return CBaseInputPin::BreakConnect();
}

HRESULT CBaseMuxInputPin::CompleteConnect(IPin* pReceivePin) {
    const HRESULT hr = CBasePin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return m_pMux->CompletePinConnect(m_nIndex, pReceivePin);
}

REFERENCE_TIME CBaseMuxInputPin::GetLastTime() { return m_rtLast.load(); }

HRESULT CBaseMuxInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&m_pMux->m_csReceive);
    CSampleQueue* pQueue = m_pQueue.load();
    if (pQueue == nullptr) return S_OK;
    {
        CAutoLock queueLock(&pQueue->m_csQueue);
        if (pQueue->m_bEndOfStream) return S_OK;
    }
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (FAILED(hr)) return hr;
    // S_FALSE: the flush has begun, and its queue may not know yet while the flush waits for a
    // write in progress. The sample is discarded here, before this thread waits for anything.
    if (hr == S_FALSE) {
        TraceMessage("\nCBaseMuxInputPin::Receive(%c): discard sample because I am flushing",
                     kStreamLetter);
        return S_OK;
    }
    {
        const AM_SAMPLE2_PROPERTIES* pProps = SampleProps();
        const REFERENCE_TIME rtTime =
            (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? pProps->tStart : m_rtLast.load();
        const DWORD dwKind = pQueue->GetKind();
        if (dwKind & SAMPLE_QUEUE_KIND_WAIT_KEY_FRAME) {
            if (rtTime < 0 || !(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) {
                TraceMessage(
                    "\nCBaseMuxInputPin::Receive(%c, %s): discard frame because I am waiting for "
                    "a key frame",
                    kStreamLetter, ReferenceTimeText(rtTime));
                return S_OK;
            }
            pQueue->SetKind(dwKind & ~SAMPLE_QUEUE_KIND_WAIT_KEY_FRAME);
            TraceMessage(
                "\nCBaseMuxInputPin::Receive(%c, %s%s): First key frame received ==========",
                kStreamLetter, ReferenceTimeText(rtTime), ", SYNC");
            if (m_mt.majortype == MEDIATYPE_Video) m_pMux->FlushPreviousSamples(rtTime);
        }
        m_rtLast.store(rtTime);
        CAutoLock queueLock(&pQueue->m_csQueue);
        pQueue->m_rtCurrent = rtTime;
    }

    hr = m_pMux->ReceiveSample(m_nIndex, pSample);
    if (FAILED(hr)) {
        // Every input refuses samples from now on, until it ends a flush or stops.
        const int nPins = m_pMux->GetInputPinCount();
        for (int i = 0; i < nPins; ++i) {
            if (CBaseMuxInputPin* pPin = m_pMux->GetInputPin(i)) pPin->SetRunTimeError(true);
        }
    }
    {
        CAutoLock queueLock(&pQueue->m_csQueue);
        m_rtLast.store(pQueue->m_rtCurrent);
    }
    return hr;
}

HRESULT CBaseMuxInputPin::EndOfStream() {
    CAutoLock lock(&m_pMux->m_csReceive);
    if (m_pMux->IsStopped()) return VFW_E_WRONG_STATE;
    TraceMessage("\nMPEGMUX:EndOfStream(%c)", kStreamLetter);
    CSampleQueue* pQueue = m_pQueue.load();
    // A pin that was not connected when the run started has no stream: answered as Receive
    // answers a sample in the same situation, with S_OK and nothing changed.
    if (pQueue == nullptr) return S_OK;
    if (!pQueue->MarkEndOfStream()) return S_OK;
    return m_pMux->CheckAllStreamsEnded();
}

HRESULT CBaseMuxInputPin::BeginFlush() {
    const HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    m_pMux->OnBeginFlush();
    {
        // The queue sets its flag before it waits for a write in progress.
        CAutoLock queueLife(&m_csQueueLife);
        if (CSampleQueue* pQueue = m_pQueue.load()) pQueue->BeginFlush();
    }
    return S_OK;
}

HRESULT CBaseMuxInputPin::EndFlush() {
    const HRESULT hr = CBaseInputPin::EndFlush();
    if (FAILED(hr)) return hr;
    {
        // Not the write lock: clearing the flag must not wait for a slow or stuck downstream.
        CAutoLock queueLife(&m_csQueueLife);
        if (CSampleQueue* pQueue = m_pQueue.load()) pQueue->EndFlush();
    }
    return m_pMux->OnPinEndFlush(m_nIndex);
}

HRESULT CBaseMuxInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        CAutoLock lock(&m_pMux->m_csReceive);
        m_pMux->OnPinNewSegment(m_nIndex, tStart, tStop, dRate);
        if (CSampleQueue* pQueue = m_pQueue.load()) pQueue->StartSegment();
    }
    // The base records the segment under the pin lock, which is the filter lock; taking it
    // while holding the streaming lock would reverse the order Stop takes them in.
    return CBasePin::NewSegment(tStart, tStop, dRate);
}
