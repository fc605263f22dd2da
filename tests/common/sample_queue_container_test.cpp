/*
 * Checks how the container merges the blocks of several queues into one order of writing. The
 * merge tests fill queues, call WriteReadyNodes and compare what RecordingContainer was given with
 * what is left. The loop compares the oldest block of each queue and takes the earliest start; it
 * stops when a stream that has not ended is empty, or when the latest end lies before that start,
 * and a drain lifts both limits. Other tests cover flushing, the end of all streams and the list
 * as queues are added and deleted.
 */
#include "MPEGMux/common/sample_queue_container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queue_test_support.h"
#include "storage/disk_or_memory_allocator.h"
#include "trace/value_text.h"

namespace {

using queue_test::RecordingContainer;
using queue_test::TraceCapture;
using queue_test::WrittenBlock;

struct Block {
    REFERENCE_TIME rtStart;
    // With no duration a block ends where it starts, so its start alone counts for the end rule.
    REFERENCE_TIME rtDuration = 0;
};

struct StreamSetup {
    std::vector<Block> blocks;
    // While this is false an empty stream holds the others back, since its next block could still
    // start earlier than theirs.
    bool bEnded = false;
};

class SampleQueueContainerTest : public testing::Test {
protected:
    // Queues for streams 0, 1, ... in list order, each with its blocks of 10 bytes.
    std::vector<CSampleQueue*> MakeStreams(const std::vector<StreamSetup>& streams) {
        std::vector<CSampleQueue*> queues;
        for (size_t i = 0; i < streams.size(); ++i) {
            // The container lists the new queue and destroys it in the end, unless a test deletes
            // it first.
            CSampleQueue* pQueue = m_Container.CreateQueue(&m_Storage, static_cast<int>(i));
            EXPECT_NE(pQueue, nullptr);
            for (const Block& block : streams[i].blocks) Queue(pQueue, block);
            if (streams[i].bEnded) pQueue->MarkEndOfStream();
            queues.push_back(pQueue);
        }
        return queues;
    }
    static void Queue(CSampleQueue* pQueue, Block block) {
        const BYTE bytes[10] = {};
        // Flag 4 makes the queue use the given start. Ten bytes fit in one block of 61440, so each
        // call adds exactly one block.
        EXPECT_EQ(pQueue->QueueSample(bytes, 10, block.rtStart, block.rtStart + block.rtDuration, 4,
                                      61440, 61440),
                  S_OK);
    }
    static std::vector<int> Counts(const std::vector<CSampleQueue*>& queues) {
        std::vector<int> counts;
        for (CSampleQueue* pQueue : queues) counts.push_back(pQueue->GetNodeCount());
        return counts;
    }

