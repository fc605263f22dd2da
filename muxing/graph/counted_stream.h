// An elementary stream that counts the bytes and pieces its source delivers, for the summary,
// and, when asked, says where in the file they came from (for --verify).
#pragma once

#include <atomic>
#include <memory>

#include "muxing/filters/elementary_stream.h"
#include "muxing/graph/delivered_ranges.h"

namespace tarn::tarnmux {

class CCountedStream final : public IElementaryStream {
public:
    // pRanges, when given, takes every piece's place and the stream's end; the caller keeps it
    // alive while this object reads.
    explicit CCountedStream(std::unique_ptr<IElementaryStream> pInner,
                            CDeliveredRanges* pRanges = nullptr)
        : m_pInner(std::move(pInner)), m_pRanges(pRanges) {}

    HRESULT GetMediaType(CMediaType* pmt) const override { return m_pInner->GetMediaType(pmt); }
    ULONG BufferBytes() const override { return m_pInner->BufferBytes(); }
    long MinBuffers() const override { return m_pInner->MinBuffers(); }
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) override;
    const CParseError& Error() const override { return m_pInner->Error(); }

    // Readable from any thread.
    LONGLONG BytesDelivered() const { return m_llBytes.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<IElementaryStream> m_pInner;
    CDeliveredRanges* const m_pRanges;
    std::atomic<LONGLONG> m_llBytes{0};
};

}  // namespace tarn::tarnmux
