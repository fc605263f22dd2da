// A source for tests that starts no thread: the caller delivers each sample, segment, flush and
// end of stream itself, on its own thread, straight into the downstream pin.
#pragma once

#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/output_pin.h"

struct MANUAL_SAMPLE {
    const BYTE* pbData = nullptr;
    LONG cbData = 0;
    bool bTimeValid = false;
    bool bStopValid = false;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    bool bSyncPoint = false;
    bool bDiscontinuity = false;
};

class CManualSourceFilter;

class CManualSourcePin final : public CBaseOutputPin {
public:
    CManualSourcePin(CManualSourceFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                     const CMediaType& mediaType, const ALLOCATOR_PROPERTIES& request);

    // A buffer from the allocator, filled and stamped, handed to the downstream Receive. The
    // bytes beyond the buffer size are cut off. The answer is the first failure on the way.
    HRESULT Send(const MANUAL_SAMPLE& sample);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    LONG BufferSize() const { return m_cbAgreed; }

private:
    CMediaType m_MediaType;
    const ALLOCATOR_PROPERTIES m_Request;
    LONG m_cbAgreed = 0;
};

class CManualSourceFilter final : public CBaseFilter {
public:
    // The new filter carries one reference for the caller; null with the failure otherwise.
    static HRESULT Create(const CMediaType& mediaType, const ALLOCATOR_PROPERTIES& request,
                          CManualSourceFilter** ppFilter);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    CManualSourcePin* Pin() { return &m_Pin; }

private:
    CManualSourceFilter(const CMediaType& mediaType, const ALLOCATOR_PROPERTIES& request,
                        HRESULT* phr);

    CCritSec m_csFilter;
    CManualSourcePin m_Pin;
};
