#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "MPEGMux/common/sample_queue_container.h"
#include "queue_test_support.h"
#include "storage/disk_or_memory_allocator.h"

namespace {

using queue_test::RecordingContainer;

// Streams that queue and write on threads of their own, so the scan reads queues that other
// threads are appending to. The rule holds every block back until all live streams have one,
// so what it releases never starts after a block that is still queued: the written starts
// never go down, and every block is written exactly once.
TEST(SampleQueueContainerThreadedTest, ChoicesKeepTheRuleWhileStreamsAppendConcurrently) {
    constexpr int kStreams = 6;
    constexpr int kBlocks = 1500;
    HRESULT hr = S_OK;
    CDiskOrMemoryAllocator storage(&hr);
    RecordingContainer container;
    std::vector<CSampleQueue*> queues;
    for (int i = 0; i < kStreams; ++i) queues.push_back(container.CreateQueue(&storage, i));

    std::vector<std::thread> threads;
    for (int i = 0; i < kStreams; ++i) {
        threads.emplace_back([&, i] {
            const BYTE bytes[16] = {};
            for (int k = 0; k < kBlocks; ++k) {
                // Streams step at different rates, so the earliest start moves between them.
                const REFERENCE_TIME rtStart = static_cast<REFERENCE_TIME>(k) * (i + 1) * 7;
                EXPECT_EQ(S_OK, queues[i]->QueueSample(bytes, sizeof bytes, rtStart, rtStart + 7, 4,
                                                       61440, 61440));
                EXPECT_EQ(S_OK, container.WriteReadyNodes(false));
            }
            queues[i]->MarkEndOfStream();
            EXPECT_EQ(S_OK, container.WriteReadyNodes(false));
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(S_OK, container.WriteReadyNodes(true));

    ASSERT_EQ(container.m_Written.size(), static_cast<size_t>(kStreams * kBlocks));
    std::vector<int> perStream(kStreams, 0);
    for (size_t n = 0; n < container.m_Written.size(); ++n) {
        const auto& block = container.m_Written[n];
        if (n > 0) {
            ASSERT_GE(block.rtStart, container.m_Written[n - 1].rtStart) << "block " << n;
        }
        const int i = block.nStream;
        ASSERT_EQ(block.rtStart, static_cast<REFERENCE_TIME>(perStream[i]) * (i + 1) * 7);
        ++perStream[i];
    }
}

}  // namespace
