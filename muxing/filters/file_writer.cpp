/*
 * Writes received samples to the output at the byte offset their start time gives. Samples pass
 * from the pin's Receive through QueueSample to WriteQueuedSample, either directly or on m_Queue's
 * thread. Activating the pin starts a run, end of stream drains the queue and marks the run ended,
 * and only then does Commit publish the file. The threads share m_hrWrite: the first failure
 * stored there turns away later samples, end of stream and Commit until a later run starts.
 */
#include "muxing/filters/file_writer.h"

#include <cstring>
#include <new>

#include "platform/dshow/media_guids.h"
#include "platform/win32/error_codes.h"

namespace tarn::tarnmux {

namespace {

// {6B0F3C1E-58D2-4A77-9E1B-3C5D7A9F2E42}
constexpr CLSID CLSID_TarnmuxFileWriter = {
    0x6B0F3C1E, 0x58D2, 0x4A77, {0x9E, 0x1B, 0x3C, 0x5D, 0x7A, 0x9F, 0x2E, 0x42}};

// Large samples make few hand-overs; the queue's depth keeps one being filled while others wait.
constexpr LONG kOutputSampleBytes = 256 * 1024;
// With 256 KiB each, this asks for 2 MiB of buffers in total.
constexpr LONG kOutputSamples = 8;

}  // namespace

CFileWriterInputPin::CFileWriterInputPin(CFileWriterFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(L"tarnmux file writer pin", pFilter, pLock, phr, L"Input"),
      m_pWriter(pFilter) {}

HRESULT CFileWriterInputPin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    return *pmt->Type() == MEDIATYPE_Stream && *pmt->Subtype() == MEDIASUBTYPE_MPEG1System
               ? S_OK
               : S_FALSE;
}

HRESULT CFileWriterInputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Stream);
    pmt->SetSubtype(&MEDIASUBTYPE_MPEG1System);
    return S_OK;
}

HRESULT CFileWriterInputPin::Receive(IMediaSample* pSample) {
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE stops here too: a flushing pin answers with it, and that sample must not reach the
    // queue.
    if (hr != S_OK) return hr;
    return m_pWriter->QueueSample(pSample);
}

HRESULT CFileWriterInputPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pWriter->EndRun();
}

HRESULT CFileWriterInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == nullptr) return E_POINTER;
    pProps->cBuffers = kOutputSamples;
    pProps->cbBuffer = kOutputSampleBytes;
    pProps->cbAlign = 1;
    pProps->cbPrefix = 0;
    return S_OK;
}

HRESULT CFileWriterInputPin::Active() {
    // A failed open or rewind refuses the activation before the base class has changed anything.
    const HRESULT hr = m_pWriter->StartRun();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::Active();
}

HRESULT CFileWriterInputPin::Inactive() {
    m_pWriter->StopRun();
    return CBaseInputPin::Inactive();
}

