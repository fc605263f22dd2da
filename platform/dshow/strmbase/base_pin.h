// CBasePin: connection and media type negotiation, segment values, the run-time error and
// flushing flags. Pins delegate their reference counts to their filter.
#pragma once

#include <atomic>

#include "platform/dshow/pin_interfaces.h"
#include "platform/dshow/setup_interfaces.h"
#include "platform/dshow/strmbase/media_type_object.h"
#include "platform/dshow/strmbase/unknown_base.h"
#include "platform/win32/critical_section.h"

class CBaseFilter;

// The end of time: the stop of a segment that has none.
constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFF;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // pLock: the pin's lock, usually the filter's. pName is copied.
    CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
             LPCWSTR pName, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    // IPin and IQualityControl.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The filter's count.
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // IPin
    HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pPin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT QueryId(LPWSTR* Id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    HRESULT EndOfStream() override;
    // Records the segment's start, stop and rate; takes no lock.
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl
    HRESULT Notify(IBaseFilter* pSelf, Quality q) override;
    HRESULT SetSink(IQualityControl* piqc) override;

    // Changes whenever the types GetMediaType offers change; media type enumerators compare it.
    virtual LONG GetMediaTypeVersion();
    void IncrementTypeVersion() { m_TypeVersion.fetch_add(1); }

    // Called when the filter leaves Stopped (connected pins only).
    virtual HRESULT Active();
    // Called when the filter stops (connected pins only); clears the run-time error.
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    // S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Stores the connection type.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Refuses a peer of the same direction with VFW_E_INVALID_DIRECTION.
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The type offered at iPosition: S_OK, or VFW_S_NO_MORE_ITEMS past the last one.
    // The base offers none (E_UNEXPECTED).
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

    bool IsConnected() const { return m_pConnected.load() != nullptr; }
    // The peer pin (no reference added), or null.
    IPin* GetConnected() const { return m_pConnected.load(); }
    bool IsStopped() const;
    bool IsFlushing() const { return m_bFlushing.load(); }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart.load(); }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop.load(); }
    double CurrentRate() const { return m_dRate.load(); }
    LPCWSTR Name() const { return m_pName; }
    PIN_DIRECTION Direction() const { return m_Dir; }

    // Set when streaming failed; the input pin refuses samples with VFW_E_RUNTIME_ERROR until
    // the pin ends a flush or becomes inactive.
    void SetRunTimeError(bool bError) { m_bRunTimeError.store(bError); }
    bool HasRunTimeError() const { return m_bRunTimeError.load(); }

protected:
    // Negotiates a type with the receiving pin: a complete pmt is tried alone; otherwise the
    // types of both pins that match it, the receiver's first unless m_bTryMyTypesFirst.
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    void ReleaseConnection();

    WCHAR* m_pName = nullptr;
    // Counted reference while connected. Atomic because ConnectedTo and the delivery calls
    // read it without the pin lock: position queries come in holding locks of their own, and
    // streaming threads must not wait for the filter lock.
    std::atomic<IPin*> m_pConnected{nullptr};
    PIN_DIRECTION m_Dir;
    CCritSec* m_pLock;
    std::atomic<bool> m_bRunTimeError{false};
    std::atomic<bool> m_bFlushing{false};
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink = nullptr;
    std::atomic<LONG> m_TypeVersion{1};
    CMediaType m_mt;
    // The last segment's values: written on the streaming thread, which must not take the pin
    // lock there (filters hold their streaming lock while calling NewSegment, and the filter
    // lock comes first in their lock order).
    std::atomic<REFERENCE_TIME> m_tStart{0};
    std::atomic<REFERENCE_TIME> m_tStop{MAX_TIME};
    std::atomic<double> m_dRate{1.0};
};
