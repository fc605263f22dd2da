// An elementary stream whose times are all moved by one offset: a stream of a system stream
// keeps its start offset against the other streams of that system stream.
#pragma once

#include <memory>

#include "apps/tarnmux/filters/elementary_stream.h"

namespace tarn::tarnmux {

class CShiftedStream final : public IElementaryStream {
public:
    CShiftedStream(std::unique_ptr<IElementaryStream> pInner, REFERENCE_TIME rtOffset)
        : m_pInner(std::move(pInner)), m_rtOffset(rtOffset) {}

    HRESULT GetMediaType(CMediaType* pmt) const override { return m_pInner->GetMediaType(pmt); }
    ULONG BufferBytes() const override { return m_pInner->BufferBytes(); }
    long MinBuffers() const override { return m_pInner->MinBuffers(); }
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) override {
        const HRESULT hr = m_pInner->ReadSample(pBuffer, cbBuffer, pSample);
        if (hr == S_OK && pSample->bTimeValid) {
            pSample->rtStart += m_rtOffset;
            pSample->rtStop += m_rtOffset;
        }
        return hr;
    }
    const CParseError& Error() const override { return m_pInner->Error(); }

private:
    std::unique_ptr<IElementaryStream> m_pInner;
    const REFERENCE_TIME m_rtOffset;
};

}  // namespace tarn::tarnmux
