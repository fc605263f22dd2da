// The output pin of one elementary stream: it offers the stream's one media type, accepts only
// that, and asks for the stream's buffers. tarnmux's sources and libtarnmux's push sources share it.
#pragma once

#include "platform/dshow/strmbase/media_type_object.h"
#include "platform/dshow/strmbase/output_pin.h"

namespace tarn::tarnmux {

// What a stream tells its pin: the type it offers and the buffers it needs.
class IStreamFacts {
public:
    virtual ~IStreamFacts() = default;
    virtual HRESULT GetMediaType(CMediaType* pmt) const = 0;
    virtual ULONG BufferBytes() const = 0;
    virtual long MinBuffers() const = 0;
};

class CStreamOutputPin : public CBaseOutputPin {
public:
    // pFacts must outlive the pin.
    CStreamOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                     const IStreamFacts* pFacts);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    // The stream's buffer size and count, or more when downstream asks for more.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    const IStreamFacts* const m_pFacts;
};

}  // namespace tarn::tarnmux
