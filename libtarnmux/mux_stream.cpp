/*
 * Passes an application's frames to its push source one at a time and keeps running totals of what
 * was taken.
 */
#include "libtarnmux/mux_stream.h"

namespace tarn::libtarnmux {

HRESULT CMuxStream::Write(const BYTE* pData, size_t cb, REFERENCE_TIME rtStart, bool bTimed,
                          bool bSync) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read under the lock, so no frame can follow the end of stream.
    if (m_bEnded.load()) return S_FALSE;
    PUSHED_FRAME frame;
    frame.pData = pData;
    frame.cbData = cb;
    frame.bTimeValid = bTimed;
    frame.rtStart = rtStart;
    frame.rtStop = bTimed ? m_grid.StopAfter(rtStart) : 0;
    frame.bSyncPoint = bSync;
    const HRESULT hr = m_pSource->Pin()->DeliverFrame(frame);
    // A success code other than S_OK becomes E_FAIL, because S_FALSE means an ended stream to the
    // caller.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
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