CFileWriterFilter::CFileWriterFilter(const char* pszPath, ISystemStreamOutput* pOutput,
                                     bool bWriteBehind, HRESULT* phr)
    : CBaseFilter(L"tarnmux file writer", nullptr, &m_csFilter, CLSID_TarnmuxFileWriter, phr),
      m_bWriteBehind(bWriteBehind),
      m_Pin(this, &m_csFilter, phr) {
    if (pOutput != nullptr) m_pOutput = pOutput;
    // The terminator must fit as well, so the length has to stay below PATH_MAX. A failure already
    // set by a base or pin constructor is kept.
    if (std::strlen(pszPath) >= sizeof(m_szPath)) {
        if (phr != nullptr && SUCCEEDED(*phr))
            *phr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    std::strcpy(m_szPath, pszPath);
}

// The queue's thread writes through this filter: it ends before any member goes.
CFileWriterFilter::~CFileWriterFilter() { m_Queue.Stop(); }

HRESULT CFileWriterFilter::Create(const char* pszPath, CFileWriterFilter** ppFilter) {
    if (ppFilter == nullptr || pszPath == nullptr) return E_POINTER;
    return CreateFor(pszPath, nullptr, true, ppFilter);
}

HRESULT CFileWriterFilter::Create(ISystemStreamOutput* pOutput, bool bWriteBehind,
                                  CFileWriterFilter** ppFilter) {
    if (ppFilter == nullptr || pOutput == nullptr) return E_POINTER;
    return CreateFor("", pOutput, bWriteBehind, ppFilter);
}

HRESULT CFileWriterFilter::CreateFor(const char* pszPath, ISystemStreamOutput* pOutput,
                                     bool bWriteBehind, CFileWriterFilter** ppFilter) {
    *ppFilter = nullptr;
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CFileWriterFilter(pszPath, pOutput, bWriteBehind, &hr);
    if (pFilter == nullptr) return E_OUTOFMEMORY;
    pFilter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        // Dropping the one reference destroys the half-built filter; its destructor is private.
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}

CBasePin* CFileWriterFilter::GetPin(int n) { return n == 0 ? &m_Pin : nullptr; }

HRESULT CFileWriterFilter::Open() {
    CAutoLock lock(&m_csReceive);
    return OpenLocked();
}

HRESULT CFileWriterFilter::OpenLocked() {
    // An early Open leaves its file for StartRun, which then finds it open and rewinds it instead.
    if (m_pOutput->IsOpen()) return S_OK;
    // A given output is opened by its owner, once.
    if (m_pOutput != &m_File) return E_UNEXPECTED;
    return m_File.Open(m_szPath);
}

HRESULT CFileWriterFilter::StartRun() {
    CAutoLock lock(&m_csReceive);
    HRESULT hr = S_OK;
    if (m_pOutput->IsOpen()) {
        // Every run writes a stream of its own from position 0.
        hr = m_pOutput->Rewind();
    } else {
        hr = OpenLocked();
    }
    if (FAILED(hr)) return hr;
    m_bEnded.store(false);
    // Cleared before the queue starts, since WriteQueuedSample turns samples away while an old
    // failure stands.
    m_hrWrite.store(S_OK);
    m_llBytesWritten.store(0, std::memory_order_relaxed);
    return m_bWriteBehind ? m_Queue.Start() : S_OK;
}

void CFileWriterFilter::StopRun() { m_Queue.Stop(); }

HRESULT CFileWriterFilter::Fail(HRESULT hr) {
    // Callers hold m_csReceive, so one failure wins and EC_ERRORABORT goes out once per run; later
    // codes are returned but not stored.
    if (SUCCEEDED(m_hrWrite.load())) {
        m_hrWrite.store(hr);
        m_pOutput->Abandon();
        NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    return hr;
}

HRESULT CFileWriterFilter::QueueSample(IMediaSample* pSample) {
    const HRESULT hrBefore = m_hrWrite.load();
    if (FAILED(hrBefore)) return hrBefore;
    if (m_bEnded.load()) return VFW_E_SAMPLE_REJECTED_EOS;

    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    // The times are byte offsets, not clock times: start 1000 and stop 1512 demand exactly 512
    // bytes of data. A sample with only a start time gives a success code other than S_OK and
    // skips that comparison.
    HRESULT hr = pSample->GetTime(&rtStart, &rtStop);
    const LONG cbData = pSample->GetActualDataLength();
    // Without a position the bytes have no place in the file.
    if (SUCCEEDED(hr) &&
        (cbData < 0 || rtStart < 0 || (hr == S_OK && rtStop - rtStart != cbData))) {
        hr = E_INVALIDARG;
    }
    if (FAILED(hr)) {
        CAutoLock lock(&m_csReceive);
        return Fail(hr);
    }
    hr = m_bWriteBehind ? m_Queue.Push(pSample) : WriteQueuedSample(pSample);
    // A write that failed meanwhile has its own code.
    const HRESULT hrWrite = m_hrWrite.load();
    return FAILED(hrWrite) ? hrWrite : hr;
}

HRESULT CFileWriterFilter::WriteQueuedSample(IMediaSample* pSample) {
    CAutoLock lock(&m_csReceive);
    // Samples queued behind the one that failed can still arrive here; they must not touch the
    // abandoned output.
    const HRESULT hrBefore = m_hrWrite.load();
    if (FAILED(hrBefore)) return hrBefore;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    HRESULT hr = pSample->GetTime(&rtStart, &rtStop);
    if (FAILED(hr)) return Fail(hr);
    const LONG cbData = pSample->GetActualDataLength();
    BYTE* pData = nullptr;
    hr = pSample->GetPointer(&pData);
    if (FAILED(hr)) return Fail(hr);
    // QueueSample has refused negative lengths, so the cast keeps the value.
    hr = m_pOutput->WriteAt(rtStart, pData, static_cast<size_t>(cbData));
    if (FAILED(hr)) return Fail(hr);
    // Counts bytes written, not the file's size: 100 bytes written twice at position 0 count as
    // 200.
    m_llBytesWritten.fetch_add(cbData, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CFileWriterFilter::WaitForWrites() {
    // Waits without m_csReceive, because the queue's thread needs that lock in WriteQueuedSample
    // and could never finish while it was held here.
    const HRESULT hrDrain = m_bWriteBehind ? m_Queue.Drain() : S_OK;
    const HRESULT hrWrite = m_hrWrite.load();
    return FAILED(hrWrite) ? hrWrite : hrDrain;
}

HRESULT CFileWriterFilter::EndRun() {
    // Every byte is in the file before the run is told complete.
    const HRESULT hrDrain = m_bWriteBehind ? m_Queue.Drain() : S_OK;
    {
        CAutoLock lock(&m_csReceive);
        const HRESULT hr = m_hrWrite.load();
        if (FAILED(hr)) return hr;
        if (FAILED(hrDrain)) return hrDrain;
        // A repeated end of stream succeeds without sending EC_COMPLETE again.
        if (m_bEnded.load()) return S_OK;
        m_bEnded.store(true);
    }
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT CFileWriterFilter::Commit() {
    CAutoLock lock(&m_csReceive);
    const HRESULT hrWrite = m_hrWrite.load();
    if (FAILED(hrWrite)) return hrWrite;
    if (!m_bEnded.load()) return VFW_E_WRONG_STATE;
    // After a successful commit m_File is closed, so a second call ends here.
    if (!m_pOutput->IsOpen()) return E_UNEXPECTED;
    const HRESULT hr = m_pOutput->Commit();
    // Stored so that WriteResult reports it and a retry gets the same code; unlike Fail, this
    // sends no event to the graph.
    if (FAILED(hr)) m_hrWrite.store(hr);
    return hr;
}

}  // namespace tarn::tarnmux
