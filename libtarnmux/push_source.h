// A source filter whose samples the application pushes: each write goes to the multiplexer on
// the caller's thread in samples lent over the caller's bytes, a picture larger than one buffer
// of the negotiated allocator in several pieces of which only the first carries the time and
// sync flag (as tarnmux's sources split it). One writer at a time per filter; the session
// serialises them.
#pragma once

#include <memory>

#include "muxing/filters/stream_output_pin.h"
#include "platform/dshow/strmbase/base_filter.h"

namespace tarn::libtarnmux {

using tarn::tarnmux::IStreamFacts;

// One frame as it goes to the multiplexer; times in 100 ns units.
struct PUSHED_FRAME {
    const BYTE* pData = nullptr;
    size_t cbData = 0;
    bool bTimeValid = false;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    // The decoding time, when it differs from the presentation time (rtStart).
    bool bDecodeTimeValid = false;
    REFERENCE_TIME rtDecode = 0;
    bool bSyncPoint = false;
};

class CPushSourceFilter;

class CPushSourcePin final : public tarn::tarnmux::CStreamOutputPin {
public:
    CPushSourcePin(CPushSourceFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   const IStreamFacts* pFacts);
    // Takes the allocator's buffer size for the run: the size of the pieces.
    HRESULT Active() override;
    // S_OK once every piece was taken; the first result that was not S_OK otherwise.
    HRESULT DeliverFrame(const PUSHED_FRAME& frame);

private:
    // Set by Active, before any write of the run.
    size_t m_cbPiece = 0;
};

class CPushSourceFilter final : public CBaseFilter {
public:
    // A source offering the stream that pFacts describes; the filter owns the facts. The new
    // filter carries one reference for the caller.
    static HRESULT Create(std::unique_ptr<IStreamFacts> pFacts, CPushSourceFilter** ppFilter);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    CPushSourcePin* Pin() { return &m_Pin; }
    const IStreamFacts& Facts() const { return *m_pFacts; }

private:
    CPushSourceFilter(std::unique_ptr<IStreamFacts> pFacts, HRESULT* phr);

    CCritSec m_csFilter;
    std::unique_ptr<IStreamFacts> m_pFacts;
    CPushSourcePin m_Pin;
};

}  // namespace tarn::libtarnmux
