// CBaseMuxOutputPin: an output pin of the multiplexer that leaves every format decision to the
// filter's hooks. Its pin number is the filter's current number of input pins plus its output
// index, computed at each call because input pins are added while the graph is built.
#pragma once

#include "platform/dshow/strmbase/output_pin.h"

class CBaseMux;

class CBaseMuxOutputPin : public CBaseOutputPin {
public:
    // pLock: the filter's m_csFilter.
    CBaseMuxOutputPin(LPCWSTR pObjectName, CBaseMux* pMux, CCritSec* pLock, HRESULT* phr,
                      LPCWSTR pName, int nOutputIndex);
    ~CBaseMuxOutputPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;

    int OutputIndex() const { return m_nOutputIndex; }

private:
    int PinNumber();

    CBaseMux* const m_pMux;
    const int m_nOutputIndex;
};
