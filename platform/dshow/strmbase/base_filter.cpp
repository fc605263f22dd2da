#include "platform/dshow/strmbase/base_filter.h"

#include <cwchar>
#include <new>

#include "platform/dshow/strmbase/base_pin.h"
#include "platform/dshow/strmbase/enumerators.h"
#include "platform/dshow/strmbase/wide_string.h"

CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT* phr)
    : CUnknown(pName, pUnk, phr), m_Clsid(clsid), m_pLock(pLock) {}

// Takes no lock: m_pLock belongs to the derived filter, whose members are already destroyed when
// this runs.
CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (m_pClock != nullptr) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* pClsID) {
    if (pClsID == nullptr) return E_POINTER;
    *pClsID = m_Clsid;
    return S_OK;
}

HRESULT CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State.load() != State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin == nullptr || !pPin->IsConnected()) continue;
            const HRESULT hrPin = pPin->Inactive();
            // The loop goes on after a failure so that the remaining pins still become inactive.
            // If pins 1 and 2 of three fail, all three are called and the result is pin 1's code.
            if (FAILED(hrPin) && SUCCEEDED(hr)) hr = hrPin;
        }
    }
    m_State.store(State_Stopped);
    return hr;
}

HRESULT CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Coming from Running, no pin is called; only the state changes.
    if (m_State.load() == State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin == nullptr || !pPin->IsConnected()) continue;
            const HRESULT hr = pPin->Active();
            if (FAILED(hr)) return hr;
        }
    }
    m_State.store(State_Paused);
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // Stored before any pin runs, so StreamTime already uses the new start. A second Run while
    // running updates this value but does not call the pins again.
    m_tStart = tStart;
    if (m_State.load() == State_Stopped) {
        // Pause takes m_pLock a second time on this thread, so the lock must be re-entrant.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State.load() != State_Running) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin == nullptr || !pPin->IsConnected()) continue;
            const HRESULT hr = pPin->Run(tStart);
            if (FAILED(hr)) return hr;
        }
    }
    m_State.store(State_Running);
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD /*dwMilliSecsTimeout*/, FILTER_STATE* pState) {
    if (pState == nullptr) return E_POINTER;
    *pState = m_State.load();
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // AddRef comes before Release because both may be the same clock. With a count of 1 the order
    // gives 2, then 1; reversed, the clock could be destroyed before it is stored again.
    if (pClock != nullptr) pClock->AddRef();
    if (m_pClock != nullptr) m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Having no clock is not an error: the caller gets null with S_OK.
    if (m_pClock != nullptr) m_pClock->AddRef();
    *pClock = m_pClock;
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    auto* pEnum = new (std::nothrow) CEnumPins(this, nullptr);
    if (pEnum == nullptr) return E_OUTOFMEMORY;
    // The caller's reference comes from this query; no separate AddRef is made.
    return pEnum->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(ppEnum));
}

HRESULT CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (Id == nullptr || ppPin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pPin = GetPin(i);
        if (pPin == nullptr || pPin->Name() == nullptr) continue;
        // Exact, case-sensitive comparison. When two pins share a name, the one with the lower
        // number is returned.
        if (std::wcscmp(pPin->Name(), Id) == 0) {
            IPin* pInterface = pPin;
            // Pins pass their counts on, so this reference is held on the filter.
            pInterface->AddRef();
            *ppPin = pInterface;
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    CopyWideStringTruncated(pInfo->achName, MAX_FILTER_NAME, m_pName);
    pInfo->pGraph = m_pGraph.load();
    // The caller owns this reference and must release it.
    if (pInfo->pGraph != nullptr) pInfo->pGraph->AddRef();
    return S_OK;
}

// A null pGraph means leaving the graph: graph, sink and name all end up null.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    WCHAR* pNewName = nullptr;
    if (pGraph != nullptr && pName != nullptr) {
        // The name is copied before any member changes, so running out of memory leaves the old
        // membership and name intact.
        pNewName = NewWideString(pName);
        if (pNewName == nullptr) return E_OUTOFMEMORY;
    }
    m_pGraph.store(pGraph);
    // Cleared first, so a graph without IMediaEventSink leaves no sink from the previous graph
    // behind.
    m_pSink.store(nullptr);
    if (pGraph != nullptr) {
        IMediaEventSink* pSink = nullptr;
        if (SUCCEEDED(
                pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink)))) {
            // Kept without a reference: the graph outlives its membership of this filter.
            m_pSink.store(pSink);
            pSink->Release();
        }
    }
    delete[] m_pName;
    m_pName = pNewName;
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (pVendorInfo == nullptr) return E_POINTER;
    *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT CBaseFilter::Register() { return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL; }

HRESULT CBaseFilter::Unregister() { return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL; }

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rtStream) {
    CAutoLock lock(m_pLock);
    if (m_pClock == nullptr) return VFW_E_NO_CLOCK;
    const HRESULT hr = m_pClock->GetTime(&rtStream);
    if (FAILED(hr)) return hr;
    // Times are in units of 100 ns: clock 50,000,000 minus start 30,000,000 gives 20,000,000, two
    // seconds into the stream. The result is negative while the start still lies ahead.
    rtStream -= m_tStart;
    return S_OK;
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion.load(); }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    // Loaded once, so the null test and the call use the same pointer even if JoinFilterGraph
    // changes m_pSink in between.
    IMediaEventSink* pSink = m_pSink.load();
    if (pSink == nullptr) return E_NOTIMPL;
    if (EventCode == EC_COMPLETE) {
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}
