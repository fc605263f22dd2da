#include "libtarnmux/mux_stream.h"

namespace tarn::libtarnmux {

namespace {

constexpr BYTE kFirstSliceCode = 0x01;
constexpr BYTE kLastSliceCode = 0xAF;

// The vertical position of the picture's last slice, looking back from its end past a
// sequence end code or stuffing; 0 when it has none.
ULONG LastSliceRow(const BYTE* pData, size_t cb) {
    for (size_t i = cb >= 4 ? cb - 4 + 1 : 0; i-- > 0;) {
        if (pData[i] != 0 || pData[i + 1] != 0 || pData[i + 2] != 1) continue;
        const BYTE code = pData[i + 3];
        if (code >= kFirstSliceCode && code <= kLastSliceCode) return code;
    }
    return 0;
}

}  // namespace

std::string CMuxStream::LastPictureCutWarning() const {
    const ULONG uRow = m_uLastSliceRow.load();
    if (!m_bVideo || Frames() == 0 || uRow >= m_uRows) return {};
    return "warning: the last picture (number " + std::to_string(Frames()) +
           ") is cut short: its slices stop at macroblock row " + std::to_string(uRow) + " of " +
           std::to_string(m_uRows) + "; its bytes were kept";
}

HRESULT CMuxStream::Write(const BYTE* pData, size_t cb, REFERENCE_TIME rtStart, bool bTimed,
                          bool bSync) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bEnded.load()) return S_FALSE;
    PUSHED_FRAME frame;
    frame.pData = pData;
    frame.cbData = cb;
    frame.bTimeValid = bTimed;
    frame.rtStart = rtStart;
    frame.rtStop = bTimed ? m_grid.StopAfter(rtStart) : 0;
    frame.bSyncPoint = bSync;
    const HRESULT hr = m_pSource->Pin()->DeliverFrame(frame);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    if (m_bVideo) m_uLastSliceRow.store(LastSliceRow(pData, cb));
    m_nFrames.fetch_add(1, std::memory_order_relaxed);
    m_cbBytes.fetch_add(cb, std::memory_order_relaxed);
    if (bTimed && frame.rtStop > m_rtDuration.load(std::memory_order_relaxed)) {
        m_rtDuration.store(frame.rtStop, std::memory_order_relaxed);
    }
    return S_OK;
}

HRESULT CMuxStream::End() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bEnded.exchange(true)) return S_FALSE;
    return m_pSource->Pin()->DeliverEndOfStream();
}

}  // namespace tarn::libtarnmux
