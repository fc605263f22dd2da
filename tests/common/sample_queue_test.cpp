/*
 * Tests the sample queue alone, without a filter: how it cuts samples into blocks, gives them
 * times and flags, and reacts to flushes, segments and storage trouble. A test queues bytes from a
 * known pattern, then ExpectBlocks pops the blocks in order and compares their fields and stored
 * bytes with a table. Blocks take their space from a storage object declared before the queue, so
 * that it outlives it, and its memory count shows whether destroyed blocks gave their space back.
 */
#include "MPEGMux/common/sample_queue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/qxav_codes.h"
#include "queue_test_support.h"
#include "storage/disk_or_memory_allocator.h"
#include "trace/value_text.h"

namespace {

using queue_test::Pattern;
using queue_test::StoredBytes;
using queue_test::TraceCapture;

constexpr DWORD kMpegBlock = 61440;

enum class Placement { kMemory, kDisk };

struct ExpectedBlock {
    DWORD cbFilled;
    DWORD cbCapacity;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtDuration;
    DWORD dwFlags;
};

class SampleQueueTest : public testing::Test {
protected:
    // Takes every block out, checking it against the expectation and the bytes queued.
    void ExpectBlocks(CSampleQueue& queue, const std::vector<ExpectedBlock>& expected,
                      const std::vector<BYTE>& bytes, Placement placement = Placement::kMemory) {
        ASSERT_EQ(queue.GetNodeCount(), static_cast<int>(expected.size()));
        size_t offset = 0;
        for (const ExpectedBlock& want : expected) {
            // PopOldest hands over ownership, so the block is deleted at the end of each turn and
            // its storage is given back; a memory check after this helper relies on that.
            std::unique_ptr<CSampleQueueNode> node(queue.PopOldest());
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->m_nStream, queue.m_nStream);
            EXPECT_EQ(node->m_pQueue, nullptr);
            EXPECT_EQ(node->m_cbFilled, want.cbFilled);
            EXPECT_EQ(node->m_cbCapacity, want.cbCapacity);
            EXPECT_EQ(node->m_rtStart, want.rtStart);
            EXPECT_EQ(node->m_rtDuration, want.rtDuration);
            EXPECT_EQ(node->m_dwFlags, want.dwFlags);
            EXPECT_EQ(node->m_BlockStorage.pMemory != nullptr, placement == Placement::kMemory);
            EXPECT_EQ(node->m_BlockStorage.pDisk != nullptr, placement == Placement::kDisk);
            // Blocks must carry the bytes on without gap or overlap: for 61441 bytes the first
            // piece is bytes 0 to 61439 and the second is byte 61440 alone.
            const std::vector<BYTE> piece(bytes.begin() + offset,
                                          bytes.begin() + offset + want.cbFilled);
            EXPECT_EQ(StoredBytes(*node), piece);
            offset += want.cbFilled;
        }
        EXPECT_EQ(queue.PopOldest(), nullptr);
    }

    // Declared before m_Storage because members are built in that order and the storage's
    // constructor is handed this address.
    HRESULT m_hr = S_OK;
    CDiskOrMemoryAllocator m_Storage{&m_hr};
};

TEST_F(SampleQueueTest, NewQueueHasTheDefaultAttributes) {
    CSampleQueue queue(&m_Storage, 3);
    EXPECT_EQ(queue.GetStreamId(), -1);
    EXPECT_EQ(queue.GetBufferSize(), 4096);
    EXPECT_EQ(queue.GetKind(), 0u);
    EXPECT_EQ(queue.GetOldestStart(), 0);
    EXPECT_EQ(queue.GetNewestEnd(), 0);
    EXPECT_EQ(queue.GetNodeCount(), 0);
}

