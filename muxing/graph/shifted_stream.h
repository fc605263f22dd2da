// An elementary stream whose times are moved by shifts that change from unit to unit: a stream
// of a system stream keeps its source's clock, its gaps and parts included.
#pragma once

#include <memory>

#include "muxing/filters/elementary_stream.h"
#include "muxing/graph/source_clock.h"

namespace tarn::tarnmux {

class CShiftedStream final : public IElementaryStream {
public:
    CShiftedStream(std::unique_ptr<IElementaryStream> pInner, ClockShifts shifts)
        : m_pInner(std::move(pInner)), m_shifts(std::move(shifts)) {}

    HRESULT GetMediaType(CMediaType* pmt) const override { return m_pInner->GetMediaType(pmt); }
    ULONG BufferBytes() const override { return m_pInner->BufferBytes(); }
    long MinBuffers() const override { return m_pInner->MinBuffers(); }
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) override {
        const HRESULT hr = m_pInner->ReadSample(pBuffer, cbBuffer, pSample);
        if (hr != S_OK || !pSample->bTimeValid) return hr;
        // Only a unit's first piece carries its time: the units are counted by those.
        while (m_iNext < m_shifts.size() && m_shifts[m_iNext].uFromUnit <= m_uUnit) {
            m_rtShift = m_shifts[m_iNext++].rtShift;
        }
        ++m_uUnit;
        pSample->rtStart += m_rtShift;
        pSample->rtStop += m_rtShift;
        pSample->rtDecode += m_rtShift;
        return hr;
    }
    const CParseError& Error() const override { return m_pInner->Error(); }

private:
    std::unique_ptr<IElementaryStream> m_pInner;
    const ClockShifts m_shifts;
    size_t m_iNext = 0;
    ULONG m_uUnit = 0;
    REFERENCE_TIME m_rtShift = 0;
};

}  // namespace tarn::tarnmux
