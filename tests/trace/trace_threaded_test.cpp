/*
 * Checks that threads tracing at the same time, with time stamp and thread id, each get their
 * lines out whole. The threads share one capture of stderr, which is read only after all of them
 * are joined.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "trace_flags_fixture.h"

namespace {

using TraceThreadedTest = TraceFlagsTest;

// The first read of the local time and the last stamp are shared by every thread.
TEST_F(TraceThreadedTest, ThreadsTraceStampedLinesTogether) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER | TRACE_TIME_OF_DAY | TRACE_THREAD_ID);
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kLines; ++i) {
                TraceMessage("\nline %d", i);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::string output = testing::internal::GetCapturedStderr();

    // The optional line feed allows for the empty line that a pause of more than 100 milliseconds
    // brings.
    const std::regex line(
        "\r\n\n?[0-9]{2}:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}: [0-9a-f]{8}: line "
        "[0-9]+");
    const auto count = std::distance(std::sregex_iterator(output.begin(), output.end(), line),
                                     std::sregex_iterator());
    // A line torn by another thread would not match, so fewer than 4 * 200 = 800 are found.
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
