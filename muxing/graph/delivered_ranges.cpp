#include "muxing/graph/delivered_ranges.h"

#include <new>

namespace tarn::tarnmux {

void CDeliveredRanges::Add(LONGLONG llOffset, size_t cb) {
    if (cb == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Pieces of a clean stream follow each other: they make one range.
        if (!m_ranges.empty() && m_ranges.back().llOffset + m_ranges.back().cb == llOffset) {
            m_ranges.back().cb += static_cast<LONGLONG>(cb);
        } else {
            try {
                m_ranges.push_back({llOffset, static_cast<LONGLONG>(cb)});
            } catch (const std::bad_alloc&) {
                m_bLost = true;
            }
        }
    }
    m_changed.notify_all();
}

void CDeliveredRanges::End() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = true;
    }
    m_changed.notify_all();
}

HRESULT CDeliveredRanges::Take(FILE_RANGE* pRange) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_bLost || m_bEnded || !m_ranges.empty(); });
    if (m_bLost) return E_OUTOFMEMORY;
    if (m_ranges.empty()) return S_FALSE;
    *pRange = m_ranges.front();
    m_ranges.pop_front();
    return S_OK;
}

}  // namespace tarn::tarnmux
