// IEnumFilters over the filters of a filter graph, in the order they were added.
#pragma once

#include <atomic>

#include "platform/dshow/filter_interfaces.h"

class CFilterGraph;

class CEnumGraphFilters final : public IEnumFilters {
public:
    // The enumerator keeps the graph alive; it starts in step with the graph's filter list.
    static HRESULT Create(CFilterGraph* pGraph, LONG lVersion, size_t uPosition,
                          IEnumFilters** ppEnum);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // VFW_E_ENUM_OUT_OF_SYNC once filters were added or removed since creation or Reset.
    HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
    HRESULT Skip(ULONG cFilters) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumFilters** ppEnum) override;

private:
    CEnumGraphFilters(CFilterGraph* pGraph, LONG lVersion, size_t uPosition);
    ~CEnumGraphFilters();

    std::atomic<ULONG> m_cRef{1};
    CFilterGraph* const m_pGraph;
    // Next, Skip and Reset of one enumerator are not called concurrently (COM's rule for
    // enumerators); atomics keep a careless caller from a data race all the same.
    std::atomic<LONG> m_lVersion;
    std::atomic<size_t> m_uPosition;
};
