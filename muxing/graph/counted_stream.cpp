/*
 * Passes each read to the inner stream, adds the bytes it delivered to the count and, with
 * m_pRanges given, notes their place.
 */
#include "muxing/graph/counted_stream.h"

namespace tarn::tarnmux {

HRESULT CCountedStream::ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) {
    const HRESULT hr = m_pInner->ReadSample(pBuffer, cbBuffer, pSample);
    if (hr == S_OK) {
        m_llBytes.fetch_add(static_cast<LONGLONG>(pSample->cbData), std::memory_order_relaxed);
        if (m_pRanges != nullptr) m_pRanges->Add(pSample->llOffset, pSample->cbData);
    } else if (m_pRanges != nullptr) {
        // A failure ends the ranges just as the stream's end does, so that no Take is left
        // waiting.
        m_pRanges->End();
    }
    return hr;
}

}  // namespace tarn::tarnmux
