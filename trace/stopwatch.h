// Elapsed time from the performance counter, falling back to the tick count.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/types.h"

class CStopwatch {
public:
    // Starts at construction.
    CStopwatch();

    void Restart();
    // Milliseconds since the last restart, at most 2,147,483,647.
    int64_t ElapsedMilliseconds() const;

private:
    static constexpr int64_t kInvalidCount = -1;  // both halves all ones

    // Atomic so that one thread may restart while another reads.
    std::atomic<int64_t> m_llFrequency{0};
    std::atomic<int64_t> m_llStartCount{kInvalidCount};
    std::atomic<DWORD> m_dwStartTick{0};
};
