/*
 * Takes the multiplexer's output samples, checks their stamps against the count of bytes received
 * so far, and stores the bytes per run in memory or in a file. Active opens a run when the last
 * one has been used, Receive and EndOfStream add to the last run, and Runs and EndOfStreams report
 * on them all. One mutex guards the list of runs, the reserve size and the file descriptor as
 * these methods use them.
 */
#include "tests/muxrig/stream_sink.h"

#include <unistd.h>

#include <new>

#include "platform/dshow/media_guids.h"

namespace {

// {5C1E7F3A-2B4D-4E8A-9C61-7A0D3E2F1B12}
constexpr CLSID CLSID_TestStreamSink = {
    0x5C1E7F3A, 0x2B4D, 0x4E8A, {0x9C, 0x61, 0x7A, 0x0D, 0x3E, 0x2F, 0x1B, 0x12}};

}  // namespace

CStreamSinkPin::CStreamSinkPin(CStreamSinkFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(L"test stream sink pin", pFilter, pLock, phr, L"Input") {
    // Receive, EndOfStream and Active take the last run without asking whether there is one, so
    // the list must hold a run from the start. If it cannot, the failure goes out through phr and
    // Create drops the filter.
    try {
        m_Runs.emplace_back();
    } catch (const std::bad_alloc&) {
        if (phr != nullptr) *phr = E_OUTOFMEMORY;
    }
}

void CStreamSinkPin::WriteToFile(int fd) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Fd = fd;
}

void CStreamSinkPin::Reserve(size_t cb) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The size is remembered for the runs that Active opens later; the run that is already there
    // gets its room here.
    m_cbReserve = cb;
    try {
        if (m_Fd < 0 && !m_Runs.empty()) m_Runs.back().bytes.reserve(cb);
    } catch (const std::bad_alloc&) {
        // The bytes then find room as they come, or the sample is refused.
    }
}

std::vector<STREAM_SINK_RUN> CStreamSinkPin::Runs() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Runs;
}

LONG CStreamSinkPin::EndOfStreams() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    LONG n = 0;
    for (const STREAM_SINK_RUN& run : m_Runs) n += run.nEndOfStreams;
    return n;
}

HRESULT CStreamSinkPin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    return *pmt->Type() == MEDIATYPE_Stream && *pmt->Subtype() == MEDIASUBTYPE_MPEG1System
               ? S_OK
               : S_FALSE;
}

// The caller holds m_Mutex. cbReceived is only read here; Receive moves it on after success.
HRESULT CStreamSinkPin::Keep(STREAM_SINK_RUN* pRun, const BYTE* pbData, LONG cbData) {
    if (m_Fd >= 0) {
        LONGLONG llAt = pRun->cbReceived;
        while (cbData > 0) {
            // pwrite may take fewer bytes than asked, so the loop goes on with the rest. With 1000
            // bytes for position 4096 and 600 written, the next call writes 400 at 4696. A result
            // of 0 counts as a failure, since the loop would otherwise not advance.
            const ssize_t n = ::pwrite(m_Fd, pbData, static_cast<size_t>(cbData), llAt);
            if (n <= 0) return E_FAIL;
            pbData += n;
            cbData -= static_cast<LONG>(n);
            llAt += n;
        }
        return S_OK;
    }
    try {
        pRun->bytes.insert(pRun->bytes.end(), pbData, pbData + cbData);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CStreamSinkPin::Receive(IMediaSample* pSample) {
    const HRESULT hrBase = CBaseInputPin::Receive(pSample);
    // S_FALSE from the base class also ends the call here, so a sample it turns away leaves no
    // trace in the run.
    if (hrBase != S_OK) return hrBase;

    HRESULT hr = S_OK;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        STREAM_SINK_RUN& run = m_Runs.back();
        BYTE* pBuffer = nullptr;
        const LONG cbData = pSample->GetActualDataLength();
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtStop = 0;
        // The stamps are byte positions, not times. After 2048 bytes, a sample of 1024 must be
        // stamped 2048 to 3072. A wrong stamp only marks the run; the bytes are still kept.
        if (pSample->GetTime(&rtStart, &rtStop) != S_OK || rtStart != run.cbReceived ||
            rtStop != run.cbReceived + cbData || pSample->IsSyncPoint() == S_OK ||
            pSample->IsDiscontinuity() == S_OK || pSample->IsPreroll() == S_OK) {
            run.bBadStamp = true;
        }
        hr = pSample->GetPointer(&pBuffer);
        if (SUCCEEDED(hr) && cbData > 0) hr = Keep(&run, pBuffer, cbData);
        if (SUCCEEDED(hr)) {
            // The position moves only when the bytes were kept. After a loss, a following sample
            // stamped as if nothing were missing therefore sets bBadStamp too.
            run.cbReceived += cbData;
        } else {
            run.bLostBytes = true;
        }
    }
    // The block above has ended, so the mutex is free while the filter passes the event on.
    if (FAILED(hr)) m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

HRESULT CStreamSinkPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Runs.back().nEndOfStreams;
    }
    m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT CStreamSinkPin::Active() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const STREAM_SINK_RUN& last = m_Runs.back();
        // An untouched run is used again, so the run made in the constructor serves the first
        // start, and a start and stop without data adds none.
        if (last.cbReceived != 0 || last.nEndOfStreams != 0 || last.bLostBytes) {
            try {
                m_Runs.emplace_back();
                if (m_Fd < 0) m_Runs.back().bytes.reserve(m_cbReserve);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
    }
    return CBaseInputPin::Active();
}

CStreamSinkFilter::CStreamSinkFilter(HRESULT* phr)
    : CBaseFilter(L"test stream sink", nullptr, &m_csFilter, CLSID_TestStreamSink, phr),
      m_Pin(this, &m_csFilter, phr) {}

HRESULT CStreamSinkFilter::Create(CStreamSinkFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CStreamSinkFilter(&hr);
    if (pFilter == nullptr) return E_OUTOFMEMORY;
    // The reference is taken before hr is checked, so that the failure path can give the filter up
    // through the normal release.
    pFilter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}
