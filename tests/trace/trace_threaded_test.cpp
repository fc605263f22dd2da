#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "trace/value_text.h"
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

    const std::regex line(
        "\r\n\n?[0-9]{2}:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}: [0-9a-f]{8}: line "
        "[0-9]+");
    const auto count = std::distance(std::sregex_iterator(output.begin(), output.end(), line),
                                     std::sregex_iterator());
    EXPECT_EQ(count, kThreads * kLines);
}

// Each thread's results of one line stay its own while other threads format at the same time.
TEST_F(TraceThreadedTest, FormattedValuesOfOneLineSurviveOtherThreadsFormatting) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    SetFlags(TRACE_ENABLED | TRACE_GROUP_DIGITS);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int round = 0; round < kRounds; ++round) {
                const char* sizes[8];
                const char* times[16];
                for (int i = 0; i < 8; ++i) sizes[i] = SizeText(t * 100 + i);
                for (int i = 0; i < 16; ++i) times[i] = TimeText(t * 100 + i);
                for (int i = 0; i < 8; ++i) {
                    if (std::string(sizes[i]) != std::to_string(t * 100 + i)) ++mismatches[t];
                }
                for (int i = 0; i < 16; ++i) {
                    if (std::string(times[i]) != std::to_string(t * 100 + i) + "ms") {
                        ++mismatches[t];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