    HRESULT m_hr = S_OK;
    CDiskOrMemoryAllocator m_Storage{&m_hr};
    // Declared after m_Storage and so destroyed before it: the queues still listed must give their
    // blocks back while the storage exists.
    RecordingContainer m_Container;
};

TEST_F(SampleQueueContainerTest, InterleavesByOldestStart) {
    struct Case {
        const char* name;
        std::vector<StreamSetup> streams;
        bool bDrain;
        std::vector<WrittenBlock> written;
        std::vector<int> left;
    };
    // The end rule in numbers: a queue holding 500 and then 100 has its oldest block at 500 and
    // its latest end at 100, so nothing goes out. A second stream with a block from 400 to 600
    // raises the latest end to 600, and its 400 is written; that stream is then empty and live, so
    // 500 waits. Within a queue the order of queuing counts, not the start, which is why the drain
    // writes 500 before 100.
    const std::vector<Case> cases = {
        {"a live empty stream holds everything back", {{{{0}, {400000}}}, {{}}}, false, {}, {2, 0}},
        {"ties go to the first stream; a stream emptied stops the loop",
         {{{{0}, {400000}}}, {{{0}}}},
         false,
         {{0, 0}, {1, 0}},
         {1, 0}},
        {"an ended empty stream is passed over",
         {{{}, true}, {{{0}, {10}, {20}}}},
         false,
         {{1, 0}, {1, 10}, {1, 20}},
         {0, 0}},
        {"queued blocks of an ended stream still wait for the live ones",
         {{{{0}, {10}}, true}, {{{5}}}},
         false,
         {{0, 0}, {1, 5}},
         {1, 0}},
        {"the earliest oldest block wins, not the list order",
         {{{{300}}}, {{{100}, {200}}}, {{{250}}}},
         false,
         {{1, 100}, {1, 200}},
         {1, 0, 1}},
        {"drain writes everything, earliest start first",
         {{{{100}, {300}}}, {{{200}}}},
         true,
         {{0, 100}, {1, 200}, {0, 300}},
         {0, 0}},
        {"latest end before earliest start holds back", {{{{500}, {100, 0}}}}, false, {}, {2}},
        {"drain ignores the end rule", {{{{500}, {100, 0}}}}, true, {{0, 500}, {0, 100}}, {0}},
        {"a long block of another stream satisfies the end rule",
         {{{{500}, {100, 0}}}, {{{400, 200}}}},
         false,
         {{1, 400}},
         {2, 0}},
        {"no queues, nothing to write", {}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContainer container;
        std::vector<CSampleQueue*> queues;
        for (size_t i = 0; i < c.streams.size(); ++i) {
            CSampleQueue* pQueue = container.CreateQueue(&m_Storage, static_cast<int>(i));
            for (const Block& block : c.streams[i].blocks) Queue(pQueue, block);
            if (c.streams[i].bEnded) pQueue->MarkEndOfStream();
            queues.push_back(pQueue);
        }
        EXPECT_EQ(container.WriteReadyNodes(c.bDrain), S_OK);
        EXPECT_EQ(container.m_Written, c.written);
        EXPECT_EQ(Counts(queues), c.left);
        // The container destroys the queues still listed.
    }
    // The storage is shared by all cases, so zero means that blocks left in the queues were given
    // back along with the written ones.
    EXPECT_EQ(m_Storage.MemoryUsed(), 0u);
}

TEST_F(SampleQueueContainerTest, EachNewSampleReleasesWhatItUnblocks) {
    std::vector<CSampleQueue*> queues = MakeStreams({{{{0}, {400000}}}, {{}}});
    EXPECT_EQ(m_Container.WriteReadyNodes(false), S_OK);
    EXPECT_TRUE(m_Container.m_Written.empty());

    // Both oldest blocks now start at 0, so stream 0 goes first and then stream 1. That empties
    // stream 1 again, and 400000 is held.
    Queue(queues[1], {0});
    EXPECT_EQ(m_Container.WriteReadyNodes(false), S_OK);
    EXPECT_EQ(m_Container.m_Written, (std::vector<WrittenBlock>{{0, 0}, {1, 0}}));

    // With 500000 queued, stream 1 no longer blocks 400000. Writing that empties stream 0, so
    // 500000 has to wait in its turn.
    Queue(queues[1], {500000});
    EXPECT_EQ(m_Container.WriteReadyNodes(false), S_OK);
    EXPECT_EQ(m_Container.m_Written, (std::vector<WrittenBlock>{{0, 0}, {1, 0}, {0, 400000}}));
    EXPECT_EQ(Counts(queues), (std::vector<int>{0, 1}));
}

TEST_F(SampleQueueContainerTest, EveryLiveEmptyStreamHoldsBackUntilItQueuesOrLeaves) {
    std::vector<CSampleQueue*> queues = MakeStreams({{{{0}, {400000}}}, {{}}, {{}}});
    EXPECT_EQ(m_Container.WriteReadyNodes(false), S_OK);
    Queue(queues[1], {0});
    // The stream that held the last choice back has a block now; the next one still holds.
    EXPECT_EQ(m_Container.WriteReadyNodes(false), S_OK);
    EXPECT_TRUE(m_Container.m_Written.empty());

    // Deleting a queue also takes it off the container's list, so a stream that is gone cannot
    // hold the others back.
    delete queues[2];
    EXPECT_EQ(m_Container.WriteReadyNodes(false), S_OK);
    EXPECT_EQ(m_Container.m_Written, (std::vector<WrittenBlock>{{0, 0}, {1, 0}}));
    EXPECT_EQ(Counts({queues[0], queues[1]}), (std::vector<int>{1, 0}));
}

TEST_F(SampleQueueContainerTest, WriterResultsSteerTheLoop) {
    struct Case {
        const char* name;
        HRESULT hrWriter;
        HRESULT hrExpected;
    };
    for (const Case& c : {Case{"S_FALSE stops as a success", S_FALSE, S_OK},
                          Case{"a failure stops and is returned", E_FAIL, E_FAIL}}) {
        SCOPED_TRACE(c.name);
        RecordingContainer container;
        CSampleQueue* pQueue = container.CreateQueue(&m_Storage, 0);
        for (REFERENCE_TIME t : {10, 20, 30}) Queue(pQueue, {t});
        // Without the end mark the emptied queue would count as live; with it, only the writer's
        // results can stop the loop.
        pQueue->MarkEndOfStream();
        // The first block gets S_OK and the second the result under test. The script is then used
        // up, so the later call for block 30 gets S_OK.
        container.m_Results = {S_OK, c.hrWriter};

        EXPECT_EQ(container.WriteReadyNodes(false), c.hrExpected);
        EXPECT_EQ(container.m_Written, (std::vector<WrittenBlock>{{0, 10}, {0, 20}}));
        // The block that stopped the loop is gone; the one after it is offered next time.
        EXPECT_EQ(pQueue->GetNodeCount(), 1);
        EXPECT_EQ(container.WriteReadyNodes(false), S_OK);
        EXPECT_EQ(container.m_Written.back(), (WrittenBlock{0, 30}));
    }
}

TEST_F(SampleQueueContainerTest, FlushPreviousSamplesDiscardsEarlierBlocksOfEveryStream) {
    std::vector<CSampleQueue*> queues =
        MakeStreams({{{{0}, {400000}, {500000}}}, {{{100000}, {600000}}}});
    // Capture starts after the queues are filled, so it holds only what the flush traces.
    TraceCapture trace;
    m_Container.FlushPreviousSamples(500000);
    std::string expected;
    // The discards are traced queue by queue, not by time: both of stream 0 come before the 100000
    // of stream 1. The text must be built before trace.Text(), which restores the saved flags,
    // because ReferenceTimeText needs tracing on.
    for (REFERENCE_TIME t : {0, 400000, 100000}) {
        expected += std::string("\r\nCSampleQueueContainer::FlushPreviousSamples(") +
                    ReferenceTimeText(500000) + "): Discard sample " + ReferenceTimeText(t);
    }
    EXPECT_EQ(trace.Text(), expected);
    EXPECT_EQ(Counts(queues), (std::vector<int>{1, 1}));
    // The limit itself is kept: a block that starts exactly at 500000 is not earlier than 500000.
    EXPECT_EQ(queues[0]->GetOldestStart(), 500000);
    EXPECT_EQ(queues[1]->GetOldestStart(), 600000);
}

TEST_F(SampleQueueContainerTest, AllStreamsEndedOnlyWhenTheLastEnds) {
    std::vector<CSampleQueue*> queues = MakeStreams({{{{0}}}, {{}}});
    // A value the container would not return by itself, so seeing it below proves that the hook's
    // result is passed on.
    m_Container.m_hrAllEnded = E_ABORT;
    EXPECT_TRUE(queues[0]->MarkEndOfStream());
    // Stream 1 is still live: the hook is not called, and the answer is plain success.
    EXPECT_EQ(m_Container.CheckAllStreamsEnded(), S_OK);
    EXPECT_EQ(m_Container.m_nAllEnded, 0);
    EXPECT_TRUE(queues[1]->MarkEndOfStream());
    // Blocks still queued do not matter; the result is the hook's.
    EXPECT_EQ(m_Container.CheckAllStreamsEnded(), E_ABORT);
    EXPECT_EQ(m_Container.m_nAllEnded, 1);
    EXPECT_TRUE(m_Container.m_Written.empty());
}

TEST_F(SampleQueueContainerTest, QueuesKeepListOrderAsTheyComeAndGo) {
    std::vector<CSampleQueue*> queues = MakeStreams({{}, {}, {}});
    EXPECT_EQ(m_Container.GetQueueCount(), 3);
    delete queues[1];
    EXPECT_EQ(m_Container.GetQueueCount(), 2);
    EXPECT_EQ(m_Container.GetQueue(0), queues[0]);
    EXPECT_EQ(m_Container.GetQueue(1), queues[2]);
    // The queues after a deleted one move down by one, and an index past the end gives null.
    EXPECT_EQ(m_Container.GetQueue(2), nullptr);
    // The new queue reuses stream number 1 but goes to the end of the list: the place follows the
    // order of creation, not the number.
    CSampleQueue* pLate = m_Container.CreateQueue(&m_Storage, 1);
    EXPECT_EQ(m_Container.GetQueue(2), pLate);
    delete queues[0];
    EXPECT_EQ(m_Container.GetQueue(0), queues[2]);
    EXPECT_EQ(queues[2]->GetContainer(), &m_Container);
}

TEST_F(SampleQueueContainerTest, TiesFollowTheListAfterQueuesComeAndGo) {
    std::vector<CSampleQueue*> queues = MakeStreams({{{{0}}}, {{{0}}}, {{{0}}}});
    delete queues[1];
    CSampleQueue* pLate = m_Container.CreateQueue(&m_Storage, 3);
    ASSERT_NE(pLate, nullptr);
    Queue(pLate, {0});
    // A drain is needed here: each queue has one block and none has ended, so a normal call would
    // stop after the first write.
    EXPECT_EQ(m_Container.WriteReadyNodes(true), S_OK);
    EXPECT_EQ(m_Container.m_Written, (std::vector<WrittenBlock>{{0, 0}, {2, 0}, {3, 0}}));
}

TEST_F(SampleQueueContainerTest, QueueWideOperationsReachEveryQueue) {
    std::vector<CSampleQueue*> queues = MakeStreams({{{{0}}, true}, {{{5}}, true}});
    m_Container.ClearAllQueues();
    EXPECT_EQ(Counts(queues), (std::vector<int>{0, 0}));
    // Clearing drops the blocks but leaves the end marks; the reset below removes those too.
    EXPECT_TRUE(queues[0]->m_bEndOfStream && queues[1]->m_bEndOfStream);
    // A queue that is marked as ended still takes a block. This one moves the current time to 7,
    // which gives the reset something to undo.
    Queue(queues[0], {7});
    m_Container.ResetAllQueues();
    EXPECT_EQ(Counts(queues), (std::vector<int>{0, 0}));
    EXPECT_FALSE(queues[0]->m_bEndOfStream || queues[1]->m_bEndOfStream);
    EXPECT_EQ(queues[0]->m_rtCurrent, 0);
}

}  // namespace
