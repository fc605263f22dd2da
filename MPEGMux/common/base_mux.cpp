/*
 * Serves pins by number from two pointer arrays, building each pin object when it is first asked
 * for, and turns state changes and pin events into overridable hooks. A start from Stopped gives
 * connected inputs their queues, runs the start hook and resets the queues before the base class
 * changes state; a stop changes the state first, then runs the stop hook and drops the queues.
 * Both take m_csFilter before m_csReceive. Methods holding m_csPins call others that take it
 * again, so it has to be re-entrant.
 */
#include "MPEGMux/common/base_mux.h"

#include <algorithm>
#include <cwchar>
#include <limits>
#include <new>

#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "MPEGMux/common/mux_pos_pass_thru.h"
#include "MPEGMux/common/sample_queue.h"

namespace {

constexpr LONG kMinOutputBuffer = 65536;
// Output buffers hold whole transport-sized units of 188 bytes.
constexpr LONG kOutputBufferUnit = 188;
constexpr size_t kPinNameLength = 16;

}  // namespace

CBaseMux::CBaseMux(REFCLSID clsid, LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, int nInputPins,
                   int nOutputPins, int nMaxInputPins, int nMaxOutputPins)
    : CErrorRecordingFilter(pName, pUnk, &m_csFilter, clsid, phr),
      m_nInputPins(nInputPins),
      m_nMaxInputPins(nMaxInputPins),
      m_nOutputPins(nOutputPins),
      m_nMaxOutputPins(nMaxOutputPins),
      m_Storage(phr) {
    // A maximum of 0 still gets one slot, and the empty parentheses set the slots to null, which
    // the create methods read as not built yet. The starting counts must fit in the slots, because
    // lookups index by count.
    const int nInputSlots = std::max(m_nMaxInputPins, 1);
    const int nOutputSlots = std::max(m_nMaxOutputPins, 1);
    m_ppInputPins = new (std::nothrow) CBaseMuxInputPin*[nInputSlots]();
    m_ppOutputPins = new (std::nothrow) CBaseMuxOutputPin*[nOutputSlots]();
    if ((m_ppInputPins == nullptr || m_ppOutputPins == nullptr) && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
}

CBaseMux::~CBaseMux() {
    delete m_pPosPassThru.exchange(nullptr);
    if (m_ppInputPins != nullptr) {
        // Deleting an input pin destroys its queue under the container's write lock, so the pins
        // go while the container base and the storage still exist. Slots of pins nobody requested
        // are null, which delete accepts.
        for (int i = 0; i < m_nInputPins; ++i) delete m_ppInputPins[i];
        delete[] m_ppInputPins;
    }
    if (m_ppOutputPins != nullptr) {
        for (int i = 0; i < m_nOutputPins; ++i) delete m_ppOutputPins[i];
        delete[] m_ppOutputPins;
    }
    // Blocks on disk point into the storage, which goes before the container base; no queue
    // may outlive it.
    while (CSampleQueue* pQueue = GetQueue(0)) delete pQueue;
}

HRESULT CBaseMux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        return GetSeekingInterface(riid, ppv);
    }
    return CErrorRecordingFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CBaseMux::GetPinCount() {
    CAutoLock lock(&m_csPins);
    return m_nInputPins + m_nOutputPins;
}

// With 2 inputs and 1 output, 0 and 1 are inputs, 2 is output 0, and 3 gives null. An output's
// number moves up by one when an input is added.
CBasePin* CBaseMux::GetPin(int n) {
    CAutoLock lock(&m_csPins);
    if (n < 0) return nullptr;
    if (n < m_nInputPins) return CreateInputPin(n);
    const int j = n - m_nInputPins;
    if (j < m_nOutputPins) return CreateOutputPin(j);
    return nullptr;
}

// Runs under m_csPins with an index GetPin has checked. A failed construction leaves the slot
// null, so a later request tries again.
CBasePin* CBaseMux::CreateInputPin(int nIndex) {
    if (m_ppInputPins == nullptr) return nullptr;
    if (m_ppInputPins[nIndex] != nullptr) return m_ppInputPins[nIndex];
    WCHAR szName[kPinNameLength];
    std::swprintf(szName, kPinNameLength, L"Input %.2d", nIndex + 1);
    HRESULT hr = S_OK;
    auto* pPin =
        new (std::nothrow) CBaseMuxInputPin(nullptr, this, &m_csFilter, &hr, szName, nIndex);
    if (pPin == nullptr) return nullptr;
    if (FAILED(hr)) {
        delete pPin;
        return nullptr;
    }
    m_ppInputPins[nIndex] = pPin;
    return pPin;
}

