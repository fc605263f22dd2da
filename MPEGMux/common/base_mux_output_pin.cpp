/*
 * Passes connection, type and buffer questions for an output to the filter's hooks, together with
 * the base class where it has work of its own. Which of the two goes first differs by call,
 * because some hooks can refuse a step and others may only follow one that succeeded.
 */
#include "MPEGMux/common/base_mux_output_pin.h"

#include "MPEGMux/common/base_mux.h"

CBaseMuxOutputPin::CBaseMuxOutputPin(LPCWSTR pObjectName, CBaseMux* pMux, CCritSec* pLock,
                                     HRESULT* phr, LPCWSTR pName, int nOutputIndex)
    : CBaseOutputPin(pObjectName, pMux, pLock, phr, pName),
      m_pMux(pMux),
      m_nOutputIndex(nOutputIndex) {}

CBaseMuxOutputPin::~CBaseMuxOutputPin() = default;

int CBaseMuxOutputPin::PinNumber() { return m_pMux->GetInputPinCount() + m_nOutputIndex; }

HRESULT CBaseMuxOutputPin::CheckMediaType(const CMediaType* pmt) {
    return m_pMux->CheckPinMediaType(PinNumber(), pmt);
}

HRESULT CBaseMuxOutputPin::SetMediaType(const CMediaType* pmt) {
    // The hook hears of the type only after the base has accepted it.
    const HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pMux->SetPinMediaType(PinNumber(), pmt);
}

HRESULT CBaseMuxOutputPin::CheckConnect(IPin* pPin) {
    // The filter can refuse first, and then the base is not asked.
    const HRESULT hr = m_pMux->CheckPinConnect(PinNumber(), pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CBaseMuxOutputPin::BreakConnect() {
    // The hook runs before the base undoes its side, and its result does not stop the
    // disconnection.
    m_pMux->BreakPinConnect(PinNumber());
    return CBaseOutputPin::BreakConnect();
}

HRESULT CBaseMuxOutputPin::CompleteConnect(IPin* pReceivePin) {
    // The base must succeed first, because the hook counts this pin as connected and may add
    // another.
    const HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return m_pMux->CompletePinConnect(PinNumber(), pReceivePin);
}

HRESULT CBaseMuxOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    return m_pMux->GetPinMediaType(PinNumber(), iPosition, pmt);
}

HRESULT CBaseMuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc,
                                            ALLOCATOR_PROPERTIES* pProperties) {
    return m_pMux->DecidePinBufferSize(PinNumber(), pAlloc, pProperties);
}