// How one QueueSample call cuts a sample into blocks.
TEST_F(SampleQueueTest, CutsSamplesIntoBlocks) {
    // One call and the blocks it must give. The first block takes the start and the whole
    // duration; later ones start at the stop with duration 0. With 25 bytes, cbSync 10 and cbOther
    // 7, a sync sample gives 10, 7, 7 and 1 bytes. Of the flags 0x117 on the 61441-byte sample,
    // the second block keeps just 0x100.
    struct Case {
        const char* name;
        LONG cbData;
        DWORD cbSync, cbOther;
        REFERENCE_TIME rtStart, rtStop;
        DWORD dwFlags;
        std::vector<ExpectedBlock> blocks;
        REFERENCE_TIME rtCurrentAfter;
    };
    // The queue's current time is 7000 before every call.
    const std::vector<Case> cases = {
        {"empty sample", 0, kMpegBlock, kMpegBlock, 100, 200, 4, {}, 7000},
        {"exactly one block",
         61440,
         kMpegBlock,
         kMpegBlock,
         100,
         300,
         4 | 1,
         {{61440, 61440, 100, 200, 5}},
         300},
        {"one byte more",
         61441,
         kMpegBlock,
         kMpegBlock,
         100,
         300,
         4 | 1 | 2 | 0x10 | 0x100,
         {{61440, 61440, 100, 200, 0x117}, {1, 61440, 300, 0, 0x100}},
         300},
        {"sync point",
         2000,
         kMpegBlock,
         kMpegBlock,
         1000000,
         1400000,
         4 | 1,
         {{2000, 61440, 1000000, 400000, 5}},
         1400000},
        {"untimed, no time flag",
         10,
         kMpegBlock,
         kMpegBlock,
         5,
         9,
         0,
         {{10, 61440, 7000, 0, 0}},
         7000},
        {"untimed with time flag from the caller",
         10,
         kMpegBlock,
         kMpegBlock,
         5,
         9,
         4,
         {{10, 61440, 5, 4, 4}},
         9},
        {"sync size only for sync blocks",
         25,
         10,
         7,
         0,
         50,
         4 | 1,
         {{10, 10, 0, 50, 5}, {7, 7, 50, 0, 0}, {7, 7, 50, 0, 0}, {1, 7, 50, 0, 0}},
         50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSampleQueue queue(&m_Storage, 2);
        {
            // The time is set under the queue's lock. 7000 differs from the starts and stops in
            // the table, so an untimed block shows where its start came from.
            CAutoLock lock(&queue.m_csQueue);
            queue.m_rtCurrent = 7000;
        }
        const std::vector<BYTE> bytes = Pattern(static_cast<size_t>(c.cbData), 17);
        EXPECT_EQ(queue.QueueSample(bytes.data(), c.cbData, c.rtStart, c.rtStop, c.dwFlags,
                                    c.cbSync, c.cbOther),
                  S_OK);
        EXPECT_EQ(queue.m_rtCurrent, c.rtCurrentAfter);
        // The empty sample gives no blocks, and front() and back() must not be called on an empty
        // vector.
        if (!c.blocks.empty()) {
            EXPECT_EQ(queue.GetOldestStart(), c.blocks.front().rtStart);
            EXPECT_EQ(queue.GetNewestEnd(), c.blocks.back().rtStart + c.blocks.back().rtDuration);
        }
        ExpectBlocks(queue, c.blocks, bytes);
    }
}

TEST_F(SampleQueueTest, UntimedSampleWithoutTimeFlagUsesCurrentTimeEvenWithTimesGiven) {
    // The current time follows the previous sample's stop; an untimed one starts there.
    CSampleQueue queue(&m_Storage, 0);
    const std::vector<BYTE> bytes = Pattern(30);
    EXPECT_EQ(queue.QueueSample(bytes.data(), 10, 0, 400000, 4, kMpegBlock, kMpegBlock), S_OK);
    // Flag 4 is absent, so 999 and 5555 are ignored: the block starts at 400000, the first
    // sample's stop, with duration 0.
    EXPECT_EQ(queue.QueueSample(bytes.data() + 10, 20, 999, 5555, 0, kMpegBlock, kMpegBlock), S_OK);
    ExpectBlocks(queue, {{10, 61440, 0, 400000, 4}, {20, 61440, 400000, 0, 0}}, bytes);
}

TEST_F(SampleQueueTest, QueueMediaSampleTakesTimesAndFlagsFromTheSample) {
    queue_test::SampleMaker maker;
    CSampleQueue queue(&m_Storage, 1);
    const std::vector<BYTE> bytes = Pattern(3000, 3);
    const std::vector<BYTE> first(bytes.begin(), bytes.begin() + 1000);
    const std::vector<BYTE> second(bytes.begin() + 1000, bytes.end());

    REFERENCE_TIME start = 1000000, stop = 1400000;
    IMediaSample* pTimed = maker.Make(first, &start, &stop, true, true);
    EXPECT_EQ(queue.QueueMediaSample(pTimed, 0x20, kMpegBlock, kMpegBlock), S_OK);
    // Released before the blocks are checked, and the allocator may hand the same buffer to the
    // next sample, so the queue must have copied the bytes.
    pTimed->Release();
    // Without times the sample doesn't get flag 4: its block starts at 1400000, where the one
    // before stopped.
    IMediaSample* pUntimed = maker.Make(second, nullptr, nullptr, false);
    EXPECT_EQ(queue.QueueMediaSample(pUntimed, 0, kMpegBlock, kMpegBlock), S_OK);
    pUntimed->Release();

    ExpectBlocks(queue,
                 {{1000, 61440, 1000000, 400000, 0x20 | 1 | 2 | 4}, {2000, 61440, 1400000, 0, 0}},
                 bytes);
}

TEST_F(SampleQueueTest, DiscardsWhileFlushing) {
    CSampleQueue queue(&m_Storage, 0);
    const std::vector<BYTE> bytes = Pattern(100);
    queue.BeginFlush();
    {
        TraceCapture trace;
        // S_FALSE is a success code: a flush drops samples without making the caller fail. Without
        // flag 4 the trace says NO TIME, although 0 and 10 are passed.
        EXPECT_EQ(queue.QueueSample(bytes.data(), 100, 0, 10, 0, kMpegBlock, kMpegBlock), S_FALSE);
        EXPECT_EQ(queue.QueueSample(bytes.data(), 100, 400000, 500000, 4, kMpegBlock, kMpegBlock),
                  S_FALSE);
        // The formatters give text only while tracing is on.
        const std::string expected =
            std::string(
                "\r\nCSampleQueue::QueueSample: Discard sample NO TIME because I am "
                "flushing\r\nCSampleQueue::QueueSample: Discard sample ") +
            ReferenceTimeText(400000) + " because I am flushing";
        // Text() puts the saved trace flags back, so the expected text has to be built before this
        // call.
        EXPECT_EQ(trace.Text(), expected);
    }
    EXPECT_EQ(queue.GetNodeCount(), 0);
    EXPECT_EQ(queue.m_rtCurrent, 0);

    queue.EndFlush();
    EXPECT_EQ(queue.QueueSample(bytes.data(), 100, 0, 10, 4, kMpegBlock, kMpegBlock), S_OK);
    EXPECT_EQ(queue.GetNodeCount(), 1);
}

TEST_F(SampleQueueTest, BeginFlushDestroysTheBlocksAndKeepsTheStreamState) {
    CSampleQueue queue(&m_Storage, 0);
    {
        TraceCapture trace;
        queue.BeginFlush();
        const std::string expected =
            std::string("\r\nCSampleQueue::BeginFlush: StartTime=") + ReferenceTimeText(0);
        EXPECT_EQ(trace.Text(), expected);
    }
    queue.EndFlush();

    const std::vector<BYTE> bytes = Pattern(10);
    queue.QueueSample(bytes.data(), 10, 250000, 300000, 4, kMpegBlock, kMpegBlock);
    queue.QueueSample(bytes.data(), 10, 300000, 350000, 4, kMpegBlock, kMpegBlock);
    queue.MarkEndOfStream();
    queue.SetKind(0x123);
    {
        TraceCapture trace;
        // The trace gives the oldest block's start, 250000, so it must be read before the blocks
        // are destroyed; on the empty queue above it was 0.
        queue.BeginFlush();
        const std::string expected =
            std::string("\r\nCSampleQueue::BeginFlush: StartTime=") + ReferenceTimeText(250000);
        EXPECT_EQ(trace.Text(), expected);
    }
    EXPECT_TRUE(queue.IsFlushing());
    EXPECT_EQ(queue.GetNodeCount(), 0);
    EXPECT_EQ(m_Storage.MemoryUsed(), 0u);
    EXPECT_TRUE(queue.m_bEndOfStream);
    EXPECT_EQ(queue.m_rtCurrent, 350000);
    EXPECT_EQ(queue.GetKind(), 0x123u);
    {
        TraceCapture trace;
        queue.EndFlush();
        EXPECT_EQ(trace.Text(), "\r\nCSampleQueue::EndFlush");
    }
    EXPECT_FALSE(queue.IsFlushing());
}

TEST_F(SampleQueueTest, EndOfStreamSegmentResetAndClear) {
    CSampleQueue queue(&m_Storage, 0);
    EXPECT_TRUE(queue.MarkEndOfStream());
    EXPECT_FALSE(queue.MarkEndOfStream());
    EXPECT_TRUE(queue.m_bEndOfStream);

    queue.SetKind(0x5);
    // A new segment adds the wait bit to the kind without losing 0x5, and takes the end mark off.
    queue.StartSegment();
    EXPECT_EQ(queue.GetKind(), 0x5u | SAMPLE_QUEUE_KIND_WAIT_KEY_FRAME);
    EXPECT_FALSE(queue.m_bEndOfStream);

    const std::vector<BYTE> bytes = Pattern(10);
    queue.QueueSample(bytes.data(), 10, 0, 90, 4, kMpegBlock, kMpegBlock);
    queue.MarkEndOfStream();
    // Clear drops the blocks alone; the end mark and the current time, 90, stay.
    queue.Clear();
    EXPECT_EQ(queue.GetNodeCount(), 0);
    EXPECT_TRUE(queue.m_bEndOfStream);
    EXPECT_EQ(queue.m_rtCurrent, 90);

    queue.SetStreamId(0xE0);
    queue.SetBufferSize(65536);
    queue.QueueSample(bytes.data(), 10, 90, 180, 4, kMpegBlock, kMpegBlock);
    // Reset goes further than Clear: the end mark and the current time return to their first
    // values, while stream id, buffer size and kind stay, so the queue need not be set up again.
    queue.Reset();
    EXPECT_EQ(queue.GetNodeCount(), 0);
    EXPECT_FALSE(queue.m_bEndOfStream);
    EXPECT_EQ(queue.m_rtCurrent, 0);
    EXPECT_EQ(queue.GetStreamId(), 0xE0);
    EXPECT_EQ(queue.GetBufferSize(), 65536);
    EXPECT_EQ(queue.GetKind(), 0x5u | SAMPLE_QUEUE_KIND_WAIT_KEY_FRAME);
    EXPECT_EQ(m_Storage.MemoryUsed(), 0u);
}

TEST_F(SampleQueueTest, ZeroBlockSizeIsRefused) {
    CSampleQueue queue(&m_Storage, 0);
    const std::vector<BYTE> bytes = Pattern(10);
    // A block of size 0 could never take a byte, so cutting would make no headway; the call is
    // refused and leaves no block.
    EXPECT_EQ(queue.QueueSample(bytes.data(), 10, 0, 1, 4, 0, 0), E_INVALIDARG);
    EXPECT_EQ(queue.GetNodeCount(), 0);
}

// Points the temporary directory elsewhere for one test.
class TempDirOverride {
public:
    explicit TempDirOverride(const char* dir) {
        // The value is copied because setenv may invalidate the pointer getenv returned. The flag
        // tells an unset variable from one set to empty text, so the destructor can restore
        // either.
        if (const char* old = std::getenv("TMPDIR")) m_Old = old, m_bHadOld = true;
        setenv("TMPDIR", dir, 1);
    }
    ~TempDirOverride() {
        if (m_bHadOld) {
            setenv("TMPDIR", m_Old.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

private:
    std::string m_Old;
    bool m_bHadOld = false;
};

TEST_F(SampleQueueTest, StorageFailureKeepsTheBlocksPlacedBefore) {
    // Room in memory for two blocks of 1000 bytes; the third must go to a file that cannot be
    // made.
    TempDirOverride tempDir("/nonexistent/tarn-test-dir");
    // Blocks count with their capacity: two use 2000 bytes, and the third, with 500 bytes to hold
    // but capacity 1000, would make 3000 against a limit of 2500.
    CDiskOrMemoryAllocator storage(&m_hr, 2500);
    CSampleQueue queue(&storage, 4);
    const std::vector<BYTE> bytes = Pattern(2500, 9);
    const HRESULT hr = queue.QueueSample(bytes.data(), 2500, 100, 900, 4 | 1, 1000, 1000);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    // The time has moved to the sample's stop although the call failed; the second block already
    // starts there.
    EXPECT_EQ(queue.m_rtCurrent, 900);
    queue.CloseOpenNode();  // there is none left to close
    ExpectBlocks(queue, {{1000, 1000, 100, 800, 5}, {1000, 1000, 900, 0, 0}}, bytes);
    EXPECT_EQ(storage.MemoryUsed(), 0u);
}

TEST_F(SampleQueueTest, BlocksInTheTemporaryFileReadBackIntact) {
    // The limit of 1000 is below the block capacity of 2000, so even the last block, with only
    // 1000 bytes to hold, goes to the file.
    CDiskOrMemoryAllocator storage(&m_hr, 1000);
    CSampleQueue queue(&storage, 0);
    const std::vector<BYTE> bytes = Pattern(5000, 41);
    // No block fits under the limit: each goes to the file, and the switch is reported.
    EXPECT_EQ(queue.QueueSample(bytes.data(), 5000, 0, 100, 4 | 1, 2000, 2000),
              QXAV_S_LOW_MEMORY_MODE);
    ExpectBlocks(queue, {{2000, 2000, 0, 100, 5}, {2000, 2000, 100, 0, 0}, {1000, 2000, 100, 0, 0}},
                 bytes, Placement::kDisk);
}

}  // namespace
