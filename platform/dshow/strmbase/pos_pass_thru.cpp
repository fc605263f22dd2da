/*
 * Answers seek and position requests by passing them to the pin connected to m_pPin. A call goes
 * through ForwardSeeking or ForwardPosition, which fetch the peer's interface, run a small lambda
 * on it and release it again. Nothing about the peer, its time format or its rate is stored here,
 * so a reconnection takes effect on the next call. GetCurrentPosition is the exception to plain
 * forwarding: it first gives a derived class the chance to answer through GetMediaTime.
 */
#include "platform/dshow/strmbase/pos_pass_thru.h"

CPosPassThru::CPosPassThru(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk, phr), m_pPin(pPin) {
    // The object is still constructed with a null pin; its forwarded calls then end in E_NOTIMPL.
    // On success *phr is left as it was.
    if (pPin == nullptr && phr != nullptr) *phr = E_POINTER;
}

CPosPassThru::~CPosPassThru() = default;

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // The cast picks one interface base: the class inherits IUnknown through both, so a bare this
    // would not convert to LPUNKNOWN unambiguously, and the caller needs the pointer with the
    // matching method table.
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition) {
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPosPassThru::GetMediaTime(LONGLONG* /*pStartTime*/, LONGLONG* /*pEndTime*/) {
    return E_FAIL;
}

// Finds the peer afresh on each call. An absent pin, no connection and a peer without the
// interface all become E_NOTIMPL, so callers see one code for "nobody to ask".
HRESULT CPosPassThru::GetPeerInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (m_pPin == nullptr) return E_NOTIMPL;
    IPin* pConnected = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&pConnected)) || pConnected == nullptr) return E_NOTIMPL;
    const HRESULT hr = pConnected->QueryInterface(riid, ppv);
    // ConnectedTo returned a counted pin. It can go now, because the interface obtained from it
    // carries a reference of its own.
    pConnected->Release();
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppSeeking) {
    return GetPeerInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppSeeking));
}

HRESULT CPosPassThru::GetPeerPosition(IMediaPosition** ppPosition) {
    return GetPeerInterface(IID_IMediaPosition, reinterpret_cast<void**>(ppPosition));
}

// Runs call on the peer's IMediaSeeking and returns its result unchanged, so success codes such as
// S_FALSE reach the caller. The lambda finishes before this returns, which is why the callers can
// capture their parameters by reference.
template <class Call>
HRESULT CPosPassThru::ForwardSeeking(Call call) {
    IMediaSeeking* pSeeking = nullptr;
    HRESULT hr = GetPeerSeeking(&pSeeking);
    if (FAILED(hr)) return hr;
    hr = call(pSeeking);
    // Balances the reference from GetPeerSeeking, whether or not the call succeeded.
    pSeeking->Release();
    return hr;
}

// The IMediaPosition counterpart of ForwardSeeking. The two are looked up separately, so a peer
// that offers only one interface serves only that half of the methods.
template <class Call>
HRESULT CPosPassThru::ForwardPosition(Call call) {
    IMediaPosition* pPosition = nullptr;
    HRESULT hr = GetPeerPosition(&pPosition);
    if (FAILED(hr)) return hr;
    hr = call(pPosition);
    pPosition->Release();
    return hr;
}

HRESULT CPosPassThru::GetCapabilities(DWORD* pCapabilities) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->GetCapabilities(pCapabilities); });
}

// The mask is both input and output: the caller puts in the capabilities it wants and the peer
// changes it in place.
HRESULT CPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->CheckCapabilities(pCapabilities); });
}

HRESULT CPosPassThru::IsFormatSupported(const GUID* pFormat) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->IsFormatSupported(pFormat); });
}

HRESULT CPosPassThru::QueryPreferredFormat(GUID* pFormat) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->QueryPreferredFormat(pFormat); });
}

HRESULT CPosPassThru::GetTimeFormat(GUID* pFormat) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->GetTimeFormat(pFormat); });
}

// The yes or no lies in the result code, S_OK or S_FALSE, so testing it with SUCCEEDED alone would
// lose the answer.
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->IsUsingTimeFormat(pFormat); });
}

// The format is set on the peer and not remembered here. A GetMediaTime override has to report in
// this format, since GetCurrentPosition hands its value on without conversion.
HRESULT CPosPassThru::SetTimeFormat(const GUID* pFormat) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->SetTimeFormat(pFormat); });
}

