// A source filter for the benchmarks: one output pin that delivers a sample of a given size and
// time when asked, on the caller's thread. Its payload bytes are written once per buffer, so the
// measured work is the multiplexer's, not the source's.
#pragma once

#include <vector>

#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/output_pin.h"

class CSyntheticSourceFilter;

class CSyntheticSourcePin final : public CBaseOutputPin {
public:
    CSyntheticSourcePin(CSyntheticSourceFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                        const CMediaType& mediaType, LONG cbBuffer, LONG nBuffers);

    HRESULT DeliverSample(LONG cbData, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop,
                          bool bSyncPoint);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    const CMediaType m_MediaType;
    const LONG m_cbBuffer;
    const LONG m_nBuffers;
    // Buffers whose payload has been written; the allocator hands the same few out in turn.
    std::vector<BYTE*> m_Filled;
};

class CSyntheticSourceFilter final : public CBaseFilter {
public:
    // The new filter carries one reference for the caller.
    static HRESULT Create(const CMediaType& mediaType, LONG cbBuffer, LONG nBuffers,
                          CSyntheticSourceFilter** ppFilter);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    CSyntheticSourcePin* Pin() { return &m_Pin; }

private:
    CSyntheticSourceFilter(const CMediaType& mediaType, LONG cbBuffer, LONG nBuffers, HRESULT* phr);

    CCritSec m_csFilter;
    CSyntheticSourcePin m_Pin;
};
