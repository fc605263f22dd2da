// CPosPassThru: IMediaSeeking and IMediaPosition of a filter that does not seek itself,
// forwarded to the pin connected upstream of one of its input pins.
#pragma once

#include "platform/dshow/pin_interfaces.h"
#include "platform/dshow/seeking_interfaces.h"
#include "platform/dshow/strmbase/unknown_base.h"

class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
public:
    // pPin: the input pin whose upstream peer answers; E_POINTER in *phr when null. The pin is
    // not counted as a reference (it belongs to the filter that owns this object).
    CPosPassThru(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
    ~CPosPassThru() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking: forwarded upstream (E_NOTIMPL when nothing is connected there that
    // seeks), except GetCurrentPosition, which asks GetMediaTime first.
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT IsFormatSupported(const GUID* pFormat) override;
    HRESULT QueryPreferredFormat(GUID* pFormat) override;
    HRESULT GetTimeFormat(GUID* pFormat) override;
    HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT SetTimeFormat(const GUID* pFormat) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                              const GUID* pSourceFormat) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                         DWORD dwStopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT GetPreroll(LONGLONG* pllPreroll) override;

    // IMediaPosition: forwarded upstream.
    HRESULT get_Duration(REFTIME* plength) override;
    HRESULT put_CurrentPosition(REFTIME llTime) override;
    HRESULT get_CurrentPosition(REFTIME* pllTime) override;
    HRESULT get_StopTime(REFTIME* pllTime) override;
    HRESULT put_StopTime(REFTIME llTime) override;
    HRESULT get_PrerollTime(REFTIME* pllTime) override;
    HRESULT put_PrerollTime(REFTIME llTime) override;
    HRESULT put_Rate(double dRate) override;
    HRESULT get_Rate(double* pdRate) override;
    HRESULT CanSeekForward(LONG* pCanSeekForward) override;
    HRESULT CanSeekBackward(LONG* pCanSeekBackward) override;

protected:
    // The current position this filter knows itself, in the current time format; a failure
    // makes GetCurrentPosition ask upstream. pStop may be null. The base knows none (E_FAIL).
    virtual HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime);

    // The upstream peer's interfaces with one reference, or E_NOTIMPL.
    HRESULT GetPeerSeeking(IMediaSeeking** ppSeeking);
    HRESULT GetPeerPosition(IMediaPosition** ppPosition);

private:
    HRESULT GetPeerInterface(REFIID riid, void** ppv);

    template <class Call>
    HRESULT ForwardSeeking(Call call);
    template <class Call>
    HRESULT ForwardPosition(Call call);

    IPin* m_pPin;
};
