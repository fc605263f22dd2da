// An elementary stream that counts the bytes and pieces its source delivers, for the summary.
#pragma once

#include <atomic>
#include <memory>

#include "muxing/filters/elementary_stream.h"

namespace tarn::tarnmux {

class CCountedStream final : public IElementaryStream {
public:
    explicit CCountedStream(std::unique_ptr<IElementaryStream> pInner)
        : m_pInner(std::move(pInner)) {}

    HRESULT GetMediaType(CMediaType* pmt) const override { return m_pInner->GetMediaType(pmt); }
    ULONG BufferBytes() const override { return m_pInner->BufferBytes(); }
    long MinBuffers() const override { return m_pInner->MinBuffers(); }
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) override;
    const CParseError& Error() const override { return m_pInner->Error(); }

    // Readable from any thread.
    LONGLONG BytesDelivered() const { return m_llBytes.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<IElementaryStream> m_pInner;
    std::atomic<LONGLONG> m_llBytes{0};
};

}  // namespace tarn::tarnmux