HRESULT CPosPassThru::GetDuration(LONGLONG* pDuration) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->GetDuration(pDuration); });
}

HRESULT CPosPassThru::GetStopPosition(LONGLONG* pStop) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->GetStopPosition(pStop); });
}

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
    if (pCurrent == nullptr) return E_POINTER;
    // A local receives the value, so an override that writes something and then fails does not
    // disturb *pCurrent.
    LONGLONG current = 0;
    // The end time is not wanted, so overrides must accept null for it. If one reports 5000000,
    // that is the answer and the peer is not asked; with the base's E_FAIL the request goes
    // upstream.
    if (SUCCEEDED(GetMediaTime(&current, nullptr))) {
        *pCurrent = current;
        return S_OK;
    }
    return ForwardSeeking([&](IMediaSeeking* p) { return p->GetCurrentPosition(pCurrent); });
}

HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                        LONGLONG Source, const GUID* pSourceFormat) {
    return ForwardSeeking([&](IMediaSeeking* p) {
        return p->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
    });
}

// Both pointers are handed over as they are, so anything the peer writes back into them reaches
// the caller directly.
HRESULT CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                   DWORD dwStopFlags) {
    return ForwardSeeking([&](IMediaSeeking* p) {
        return p->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    });
}

// Unlike GetCurrentPosition this does not consult GetMediaTime, so with an override in place the
// current position from the two can differ.
HRESULT CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->GetPositions(pCurrent, pStop); });
}

HRESULT CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->GetAvailable(pEarliest, pLatest); });
}

HRESULT CPosPassThru::SetRate(double dRate) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->SetRate(dRate); });
}

HRESULT CPosPassThru::GetRate(double* pdRate) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->GetRate(pdRate); });
}

HRESULT CPosPassThru::GetPreroll(LONGLONG* pllPreroll) {
    return ForwardSeeking([&](IMediaSeeking* p) { return p->GetPreroll(pllPreroll); });
}

// From here on times are REFTIME, seconds as a double, rather than LONGLONG in the current time
// format. No conversion is done between the two interfaces; the peer answers each in its own
// units.
HRESULT CPosPassThru::get_Duration(REFTIME* plength) {
    return ForwardPosition([&](IMediaPosition* p) { return p->get_Duration(plength); });
}

HRESULT CPosPassThru::put_CurrentPosition(REFTIME llTime) {
    return ForwardPosition([&](IMediaPosition* p) { return p->put_CurrentPosition(llTime); });
}

// Goes straight to the peer, without the GetMediaTime step that GetCurrentPosition has.
HRESULT CPosPassThru::get_CurrentPosition(REFTIME* pllTime) {
    return ForwardPosition([&](IMediaPosition* p) { return p->get_CurrentPosition(pllTime); });
}

HRESULT CPosPassThru::get_StopTime(REFTIME* pllTime) {
    return ForwardPosition([&](IMediaPosition* p) { return p->get_StopTime(pllTime); });
}

HRESULT CPosPassThru::put_StopTime(REFTIME llTime) {
    return ForwardPosition([&](IMediaPosition* p) { return p->put_StopTime(llTime); });
}

HRESULT CPosPassThru::get_PrerollTime(REFTIME* pllTime) {
    return ForwardPosition([&](IMediaPosition* p) { return p->get_PrerollTime(pllTime); });
}

HRESULT CPosPassThru::put_PrerollTime(REFTIME llTime) {
    return ForwardPosition([&](IMediaPosition* p) { return p->put_PrerollTime(llTime); });
}

// Like SetRate, this leaves the rate with the peer, so get_Rate reports what the peer holds and
// not a value kept here.
HRESULT CPosPassThru::put_Rate(double dRate) {
    return ForwardPosition([&](IMediaPosition* p) { return p->put_Rate(dRate); });
}

HRESULT CPosPassThru::get_Rate(double* pdRate) {
    return ForwardPosition([&](IMediaPosition* p) { return p->get_Rate(pdRate); });
}

HRESULT CPosPassThru::CanSeekForward(LONG* pCanSeekForward) {
    return ForwardPosition([&](IMediaPosition* p) { return p->CanSeekForward(pCanSeekForward); });
}

HRESULT CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward) {
    return ForwardPosition([&](IMediaPosition* p) { return p->CanSeekBackward(pCanSeekBackward); });
}