CBasePin* CBaseMux::CreateOutputPin(int nIndex) {
    if (m_ppOutputPins == nullptr) return nullptr;
    if (m_ppOutputPins[nIndex] != nullptr) return m_ppOutputPins[nIndex];
    WCHAR szName[kPinNameLength];
    // Names count from 1 within their direction: output index 0 becomes "Output 01", whatever its
    // filter-wide number.
    std::swprintf(szName, kPinNameLength, L"Output %.2d", nIndex + 1);
    HRESULT hr = S_OK;
    auto* pPin =
        new (std::nothrow) CBaseMuxOutputPin(nullptr, this, &m_csFilter, &hr, szName, nIndex);
    if (pPin == nullptr) return nullptr;
    if (FAILED(hr)) {
        delete pPin;
        return nullptr;
    }
    m_ppOutputPins[nIndex] = pPin;
    return pPin;
}

HRESULT CBaseMux::Pause() {
    CAutoLock lock(&m_csFilter);
    // Only a start from Stopped prepares the queues; pausing a running filter must keep the data
    // already queued.
    const FILTER_STATE state = m_State.load();
    if (state == State_Paused) return S_OK;
    if (state == State_Running) return CErrorRecordingFilter::Pause();
    {
        // Receive takes this lock too, so no sample can enter a queue between its creation and the
        // reset.
        CAutoLock receiveLock(&m_csReceive);
        const int nInputs = GetInputPinCount();
        for (int i = 0; i < nInputs; ++i) {
            if (CBaseMuxInputPin* pPin = GetInputPin(i)) pPin->Active();
        }
        // A failing hook returns before the base pauses, so the filter stays Stopped. Queues made
        // above remain, and the next Pause reuses them because Active creates one only where none
        // exists.
        const HRESULT hr = OnStartStreaming();
        if (FAILED(hr)) return hr;
        ResetAllQueues();
    }
    return CErrorRecordingFilter::Pause();
}

HRESULT CBaseMux::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State.load() == State_Stopped) return S_OK;
    CAutoLock receiveLock(&m_csReceive);
    const FILTER_STATE previous = m_State.load();
    HRESULT hr = CErrorRecordingFilter::Stop();
    if (SUCCEEDED(hr)) {
        hr = OnStopStreaming();
        // The filter still reports the old state, so a later Stop runs this sequence again.
        if (FAILED(hr)) m_State.store(previous);
    }
    if (SUCCEEDED(hr)) {
        if (CMuxPosPassThru* pPosPassThru = m_pPosPassThru.load()) pPosPassThru->ResetTimes();
    }
    // Runs even when the stop hook failed: the blocks are dropped and Inactive destroys the
    // queues, so a Receive arriving later finds no queue and returns S_OK.
    ClearAllQueues();
    const int nInputs = GetInputPinCount();
    for (int i = 0; i < nInputs; ++i) {
        if (CBaseMuxInputPin* pPin = GetInputPin(i)) pPin->Inactive();
    }
    return S_OK;
}

HRESULT CBaseMux::OnStartStreaming() { return S_OK; }

HRESULT CBaseMux::OnStopStreaming() { return S_OK; }

