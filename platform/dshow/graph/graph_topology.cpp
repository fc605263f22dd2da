#include "platform/dshow/graph/graph_topology.h"

#include <algorithm>
#include <new>

namespace {

// The filter that owns the pin on the other end of pPin's connection, with a reference;
// null when the pin is not connected.
IBaseFilter* PeerFilter(IPin* pPin) {
    IPin* pPeer = nullptr;
    if (FAILED(pPin->ConnectedTo(&pPeer)) || pPeer == nullptr) return nullptr;
    PIN_INFO info{};
    const HRESULT hr = pPeer->QueryPinInfo(&info);
    pPeer->Release();
    return SUCCEEDED(hr) ? info.pFilter : nullptr;
}

bool IsConnected(IPin* pPin) {
    IPin* pPeer = nullptr;
    if (FAILED(pPin->ConnectedTo(&pPeer)) || pPeer == nullptr) return false;
    pPeer->Release();
    return true;
}

bool IsOutput(IPin* pPin) {
    PIN_DIRECTION dir = PINDIR_INPUT;
    return SUCCEEDED(pPin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT;
}

class CDownstreamFirstOrder {
public:
    CDownstreamFirstOrder(const std::vector<IBaseFilter*>& filters,
                         std::vector<IBaseFilter*>* pOrdered)
        : m_Filters(filters), m_pOrdered(pOrdered) {
        // Reserved up front so that the walk itself never allocates while it holds pins.
        m_Visited.reserve(filters.size());
        m_pOrdered->reserve(filters.size());
    }

    // Depth first along the output pins; a filter is placed once everything it feeds is.
    HRESULT Visit(IBaseFilter* pFilter) {
        if (Contains(m_Visited, pFilter)) return S_OK;
        m_Visited.push_back(pFilter);
        std::vector<IPin*> pins;
        HRESULT hr = CollectPins(pFilter, &pins);
        for (IPin* pPin : pins) {
            if (FAILED(hr)) break;
            if (!IsOutput(pPin)) continue;
            IBaseFilter* pDownstream = PeerFilter(pPin);
            if (pDownstream == nullptr) continue;
            // Filters outside the graph are not the graph's to change.
            if (Contains(m_Filters, pDownstream)) hr = Visit(pDownstream);
            pDownstream->Release();
        }
        ReleasePins(&pins);
        if (SUCCEEDED(hr)) m_pOrdered->push_back(pFilter);
        return hr;
    }

private:
    static bool Contains(const std::vector<IBaseFilter*>& list, IBaseFilter* pFilter) {
        return std::find(list.begin(), list.end(), pFilter) != list.end();
    }

    const std::vector<IBaseFilter*>& m_Filters;
    std::vector<IBaseFilter*>* m_pOrdered;
    std::vector<IBaseFilter*> m_Visited;
};

}  // namespace

HRESULT CollectPins(IBaseFilter* pFilter, std::vector<IPin*>* pPins) {
    IEnumPins* pEnum = nullptr;
    HRESULT hr = pFilter->EnumPins(&pEnum);
    if (FAILED(hr)) return hr;
    IPin* pPin = nullptr;
    try {
        for (;;) {
            pPin = nullptr;
            ULONG fetched = 0;
            hr = pEnum->Next(1, &pPin, &fetched);
            if (hr == VFW_E_ENUM_OUT_OF_SYNC) {
                // The filter's pins changed under us: start again from its new set.
                ReleasePins(pPins);
                pEnum->Reset();
                continue;
            }
            if (hr != S_OK || fetched != 1) break;
            pPins->push_back(pPin);
            pPin = nullptr;
        }
    } catch (const std::bad_alloc&) {
        // The pin the list had no room for holds a reference too.
        if (pPin != nullptr) pPin->Release();
        ReleasePins(pPins);
        pEnum->Release();
        return E_OUTOFMEMORY;
    }
    pEnum->Release();
    return SUCCEEDED(hr) ? S_OK : hr;
}

void ReleasePins(std::vector<IPin*>* pPins) {
    for (IPin* pPin : *pPins) pPin->Release();
    pPins->clear();
}

HRESULT OrderDownstreamFirst(const std::vector<IBaseFilter*>& filters,
                             std::vector<IBaseFilter*>* pOrdered) {
    pOrdered->clear();
    try {
        CDownstreamFirstOrder order(filters, pOrdered);
        for (IBaseFilter* pFilter : filters) {
            const HRESULT hr = order.Visit(pFilter);
            if (FAILED(hr)) return hr;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool IsRenderer(IBaseFilter* pFilter) {
    std::vector<IPin*> pins;
    if (FAILED(CollectPins(pFilter, &pins))) return false;
    bool bConnectedInput = false;
    bool bConnectedOutput = false;
    for (IPin* pPin : pins) {
        if (!IsConnected(pPin)) continue;
        if (IsOutput(pPin)) {
            bConnectedOutput = true;
        } else {
            bConnectedInput = true;
        }
    }
    ReleasePins(&pins);
    return bConnectedInput && !bConnectedOutput;
}
