#include "platform/dshow/strmbase/base_pin.h"

#include <cstring>
#include <new>

#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/enumerators.h"
#include "platform/dshow/strmbase/wide_string.h"

namespace {

// Refusals that say nothing more specific become VFW_E_TYPE_NOT_ACCEPTED.
HRESULT TypeRefusal(HRESULT hr) {
    // CheckMediaType may refuse with a success code such as S_FALSE, which must not reach a caller
    // that tests SUCCEEDED. S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED, while E_OUTOFMEMORY passes
    // through unchanged.
    return SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

}  // namespace

CBasePin::CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_Dir(dir), m_pLock(pLock), m_pFilter(pFilter) {
    if (pName != nullptr) {
        m_pName = NewWideString(pName);
        if (m_pName == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    }
}

CBasePin::~CBasePin() {
    ReleaseConnection();
    delete[] m_pName;
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) {
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A reference to a pin keeps its filter alive. The pin has no count of its own that could delete
// it.
ULONG CBasePin::NonDelegatingAddRef() { return static_cast<IBaseFilter*>(m_pFilter)->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return static_cast<IBaseFilter*>(m_pFilter)->Release(); }

bool CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

void CBasePin::ReleaseConnection() {
    // The pointer is taken out before it is released, so later readers of m_pConnected find null.
    // A second call does nothing.
    IPin* pConnected = m_pConnected.exchange(nullptr);
    if (pConnected != nullptr) pConnected->Release();
}

HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_pConnected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;

    HRESULT hr = S_OK;
    // A null pmt places no restriction on the type; both pins' lists are open.
    if (pmt == nullptr) return AgreeMediaType(pReceivePin, nullptr);
    const CMediaType requested(*pmt, &hr);
    if (FAILED(hr)) return hr;
    return AgreeMediaType(pReceivePin, &requested);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    if (pmt != nullptr && !pmt->IsPartiallySpecified()) {
        return AttemptConnection(pReceivePin, pmt);
    }

    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // With m_bTryMyTypesFirst false, attempt 0 gives true == false, so the receiver's types
        // come first, and attempt 1 gives false == false, so this pin's follow. With the flag true
        // the order is reversed.
        const bool useMine = (attempt == 0) == m_bTryMyTypesFirst;
        IEnumMediaTypes* pEnum = nullptr;
        const HRESULT hrEnum =
            useMine ? EnumMediaTypes(&pEnum) : pReceivePin->EnumMediaTypes(&pEnum);
        // A pin that cannot enumerate its types does not end the search; the other pin's list
        // still gets its turn.
        if (FAILED(hrEnum)) continue;
        const HRESULT hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr)) return S_OK;
        // A specific reason from a type that was tried beats the general one.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) hrFailure = hr;
    }
    return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    if (FAILED(pEnum->Reset())) return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* pCandidate = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &pCandidate, &fetched) != S_OK || fetched != 1) break;
        HRESULT hr = S_OK;
        const CMediaType candidate(*pCandidate, &hr);
        // The candidate is already copied, so the enumerator's block is freed here, before the
        // checks below can leave this pass of the loop.
        DeleteMediaType(pCandidate);
        if (FAILED(hr)) return hr;
        if (pmt != nullptr && !candidate.MatchesPartial(pmt)) continue;
        hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr)) return S_OK;
        // Plain refusals do not replace a more telling error. Results of E_OUTOFMEMORY followed by
        // VFW_E_TYPE_NOT_ACCEPTED return E_OUTOFMEMORY; among several specific errors the last one
        // wins.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED && hr != VFW_E_NO_ACCEPTABLE_TYPES) hrFailure = hr;
    }
    return hrFailure;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Only S_OK accepts. Any other code, successful or not, goes to TypeRefusal below.
    if (hr == S_OK) {
        pReceivePin->AddRef();
        // Set before the steps that follow, so SetMediaType and CompleteConnect overrides can
        // already reach the peer through GetConnected.
        m_pConnected.store(pReceivePin);
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(this, pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) return hr;
                // The peer accepted and considers itself connected, so it must be told to let go.
                // When ReceiveConnection itself fails, this pin makes no such call, since
                // CBasePin's version undoes its own half.
                pReceivePin->Disconnect();
            }
        }
        ReleaseConnection();
    } else {
        hr = TypeRefusal(hr);
    }
    // By now m_pConnected is null, whereas Disconnect calls BreakConnect with the peer still set.
    // An override must cope with both, and also with a call after CheckConnect failed, when
    // nothing was set up.
    BreakConnect();
    return hr;
}

