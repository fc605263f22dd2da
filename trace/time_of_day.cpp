/*
 * Supplies the time stamps of trace lines. The first caller caches the local time, restarts the
 * stopwatch and publishes both through the state word; later callers add the stopwatch's time to
 * the cached value instead of asking the clock. Pinning puts a fixed elapsed time in the
 * stopwatch's place, and a reset makes the next call read the clock again.
 */
#include "trace/time_of_day.h"

#include <atomic>

#include "platform/win32/time.h"
#include "trace/stopwatch.h"

namespace {

constexpr int64_t kMillisecondsPerHour = 3'600'000;

enum TimeState : int { kNotRead, kReading, kRead, kPinned };

// Lines traced on any thread share this state; the state word publishes the cached time.
std::atomic<int> g_nTimeState{kNotRead};
std::atomic<int64_t> g_llCachedMilliseconds{0};
std::atomic<int64_t> g_llPinnedElapsed{0};
std::atomic<int64_t> g_llLastStamp{-1};
CStopwatch g_timeStopwatch;

int64_t LocalMillisecondsOfDay() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return ((int64_t{local.wHour} * 60 + local.wMinute) * 60 + local.wSecond) * 1000 +
           local.wMilliseconds;
}

// From 23:59:59 (86,399,000), 2000 more gives 86,401,000: hour 24 becomes 0 and the remainder of
// 1000 stays, so the result is 00:00:01. One day at most is taken off, so 49 hours become 25.
int64_t Advance(int64_t cached, int64_t elapsed) {
    const int64_t total = cached + elapsed;
    int64_t hours = total / kMillisecondsPerHour;
    if (hours > 23) hours -= 24;
    return hours * kMillisecondsPerHour + total % kMillisecondsPerHour;
}

}  // namespace

int64_t TraceTimeOfDay() {
    int state = g_nTimeState.load(std::memory_order_acquire);
    if (state == kNotRead) {
        // On failure the exchange loads the current state into the local variable, so a thread
        // that lost the race continues below with the winner's state.
        if (g_nTimeState.compare_exchange_strong(state, kReading, std::memory_order_acquire)) {
            const int64_t now = LocalMillisecondsOfDay();
            g_llCachedMilliseconds.store(now, std::memory_order_relaxed);
            g_timeStopwatch.Restart();
            // Stored last and with release, so a thread that acquires this state also sees the
            // cached time and the restarted stopwatch.
            g_nTimeState.store(kRead, std::memory_order_release);
            return now;
        }
    }
    if (state == kReading) {
        // Another thread is caching the local time right now; this line reads it directly.
        return LocalMillisecondsOfDay();
    }
    const int64_t cached = g_llCachedMilliseconds.load(std::memory_order_relaxed);
    const int64_t elapsed = state == kPinned ? g_llPinnedElapsed.load(std::memory_order_relaxed)
                                             : g_timeStopwatch.ElapsedMilliseconds();
    return Advance(cached, elapsed);
}

int64_t ExchangeLastTraceStamp(int64_t t) {
    return g_llLastStamp.exchange(t, std::memory_order_relaxed);
}

void PinTraceTimeOfDayForTesting(int64_t cachedMilliseconds, int64_t elapsedMilliseconds) {
    g_llCachedMilliseconds.store(cachedMilliseconds, std::memory_order_relaxed);
    g_llPinnedElapsed.store(elapsedMilliseconds, std::memory_order_relaxed);
    g_nTimeState.store(kPinned, std::memory_order_release);
}

void ResetTraceTimeOfDayForTesting() {
    g_nTimeState.store(kNotRead, std::memory_order_release);
    g_llLastStamp.store(-1, std::memory_order_relaxed);
}
