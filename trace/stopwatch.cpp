/*
 * Times from a performance count and a tick count that each restart takes together, so a reading
 * can fall back to ticks when the counter cannot be used.
 */
#include "trace/stopwatch.h"

#include "platform/win32/time.h"

namespace {

constexpr int64_t kLongestElapsed = 2'147'483'647;

}  // namespace

CStopwatch::CStopwatch() { Restart(); }

void CStopwatch::Restart() {
    m_dwStartTick.store(GetTickCount(), std::memory_order_relaxed);
    // 0 means that no query has succeeded yet; the frequency is fixed while the system runs, so
    // one success serves later restarts.
    if (m_llFrequency.load(std::memory_order_relaxed) == 0) {
        LARGE_INTEGER frequency{};
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
            m_llFrequency.store(frequency.QuadPart, std::memory_order_relaxed);
        }
    }
    LARGE_INTEGER count{};
    m_llStartCount.store(QueryPerformanceCounter(&count) ? count.QuadPart : kInvalidCount,
                         std::memory_order_relaxed);
}

int64_t CStopwatch::ElapsedMilliseconds() const {
    const int64_t frequency = m_llFrequency.load(std::memory_order_relaxed);
    const int64_t start = m_llStartCount.load(std::memory_order_relaxed);
    LARGE_INTEGER now{};
    int64_t elapsed;
    if (frequency != 0 && start != kInvalidCount && QueryPerformanceCounter(&now)) {
        // Split the division so that long runs cannot overflow the multiplication.
        const int64_t counts = now.QuadPart - start;
        // At 10,000,000 counts a second, 25,000,000 counts give 2 * 1000 + 5,000,000 * 1000 /
        // 10,000,000 = 2500.
        elapsed = counts / frequency * 1000 + counts % frequency * 1000 / frequency;
    } else {
        // Unsigned 32-bit subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to
        // 0x10 it gives 32.
        elapsed =
            static_cast<DWORD>(GetTickCount() - m_dwStartTick.load(std::memory_order_relaxed));
    }
    return elapsed >= kLongestElapsed ? kLongestElapsed : elapsed;
}