// The receiving half of AttemptConnection: same checks and same order, but for a single type and
// without calling back into the connector's negotiation. It runs under this pin's lock while a
// CBasePin connector still holds its own.
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_pConnected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;

    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType offered(*pmt, &hr);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(&offered);
    if (hr != S_OK) {
        BreakConnect();
        return TypeRefusal(hr);
    }
    pConnector->AddRef();
    m_pConnected.store(pConnector);
    hr = SetMediaType(&offered);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    ReleaseConnection();
    BreakConnect();
    return hr;
}

// Ends this side only. The peer keeps its reference and its connected state until its own
// Disconnect is called.
HRESULT CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (m_pConnected == nullptr) return S_FALSE;
    const HRESULT hr = BreakConnect();
    // If BreakConnect fails, the pin stays connected and keeps its reference to the peer.
    if (FAILED(hr)) return hr;
    ReleaseConnection();
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pPin) {
    if (pPin == nullptr) return E_POINTER;
    // No pin lock: see m_pConnected. The peer changes only while the filter is stopped.
    IPin* pConnected = m_pConnected.load();
    *pPin = pConnected;
    if (pConnected == nullptr) return VFW_E_NOT_CONNECTED;
    pConnected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // m_mt can still hold the type of an ended connection or a failed attempt, so m_pConnected
    // decides whether it counts. The zeroed result leaves the caller no stale pointers to free.
    if (m_pConnected == nullptr) {
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    pInfo->pFilter = m_pFilter;
    static_cast<IBaseFilter*>(m_pFilter)->AddRef();
    pInfo->dir = m_Dir;
    CopyWideStringTruncated(pInfo->achName, MAX_PIN_NAME, m_pName);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == nullptr) return E_POINTER;
    *pPinDir = m_Dir;
    return S_OK;
}

// Returns a copy of the same name that CBaseFilter::FindPin compares, so an id from here finds
// this pin again.
HRESULT CBasePin::QueryId(LPWSTR* Id) { return AMGetWideString(m_pName, Id); }

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    const CMediaType offered(*pmt, &hr);
    if (FAILED(hr)) return hr;
    hr = CheckMediaType(&offered);
    // Every refusal is reported as S_FALSE, so the specific reason that Connect might return is
    // not available here.
    return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    auto* pEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    if (pEnum == nullptr) return E_OUTOFMEMORY;
    return pEnum->NonDelegatingQueryInterface(IID_IEnumMediaTypes,
                                              reinterpret_cast<void**>(ppEnum));
}

HRESULT CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart.store(tStart);
    m_tStop.store(tStop);
    m_dRate.store(dRate);
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter* /*pSelf*/, Quality /*q*/) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    // Stored without a reference: the sink must stay alive until another one, or null, is set.
    m_pQSink = piqc;
    return S_OK;
}

LONG CBasePin::GetMediaTypeVersion() { return m_TypeVersion.load(); }

HRESULT CBasePin::Active() { return S_OK; }

// An override should call this version too; otherwise an error from the last run stays set when
// streaming starts again.
HRESULT CBasePin::Inactive() {
    m_bRunTimeError.store(false);
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME /*tStart*/) { return S_OK; }

// pmt must not be null. Overrides need to call this, or CurrentMediaType and ConnectionMediaType
// do not show the agreed type.
HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION peerDirection = PINDIR_INPUT;
    const HRESULT hr = pPin->QueryDirection(&peerDirection);
    if (FAILED(hr)) return hr;
    return peerDirection == m_Dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// Default for pins that acquire nothing while connecting. An override undoes what CheckConnect,
// SetMediaType or CompleteConnect set up, however far the attempt got.
HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin* /*pReceivePin*/) { return S_OK; }

HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) {
    return E_UNEXPECTED;
}
