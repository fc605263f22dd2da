// CBaseFilter: the state machine, pin enumeration, graph membership and clock of a filter.
// A filter derives from it and supplies its pins through GetPinCount and GetPin.
#pragma once

#include <atomic>

#include "platform/dshow/event_interfaces.h"
#include "platform/dshow/filter_interfaces.h"
#include "platform/dshow/setup_interfaces.h"
#include "platform/dshow/strmbase/unknown_base.h"
#include "platform/win32/critical_section.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // pLock: the filter's lock, owned by the derived filter (its pins usually share it).
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                HRESULT* phr = nullptr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IBaseFilter, IMediaFilter, IPersist and IAMovieSetup.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    HRESULT GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    // Makes every connected pin inactive; the state becomes Stopped even when a pin fails,
    // and the first failure is returned.
    HRESULT Stop() override;
    // From Stopped, makes every connected pin active first; a failure leaves it Stopped.
    HRESULT Pause() override;
    // From Stopped, goes through Pause first; then Run on every connected pin.
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* pState) override;
    HRESULT SetSyncSource(IReferenceClock* pClock) override;
    HRESULT GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter
    HRESULT EnumPins(IEnumPins** ppEnum) override;
    // Finds the pin whose id (its name) is Id; VFW_E_NOT_FOUND otherwise.
    HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IAMovieSetup: S_FALSE when the filter has no setup data (GetSetupData yields null).
    HRESULT Register() override;
    HRESULT Unregister() override;

    // The current stream time: the clock's time minus the start time given to Run.
    // VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(REFERENCE_TIME& rtStream);
    // Changes whenever the set of pins changes; pin enumerators compare it.
    virtual LONG GetPinVersion();
    virtual int GetPinCount() = 0;
    // The pin with that number, or null; the pointer carries no reference of its own.
    virtual CBasePin* GetPin(int n) = 0;
    virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

    // Makes enumerators in use report VFW_E_ENUM_OUT_OF_SYNC.
    void IncrementPinVersion() { m_PinVersion.fetch_add(1); }

    // Sends an event to the graph; for EC_COMPLETE the second parameter becomes this filter.
    // E_NOTIMPL when the filter is in no graph (or the graph takes no events).
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

    bool IsActive() const { return m_State.load() != State_Stopped; }
    bool IsStopped() const { return m_State.load() == State_Stopped; }
    IFilterGraph* GetFilterGraph() const { return m_pGraph.load(); }
    LPCWSTR FilterName() const { return m_pName; }

protected:
    // Read by streaming threads without the filter lock.
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = nullptr;
    REFERENCE_TIME m_tStart = 0;
    CLSID m_Clsid;
    CCritSec* m_pLock;
    // Name given by JoinFilterGraph; owned.
    WCHAR* m_pName = nullptr;
    // Neither the graph nor its event sink is counted as a reference: the graph owns us.
    // Atomic because streaming threads send events while the graph may be changing.
    std::atomic<IFilterGraph*> m_pGraph{nullptr};
    std::atomic<IMediaEventSink*> m_pSink{nullptr};
    std::atomic<LONG> m_PinVersion{1};
};
