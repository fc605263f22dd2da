// The filter graph: holds the application's filters, connects their pins directly, changes the
// state of all of them together and collects their events. Created through
// CoCreateInstance(CLSID_FilterGraph); offers IFilterGraph, IMediaControl, IMediaEvent and
// IMediaEventSink on one object.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/dshow/event_interfaces.h"
#include "platform/dshow/filter_interfaces.h"
#include "platform/dshow/graph/graph_event_queue.h"
#include "platform/dshow/pin_interfaces.h"
#include "platform/win32/critical_section.h"

class CFilterGraph final : public IFilterGraph,
                           public IMediaControl,
                           public IMediaEvent,
                           public IMediaEventSink {
public:
    // Aggregation is not offered: CLASS_E_NOAGGREGATION when pOuter is given.
    static HRESULT Create(IUnknown* pOuter, REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Reconnect(IPin* ppin) override;
    HRESULT Disconnect(IPin* ppin) override;
    HRESULT SetDefaultSyncSource() override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT StopWhenReady() override;

    // IMediaEvent
    HRESULT GetEventHandle(OAEVENT* hEvent) override;
    HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                     LONG msTimeout) override;
    HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    HRESULT CancelDefaultHandling(LONG lEvCode) override;
    HRESULT RestoreDefaultHandling(LONG lEvCode) override;
    HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;

    // IMediaEventSink
    HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // For the filter enumerator: the filter at position index of the list, with a reference;
    // S_FALSE past the end, VFW_E_ENUM_OUT_OF_SYNC when the list is no longer at lVersion.
    HRESULT GetFilterAt(LONG lVersion, size_t index, IBaseFilter** ppFilter);
    // The number of filters; VFW_E_ENUM_OUT_OF_SYNC as above.
    HRESULT GetFilterCount(LONG lVersion, size_t* pCount);
    LONG GetVersion() const { return m_lVersion.load(); }

private:
    struct FilterEntry {
        IBaseFilter* pFilter;
        std::wstring name;
    };

    CFilterGraph() = default;
    ~CFilterGraph();

    // All of the following run with m_csGraph held.
    bool ContainsName(const std::wstring& name) const;
    HRESULT MakeUniqueName(LPCWSTR pName, std::wstring* pUnique, bool* pbRenamed) const;
    std::vector<FilterEntry>::iterator FindEntry(IBaseFilter* pFilter);
    bool OwnsPin(IPin* pPin);
    HRESULT FiltersDownstreamFirst(std::vector<IBaseFilter*>* pOrdered);
    HRESULT PauseFilters();
    HRESULT RunFilters();
    HRESULT StopFilters();
    // A failed state change leaves every filter stopped.
    void StopAfterFailure();
    LONG CountRenderers();
    void DetachFilter(IBaseFilter* pFilter);

    std::atomic<ULONG> m_cRef{1};
    // Guards the filter list and the state; held across state changes and connections,
    // never taken by Notify, so that filters may notify from any thread at any time.
    CCritSec m_csGraph;
    std::vector<FilterEntry> m_Filters;
    std::atomic<LONG> m_lVersion{0};
    FILTER_STATE m_State = State_Stopped;
    CGraphEventQueue m_Events;
};
