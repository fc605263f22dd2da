/*
 * Runs eight threads that each format a size, a time and a result code 2000 times and compare the
 * three texts with strings built locally from the thread's own number, so text taken over from
 * another thread shows as a mismatch.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "trace/trace_message.h"
#include "trace/value_text.h"

// Threads formatting at once keep their own results: a text stays what its call returned
// until the same thread has used up the ring.
TEST(ValueTextThreads, ResultsOfOneThreadAreNotOverwrittenByOthers) {
    const DWORD saved = g_dwTraceFlags;
    g_dwTraceFlags = TRACE_ENABLED | TRACE_GROUP_DIGITS;
    std::vector<std::thread> threads;
    // Sized before the threads start; each thread then writes its own element alone, so the
    // counters need no lock.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 2000; ++i) {
                const int64_t size = 1000 * t + 7;
                const char* sizeText = SizeText(size);
                const char* timeText = TimeText(t + 1);
                const char* codeText = HResultName(static_cast<HRESULT>(0x80001230 + t));
                const std::string expectedSize = std::to_string(t) + " 007";
                const std::string expectedTime = std::to_string(t + 1) + "ms";
                char expectedCode[16];
                snprintf(expectedCode, sizeof expectedCode, "0x%08X", 0x80001230 + t);
                // Thread 0 formats 7, which has no thousands group to match "0 007", so its size
                // is not compared; thread 3 formats 3007 and expects "3 007".
                if ((t > 0 && expectedSize != sizeText) || expectedTime != timeText ||
                    std::string(expectedCode) != codeText) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    g_dwTraceFlags = saved;
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
