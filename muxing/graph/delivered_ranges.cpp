/*
 * Hands file ranges from the reading side to the checking side through a queue under one mutex;
 * Add and End wake a Take that waits for the next range.
 */
#include "muxing/graph/delivered_ranges.h"

#include <new>

namespace tarn::tarnmux {

void CDeliveredRanges::Add(LONGLONG llOffset, size_t cb) {
    if (cb == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Pieces of a clean stream follow each other: they make one range.
        if (!m_Ranges.empty() && m_Ranges.back().llOffset + m_Ranges.back().cb == llOffset) {
            // With {0, 100} at the back, Add(100, 50) makes it {0, 150}; Add(120, 50) would start
            // a new range.
            m_Ranges.back().cb += static_cast<LONGLONG>(cb);
        } else {
            try {
                m_Ranges.push_back({llOffset, static_cast<LONGLONG>(cb)});
            } catch (const std::bad_alloc&) {
                m_bLost = true;
            }
        }
    }
    m_Changed.notify_all();
}

void CDeliveredRanges::End() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bEnded = true;
    }
    m_Changed.notify_all();
}

HRESULT CDeliveredRanges::Take(FILE_RANGE* pRange) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_bLost || m_bEnded || !m_Ranges.empty(); });
    // A loss comes before ranges still queued, as the list no longer covers every delivered byte.
    if (m_bLost) return E_OUTOFMEMORY;
    // Reached only after End, once the queue has been emptied.
    if (m_Ranges.empty()) return S_FALSE;
    *pRange = m_Ranges.front();
    m_Ranges.pop_front();
    return S_OK;
}

}  // namespace tarn::tarnmux
