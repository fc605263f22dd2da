#include "platform/dshow/graph/filter_graph.h"

#include <cwchar>
#include <new>

#include "platform/com/runtime_classes.h"
#include "platform/dshow/graph/filter_enumerator.h"
#include "platform/dshow/graph/graph_topology.h"
#include "platform/dshow/media_guids.h"

namespace {

const CRuntimeClassRegistrar g_filterGraphClass(CLSID_FilterGraph, &CFilterGraph::Create);

// Names that AddFilter makes up: the given name (or this one) with " 0001", " 0002", ...
constexpr wchar_t kDefaultFilterName[] = L"Filter";
// The largest number that still prints as four digits: with the space in front, the suffix is
// exactly kSuffixLength characters.
constexpr int kMaxNameSuffix = 9999;
constexpr size_t kSuffixLength = 5;

// Converts the application's time-out (INFINITE arrives as -1) for IMediaFilter::GetState.
DWORD FilterTimeout(LONG msTimeout) {
    return msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout);
}

}  // namespace

HRESULT CFilterGraph::Create(IUnknown* pOuter, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (pOuter != nullptr) return CLASS_E_NOAGGREGATION;
    CFilterGraph* pGraph = nullptr;
    try {
        // The event queue's deque allocates as it is constructed, and may throw.
        pGraph = new (std::nothrow) CFilterGraph();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (pGraph == nullptr) return E_OUTOFMEMORY;
    // The object starts with one reference, held here. QueryInterface adds the caller's own, so
    // the Release below either leaves the caller as sole owner or, after a failure, destroys the
    // graph.
    HRESULT hr = pGraph->m_Events.Init();
    if (SUCCEEDED(hr)) hr = pGraph->QueryInterface(riid, ppv);
    pGraph->Release();
    return hr;
}

CFilterGraph::~CFilterGraph() {
    CAutoLock lock(&m_csGraph);
    if (m_State != State_Stopped) {
        StopFilters();
        m_Events.EndRun();
        m_State = State_Stopped;
    }
    // Connected pins hold references on each other's filters: disconnecting them is what
    // lets the filters go.
    while (!m_Filters.empty()) {
        IBaseFilter* pFilter = m_Filters.back().pFilter;
        DetachFilter(pFilter);
        m_Filters.pop_back();
        pFilter->Release();
    }
}

HRESULT CFilterGraph::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // IUnknown is answered with the IFilterGraph pointer each time, because COM compares IUnknown
    // pointers to decide whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
        *ppv = static_cast<IFilterGraph*>(this);
    } else if (riid == IID_IMediaControl) {
        *ppv = static_cast<IMediaControl*>(this);
    } else if (riid == IID_IMediaEvent) {
        *ppv = static_cast<IMediaEvent*>(this);
    } else if (riid == IID_IMediaEventSink) {
        *ppv = static_cast<IMediaEventSink*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CFilterGraph::AddRef() { return ++m_cRef; }

ULONG CFilterGraph::Release() {
    const ULONG cRef = --m_cRef;
    if (cRef == 0) {
        // Filters leaving the graph in the destructor may still take and drop a reference on
        // it; that must not bring the count to 0 a second time.
        m_cRef = 1;
        delete this;
    }
    return cRef;
}

// IFilterGraph

bool CFilterGraph::ContainsName(const std::wstring& name) const {
    for (const FilterEntry& entry : m_Filters) {
        if (entry.name == name) return true;
    }
    return false;
}

// A given name that is free is used as it is. Otherwise the first free number is appended: a
// second "Source" becomes "Source 0001" and sets *pbRenamed. A null or empty name is always
// numbered, so the first such filter is "Filter 0001", and this does not count as renaming because
// no name was asked for.
HRESULT CFilterGraph::MakeUniqueName(LPCWSTR pName, std::wstring* pUnique, bool* pbRenamed) const {
    const bool bNamed = pName != nullptr && pName[0] != L'\0';
    std::wstring base(bNamed ? pName : kDefaultFilterName);
    // FILTER_INFO holds the name with its terminator.
    if (base.size() > MAX_FILTER_NAME - 1) base.resize(MAX_FILTER_NAME - 1);
    *pbRenamed = false;
    if (bNamed && !ContainsName(base)) {
        *pUnique = base;
        return S_OK;
    }
    // Makes room for the suffix so that the numbered name still fits FILTER_INFO. If
    // MAX_FILTER_NAME is 128, the base is cut to 122 characters, and 122 + 5 = 127 leaves one for
    // the terminator.
    if (base.size() > MAX_FILTER_NAME - 1 - kSuffixLength) {
        base.resize(MAX_FILTER_NAME - 1 - kSuffixLength);
    }
    for (int n = 1; n <= kMaxNameSuffix; ++n) {
        wchar_t suffix[kSuffixLength + 1];
        std::swprintf(suffix, kSuffixLength + 1, L" %04d", n);
        std::wstring candidate = base + suffix;
        if (!ContainsName(candidate)) {
            *pUnique = std::move(candidate);
            *pbRenamed = bNamed;
            return S_OK;
        }
    }
    return VFW_E_DUPLICATE_NAME;
}

std::vector<CFilterGraph::FilterEntry>::iterator CFilterGraph::FindEntry(IBaseFilter* pFilter) {
    for (auto it = m_Filters.begin(); it != m_Filters.end(); ++it) {
        if (it->pFilter == pFilter) return it;
    }
    return m_Filters.end();
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (pFilter == nullptr) return E_POINTER;
    CAutoLock lock(&m_csGraph);
    // A filter belongs to one graph once; joining it again would confuse its name and graph.
    if (FindEntry(pFilter) != m_Filters.end()) return E_INVALIDARG;
    bool bRenamed = false;
    try {
        std::wstring name;
        const HRESULT hr = MakeUniqueName(pName, &name, &bRenamed);
        if (FAILED(hr)) return hr;
        m_Filters.push_back(FilterEntry{pFilter, std::move(name)});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = pFilter->JoinFilterGraph(this, m_Filters.back().name.c_str());
    if (FAILED(hr)) {
        m_Filters.pop_back();
        return hr;
    }
    pFilter->AddRef();
    ++m_lVersion;
    return bRenamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

// Breaks the filter's connections and tells it that it has no graph. The list entry and its
// reference are left to the caller, which must have stopped the graph first. If the pins cannot be
// collected, the filter still leaves the graph.
void CFilterGraph::DetachFilter(IBaseFilter* pFilter) {
    std::vector<IPin*> pins;
    if (SUCCEEDED(CollectPins(pFilter, &pins))) {
        for (IPin* pPin : pins) {
            IPin* pPeer = nullptr;
            if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer != nullptr) {
                // A connection is recorded in both pins, so both ends must be disconnected. The
                // reference from ConnectedTo keeps the peer valid until that is done.
                pPeer->Disconnect();
                pPin->Disconnect();
                pPeer->Release();
            }
        }
        ReleasePins(&pins);
    }
    pFilter->JoinFilterGraph(nullptr, nullptr);
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (pFilter == nullptr) return E_POINTER;
    CAutoLock lock(&m_csGraph);
    auto it = FindEntry(pFilter);
    if (it == m_Filters.end()) return VFW_E_NOT_FOUND;
    // Pins of an active filter cannot be disconnected; the filter would be left half in.
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    DetachFilter(pFilter);
    m_Filters.erase(it);
    ++m_lVersion;
    pFilter->Release();
    return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    return CEnumGraphFilters::Create(this, GetVersion(), 0, ppEnum);
}

HRESULT CFilterGraph::GetFilterAt(LONG lVersion, size_t index, IBaseFilter** ppFilter) {
    CAutoLock lock(&m_csGraph);
    if (lVersion != m_lVersion) return VFW_E_ENUM_OUT_OF_SYNC;
    if (index >= m_Filters.size()) return S_FALSE;
    *ppFilter = m_Filters[index].pFilter;
    (*ppFilter)->AddRef();
    return S_OK;
}

HRESULT CFilterGraph::GetFilterCount(LONG lVersion, size_t* pCount) {
    CAutoLock lock(&m_csGraph);
    if (lVersion != m_lVersion) return VFW_E_ENUM_OUT_OF_SYNC;
    *pCount = m_Filters.size();
    return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (pName == nullptr || ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    CAutoLock lock(&m_csGraph);
    for (const FilterEntry& entry : m_Filters) {
        if (entry.name == pName) {
            *ppFilter = entry.pFilter;
            entry.pFilter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

bool CFilterGraph::OwnsPin(IPin* pPin) {
    PIN_INFO info{};
    if (FAILED(pPin->QueryPinInfo(&info))) return false;
    if (info.pFilter == nullptr) return false;
    const bool bOwned = FindEntry(info.pFilter) != m_Filters.end();
    info.pFilter->Release();
    return bOwned;
}

HRESULT CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
    CAutoLock lock(&m_csGraph);
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!OwnsPin(ppinOut) || !OwnsPin(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    // Both start at the wrong direction, so a pin that reports success without writing a value
    // fails the check below.
    PIN_DIRECTION dirOut = PINDIR_INPUT;
    PIN_DIRECTION dirIn = PINDIR_OUTPUT;
    HRESULT hr = ppinOut->QueryDirection(&dirOut);
    if (SUCCEEDED(hr)) hr = ppinIn->QueryDirection(&dirIn);
    if (FAILED(hr)) return hr;
    if (dirOut != PINDIR_OUTPUT || dirIn != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    return ppinOut->Connect(ppinIn, pmt);
}

// Accepts either end of a connection and works out which one is the output, since Connect is
// called on the output pin. Both ends are disconnected first; if the new Connect fails, they stay
// disconnected.
HRESULT CFilterGraph::Reconnect(IPin* ppin) {
    if (ppin == nullptr) return E_POINTER;
    CAutoLock lock(&m_csGraph);
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    IPin* pPeer = nullptr;
    if (FAILED(ppin->ConnectedTo(&pPeer)) || pPeer == nullptr) return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION dir = PINDIR_INPUT;
    HRESULT hr = ppin->QueryDirection(&dir);
    if (SUCCEEDED(hr)) {
        IPin* pOut = dir == PINDIR_OUTPUT ? ppin : pPeer;
        IPin* pIn = dir == PINDIR_OUTPUT ? pPeer : ppin;
        pIn->Disconnect();
        pOut->Disconnect();
        // A filter asks for a reconnection when its types changed: negotiate afresh.
        hr = pOut->Connect(pIn, nullptr);
    }
    pPeer->Release();
    return hr;
}

// Only the given pin is disconnected. The peer needs a call of its own, as DetachFilter and
// Reconnect make for both ends.
HRESULT CFilterGraph::Disconnect(IPin* ppin) {
    if (ppin == nullptr) return E_POINTER;
    CAutoLock lock(&m_csGraph);
    return ppin->Disconnect();
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
    // The graph has no reference clock of its own: every filter runs without one.
    CAutoLock lock(&m_csGraph);
    HRESULT result = S_OK;
    for (const FilterEntry& entry : m_Filters) {
        const HRESULT hr = entry.pFilter->SetSyncSource(nullptr);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

// IMediaControl

HRESULT CFilterGraph::FiltersDownstreamFirst(std::vector<IBaseFilter*>* pOrdered) {
    try {
        std::vector<IBaseFilter*> filters;
        filters.reserve(m_Filters.size());
        for (const FilterEntry& entry : m_Filters) filters.push_back(entry.pFilter);
        return OrderDownstreamFirst(filters, pOrdered);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

LONG CFilterGraph::CountRenderers() {
    LONG nRenderers = 0;
    for (const FilterEntry& entry : m_Filters) {
        if (IsRenderer(entry.pFilter)) ++nRenderers;
    }
    return nRenderers;
}

// Downstream filters go first, so that a filter is ready to receive before the one feeding it
// starts to deliver. S_FALSE is remembered while the loop goes on: S_OK, S_FALSE, S_OK gives
// S_FALSE. A failure ends the loop with some filters already paused, which the caller clears up
// through StopAfterFailure.
HRESULT CFilterGraph::PauseFilters() {
    std::vector<IBaseFilter*> ordered;
    HRESULT result = FiltersDownstreamFirst(&ordered);
    for (IBaseFilter* pFilter : ordered) {
        if (FAILED(result)) break;
        const HRESULT hr = pFilter->Pause();
        // S_FALSE: the filter has not finished pausing (not yet cued).
        if (FAILED(hr) || hr == S_FALSE) result = hr;
    }
    return result;
}

HRESULT CFilterGraph::RunFilters() {
    std::vector<IBaseFilter*> ordered;
    HRESULT result = FiltersDownstreamFirst(&ordered);
    for (IBaseFilter* pFilter : ordered) {
        if (FAILED(result)) break;
        // No reference clock: stream time 0 is reference time 0.
        const HRESULT hr = pFilter->Run(0);
        if (FAILED(hr) || hr == S_FALSE) result = hr;
    }
    return result;
}

HRESULT CFilterGraph::StopFilters() {
    std::vector<IBaseFilter*> ordered;
    HRESULT result = FiltersDownstreamFirst(&ordered);
    if (FAILED(result)) {
        // Stopping must not fail for want of memory: the order of the list then has to do.
        ordered.clear();
        for (const FilterEntry& entry : m_Filters) entry.pFilter->Stop();
        return result;
    }
    for (IBaseFilter* pFilter : ordered) {
        const HRESULT hr = pFilter->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

void CFilterGraph::StopAfterFailure() {
    m_Events.SetRunning(false);
    // The result is dropped because Pause and Run return the failure that led here.
    StopFilters();
    m_Events.EndRun();
    m_State = State_Stopped;
}

HRESULT CFilterGraph::Pause() {
    CAutoLock lock(&m_csGraph);
    if (m_State == State_Paused) return S_OK;
    if (m_State == State_Stopped) {
        // Connections cannot change while filters are active, so the renderers counted now
        // are the ones that will complete.
        m_Events.BeginRun(CountRenderers());
    } else {
        m_Events.SetRunning(false);
    }
    // The queue is prepared before this call because filters may notify as soon as they become
    // active. S_FALSE, not yet cued, still counts as paused; GetState tells the caller when the
    // filters have finished.
    const HRESULT hr = PauseFilters();
    if (FAILED(hr)) {
        StopAfterFailure();
        return hr;
    }
    m_State = State_Paused;
    return hr;
}

HRESULT CFilterGraph::Run() {
    CAutoLock lock(&m_csGraph);
    if (m_State == State_Running) return S_OK;
    if (m_State == State_Stopped) {
        // Filters go from stopped to running by way of paused. S_FALSE from Pause is no failure,
        // so Run does not wait for the filters to be cued.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    m_Events.SetRunning(true);
    const HRESULT hr = RunFilters();
    if (FAILED(hr)) {
        StopAfterFailure();
        return hr;
    }
    m_State = State_Running;
    return hr;
}

HRESULT CFilterGraph::Stop() {
    CAutoLock lock(&m_csGraph);
    if (m_State == State_Stopped) return S_OK;
    m_Events.SetRunning(false);
    const HRESULT hr = StopFilters();
    m_Events.EndRun();
    // The graph counts as stopped even if a filter reported an error, so a later Pause begins a
    // new run. The error still reaches the caller.
    m_State = State_Stopped;
    return hr;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    if (pfs == nullptr) return E_POINTER;
    CAutoLock lock(&m_csGraph);
    *pfs = m_State;
    HRESULT result = S_OK;
    for (const FilterEntry& entry : m_Filters) {
        FILTER_STATE state = State_Stopped;
        const HRESULT hr = entry.pFilter->GetState(FilterTimeout(msTimeout), &state);
        if (FAILED(hr)) return hr;
        if (hr == VFW_S_STATE_INTERMEDIATE) {
            result = hr;
        } else if (hr == VFW_S_CANT_CUE && result == S_OK) {
            result = hr;
        }
    }
    return result;
}

HRESULT CFilterGraph::StopWhenReady() {
    CAutoLock lock(&m_csGraph);
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
    OAFilterState state = State_Paused;
    // Waits without limit for the filters to finish pausing. The result is not needed, since the
    // graph is stopped whatever it says.
    GetState(-1, &state);
    return Stop();
}

// IMediaEvent and IMediaEventSink

HRESULT CFilterGraph::GetEventHandle(OAEVENT* hEvent) { return m_Events.GetEventHandle(hEvent); }

HRESULT CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                               LONG msTimeout) {
    return m_Events.GetEvent(lEventCode, lParam1, lParam2, msTimeout);
}

HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    // The graph lock is not taken, so a thread waiting here does not keep another from calling
    // Stop.
    return m_Events.WaitForCompletion(msTimeout, pEvCode);
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG lEvCode) {
    return m_Events.CancelDefaultHandling(lEvCode);
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG lEvCode) {
    return m_Events.RestoreDefaultHandling(lEvCode);
}

HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    // Event parameters here are plain values; nothing is allocated for them.
    return S_OK;
}

HRESULT CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    // Taking the graph lock here could deadlock: a state change holds it while a filter may be
    // waiting for the very thread that is notifying.
    return m_Events.Notify(EventCode, EventParam1, EventParam2);
}