HRESULT CBaseMux::OnPinNewSegment(int, REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

HRESULT CBaseMux::CheckPinMediaType(int, const CMediaType*) { return S_OK; }

HRESULT CBaseMux::SetPinMediaType(int, const CMediaType*) { return S_OK; }

HRESULT CBaseMux::GetPinMediaType(int, int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CBaseMux::DecidePinBufferSize(int, IMemAllocator* pAlloc,
                                      ALLOCATOR_PROPERTIES* pProperties) {
    if (pAlloc == nullptr || pProperties == nullptr) return E_POINTER;
    pProperties->cBuffers = std::max<LONG>(pProperties->cBuffers, 1);
    // Widened to LONGLONG so that adding 187 cannot overflow. A request of 1000 bytes is raised to
    // 65536, then rounded up to 349 units, 65612 bytes; 75200 is already 400 units and stays.
    const LONGLONG cbAtLeast = std::max(pProperties->cbBuffer, kMinOutputBuffer);
    const LONGLONG cbRounded =
        (cbAtLeast + kOutputBufferUnit - 1) / kOutputBufferUnit * kOutputBufferUnit;
    // A size proposed downstream may lie too close to the top of the range to round up.
    if (cbRounded > std::numeric_limits<LONG>::max()) return E_INVALIDARG;
    pProperties->cbBuffer = static_cast<LONG>(cbRounded);
    pProperties->cbAlign = 4;
    pProperties->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProperties, &actual);
}

HRESULT CBaseMux::CheckPinConnect(int, IPin*) { return S_OK; }

// The count starts at 1 for the connecting pin, which the loop skips so that it is not counted
// twice. With three pins and pin 1 connecting, pins 0 and 2 must both be connected to reach 3. A
// slot not built yet counts as unconnected.
template <class Pin>
bool CBaseMux::AllConnected(Pin** ppPins, int nPins, int nConnecting) {
    int nConnected = 1;
    for (int k = 0; k < nPins; ++k) {
        if (k != nConnecting && ppPins[k] != nullptr && ppPins[k]->IsConnected()) ++nConnected;
    }
    return nConnected == nPins;
}

HRESULT CBaseMux::CompletePinConnect(int nPin, IPin*) {
    CAutoLock lock(&m_csPins);
    if (nPin < m_nInputPins) {
        // Only the count grows here; GetPin builds the object later. With 1 input of at most 4,
        // connecting pin 0 makes the count 2, and the new version tells pin enumerators that their
        // list is out of date.
        if (m_nInputPins < m_nMaxInputPins && AllConnected(m_ppInputPins, m_nInputPins, nPin)) {
            ++m_nInputPins;
            IncrementPinVersion();
        }
    } else {
        const int j = nPin - m_nInputPins;
        if (j < m_nMaxOutputPins && m_nOutputPins < m_nMaxOutputPins &&
            AllConnected(m_ppOutputPins, m_nOutputPins, j)) {
            ++m_nOutputPins;
            IncrementPinVersion();
        }
    }
    return S_OK;
}

HRESULT CBaseMux::BreakPinConnect(int) { return S_OK; }

HRESULT CBaseMux::ReceiveSample(int nIndex, IMediaSample* pSample) {
    CMuxPosPassThru* pPosPassThru = m_pPosPassThru.load();
    if (pPosPassThru == nullptr || nIndex != 0 || pSample == nullptr) return S_OK;
    // SetTimes takes this lock again, so it must be re-entrant. A sample without times leaves the
    // previous ones in place.
    CAutoLock lock(pPosPassThru->TimesLock());
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    if (SUCCEEDED(pSample->GetTime(&rtStart, &rtStop))) pPosPassThru->SetTimes(rtStart, rtStop);
    return S_OK;
}

HRESULT CBaseMux::GetSeekingInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // Held across the test and the creation, so two simultaneous requests cannot build two
    // objects.
    CAutoLock lock(&m_csPins);
    CMuxPosPassThru* pPosPassThru = m_pPosPassThru.load();
    if (pPosPassThru == nullptr) {
        HRESULT hr = S_OK;
        IPin* pPin = GetPin(0);
        pPosPassThru = new (std::nothrow) CMuxPosPassThru(nullptr, GetOwner(), &hr, pPin);
        if (pPosPassThru == nullptr) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete pPosPassThru;
            return E_NOINTERFACE;
        }
        // Published only after construction succeeded, because ReceiveSample reads the pointer
        // without m_csPins.
        m_pPosPassThru.store(pPosPassThru);
    }
    // The non-delegating form is needed: the delegating one would go to the owner and come back
    // here.
    return pPosPassThru->NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseMux::OnPinEndFlush(int nIndex) {
    if (nIndex == 0) {
        if (CMuxPosPassThru* pPosPassThru = m_pPosPassThru.load()) pPosPassThru->ResetTimes();
    }
    return S_OK;
}

int CBaseMux::GetPinDirection(int nPin) {
    CBasePin* pPin = GetPin(nPin);
    if (pPin == nullptr) return -1;
    PIN_DIRECTION direction = PINDIR_INPUT;
    pPin->QueryDirection(&direction);
    return direction;
}

int CBaseMux::GetInputPinCount() {
    CAutoLock lock(&m_csPins);
    return m_nInputPins;
}

CBaseMuxInputPin* CBaseMux::GetInputPin(int nIndex) {
    CAutoLock lock(&m_csPins);
    if (nIndex < 0 || nIndex >= m_nInputPins) return nullptr;
    return static_cast<CBaseMuxInputPin*>(GetPin(nIndex));
}

int CBaseMux::GetOutputPinCount() {
    CAutoLock lock(&m_csPins);
    return m_nOutputPins;
}

CBaseMuxOutputPin* CBaseMux::GetOutputPin(int nIndex) {
    // The lock spans the sum and the lookup. With 2 inputs, output 0 is pin 2; an input added in
    // between would make pin 2 an input and the cast wrong.
    CAutoLock lock(&m_csPins);
    if (nIndex < 0 || nIndex >= m_nOutputPins) return nullptr;
    return static_cast<CBaseMuxOutputPin*>(GetPin(m_nInputPins + nIndex));
}

HRESULT CBaseMux::OnAllStreamsEnded() {
    const int nOutputs = GetOutputPinCount();
    for (int i = 0; i < nOutputs; ++i) {
        CBaseMuxOutputPin* pPin = GetOutputPin(i);
        if (pPin != nullptr && pPin->IsConnected()) pPin->DeliverEndOfStream();
    }
    return S_OK;
}
