// An elementary stream whose times are moved by shifts that change from unit to unit: a stream
// of a system stream keeps its source's clock, its gaps and parts included. The shifts come
// from the source clock's walk beside the run, each as soon as it is final.
#pragma once

#include <memory>

#include "muxing/filters/elementary_stream.h"
#include "muxing/graph/source_clock.h"

namespace tarn::tarnmux {

class CShiftedStream final : public IElementaryStream {
public:
    CShiftedStream(std::unique_ptr<IElementaryStream> pInner, std::shared_ptr<CSourceClock> pClock,
                   size_t iStream)
        : m_pInner(std::move(pInner)), m_pClock(std::move(pClock)), m_iStream(iStream) {}

    HRESULT GetMediaType(CMediaType* pmt) const override { return m_pInner->GetMediaType(pmt); }
    ULONG BufferBytes() const override { return m_pInner->BufferBytes(); }
    long MinBuffers() const override { return m_pInner->MinBuffers(); }
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) override {
        HRESULT hr = m_pInner->ReadSample(pBuffer, cbBuffer, pSample);
        if (hr != S_OK || !pSample->bTimeValid) return hr;
        // Only a unit's first piece carries its time: the units are counted by those.
        if (m_uUnit >= m_uSameUntil) {
            hr = m_pClock->ShiftOf(m_iStream, m_uUnit, &m_rtShift, &m_uSameUntil);
            if (FAILED(hr)) return hr;
        }
        ++m_uUnit;
        pSample->rtStart += m_rtShift;
        pSample->rtStop += m_rtShift;
        pSample->rtDecode += m_rtShift;
        return S_OK;
    }
    const CParseError& Error() const override { return m_pInner->Error(); }

private:
    std::unique_ptr<IElementaryStream> m_pInner;
    const std::shared_ptr<CSourceClock> m_pClock;
    const size_t m_iStream;
    ULONG m_uUnit = 0;
    ULONG m_uSameUntil = 0;
    REFERENCE_TIME m_rtShift = 0;
};

}  // namespace tarn::tarnmux
