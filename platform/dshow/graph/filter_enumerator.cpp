/*
 * Walks the graph's filter list by position, asking the graph for one filter at a time instead of
 * copying the list. The position has meaning only for the list version stored with it. The graph
 * compares that version on each lookup, so a changed list fails until Reset takes the current
 * version and returns to position 0.
 */
#include "platform/dshow/graph/filter_enumerator.h"

#include <new>

#include "platform/dshow/graph/filter_graph.h"

CEnumGraphFilters::CEnumGraphFilters(CFilterGraph* pGraph, LONG lVersion, size_t uPosition)
    : m_pGraph(pGraph), m_lVersion(lVersion), m_uPosition(uPosition) {
    static_cast<IFilterGraph*>(m_pGraph)->AddRef();
}

CEnumGraphFilters::~CEnumGraphFilters() { static_cast<IFilterGraph*>(m_pGraph)->Release(); }

HRESULT CEnumGraphFilters::Create(CFilterGraph* pGraph, LONG lVersion, size_t uPosition,
                                  IEnumFilters** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumGraphFilters(pGraph, lVersion, uPosition);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CEnumGraphFilters::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
        *ppv = static_cast<IEnumFilters*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CEnumGraphFilters::AddRef() { return ++m_cRef; }

ULONG CEnumGraphFilters::Release() {
    const ULONG cRef = --m_cRef;
    if (cRef == 0) delete this;
    return cRef;
}

HRESULT CEnumGraphFilters::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) {
    if (ppFilter == nullptr) return E_POINTER;
    if (cFilters > 1 && pcFetched == nullptr) return E_INVALIDARG;
    if (pcFetched != nullptr) *pcFetched = 0;
    ULONG nFetched = 0;
    while (nFetched < cFilters) {
        const HRESULT hr = m_pGraph->GetFilterAt(m_lVersion, m_uPosition, &ppFilter[nFetched]);
        if (hr == VFW_E_ENUM_OUT_OF_SYNC) {
            while (nFetched > 0) ppFilter[--nFetched]->Release();
            return hr;
        }
        if (hr != S_OK) break;
        ++nFetched;
        ++m_uPosition;
    }
    if (pcFetched != nullptr) *pcFetched = nFetched;
    return nFetched == cFilters ? S_OK : S_FALSE;
}

HRESULT CEnumGraphFilters::Skip(ULONG cFilters) {
    size_t count = 0;
    const HRESULT hr = m_pGraph->GetFilterCount(m_lVersion, &count);
    if (FAILED(hr)) return hr;
    const size_t position = m_uPosition;
    // The subtraction cannot wrap, because a position under a matching version is at most count.
    // With 5 filters, position 3 and cFilters 4, 2 < 4 moves to the end and returns S_FALSE.
    if (count - position < cFilters) {
        m_uPosition = count;
        return S_FALSE;
    }
    m_uPosition = position + cFilters;
    return S_OK;
}

HRESULT CEnumGraphFilters::Reset() {
    m_lVersion = m_pGraph->GetVersion();
    m_uPosition = 0;
    return S_OK;
}

HRESULT CEnumGraphFilters::Clone(IEnumFilters** ppEnum) {
    return Create(m_pGraph, m_lVersion, m_uPosition, ppEnum);
}
