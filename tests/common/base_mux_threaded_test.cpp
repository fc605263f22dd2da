#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "mux_graph_support.h"

namespace {

using mux_test::MuxGraphTest;

constexpr int kStreams = 16;
constexpr int kSamplesPerStream = 40;
constexpr int kRounds = 30;

// Stream s sends samples of 64 bytes, one every 10000 units; sample k of stream s is
// recognisable by its start time and its first byte.
SourceScript ScriptFor(int nStream) {
    SourceScript script;
    for (int k = 0; k < kSamplesPerStream; ++k) {
        std::vector<BYTE> bytes(64, static_cast<BYTE>(k));
        bytes[1] = static_cast<BYTE>(nStream);
        const REFERENCE_TIME rtStart = k * 10000 + nStream;
        script.push_back(SourceStep::Sample(std::move(bytes), rtStart, rtStart + 10000));
    }
    return script;
}

class BaseMuxStressTest : public MuxGraphTest {
protected:
    void SetUp() override {
        MuxGraphTest::SetUp();
        for (int s = 0; s < kStreams; ++s) {
            ASSERT_NE(AddSource(s % 4 == 0 ? MEDIATYPE_Video : MEDIATYPE_Audio, ScriptFor(s)),
                      nullptr);
        }
        ASSERT_EQ(S_OK, ConnectOutput());
    }

    // Every block is a sample of its stream, whole, and no sample is written twice.
    static void ExpectNoDuplicatesOrStrangers(const std::vector<TestBlock>& blocks) {
        std::set<std::pair<int, REFERENCE_TIME>> seen;
        for (const TestBlock& block : blocks) {
            ASSERT_EQ(block.bytes.size(), 64u);
            const int k = block.bytes[0];
            EXPECT_EQ(block.bytes[1], block.nStream);
            EXPECT_EQ(block.rtStart, k * 10000 + block.nStream);
            EXPECT_TRUE(seen.insert({block.nStream, block.rtStart}).second)
                << "written twice: stream " << block.nStream << " at " << block.rtStart;
        }
    }
};

TEST_F(BaseMuxStressTest, StreamsWhileAnotherThreadFlushesSegmentsAndStops) {
    std::mt19937 random(12345);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        m_Mux->ClearBlocks();
        const LONG endsBefore = m_Sink->Pin()->EndOfStreams();
        ASSERT_EQ(S_OK, m_Control->Run());

        if (round % 2 == 0) {
            // Undisturbed: everything arrives once, in time order, and the end comes once.
            ASSERT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(endsBefore + 1, mux_test::kWaitMs));
            const std::vector<TestBlock> blocks = m_Mux->Blocks();
            EXPECT_EQ(blocks.size(), static_cast<size_t>(kStreams * kSamplesPerStream));
            ExpectNoDuplicatesOrStrangers(blocks);
            for (size_t i = 1; i < blocks.size(); ++i) {
                ASSERT_LE(blocks[i - 1].rtStart, blocks[i].rtStart) << i;
            }
        } else {
            // Disturbed: flushes and new segments from this thread while the sources stream,
            // then a stop in the middle.
            for (int n = 0; n < 40; ++n) {
                const int nInput = static_cast<int>(random() % kStreams);
                if (random() % 2 == 0) {
                    EXPECT_EQ(S_OK, Input(nInput)->BeginFlush());
                    EXPECT_EQ(S_OK, Input(nInput)->EndFlush());
                } else {
                    EXPECT_EQ(S_OK, Input(nInput)->NewSegment(0, MAX_TIME, 1.0));
                }
            }
            ExpectNoDuplicatesOrStrangers(m_Mux->Blocks());
        }
        ASSERT_EQ(S_OK, m_Control->Stop());
        EXPECT_EQ(m_Mux->GetQueueCount(), 0);
        for (auto& source : m_Sources) {
            ASSERT_TRUE(source->Pin()->WaitUntilFinished(mux_test::kWaitMs));
        }
    }
}

TEST_F(BaseMuxStressTest, FlushesOnTheirOwnThreadWhileTheFilterStartsAndStops) {
    std::atomic<bool> bDone{false};
    std::atomic<int> nFailures{0};
    std::thread flusher([&] {
        std::mt19937 random(777);
        while (!bDone.load()) {
            CBaseMuxInputPin* pPin = Input(static_cast<int>(random() % kStreams));
            if (FAILED(pPin->BeginFlush()) || FAILED(pPin->EndFlush())) ++nFailures;
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        m_Mux->ClearBlocks();
        EXPECT_EQ(S_OK, m_Control->Run());
        EXPECT_EQ(S_OK, m_Control->Stop());
        EXPECT_EQ(m_Mux->GetQueueCount(), 0);
        // Each run replays the scripts: within one run no sample may come out twice.
        ExpectNoDuplicatesOrStrangers(m_Mux->Blocks());
    }
    bDone = true;
    flusher.join();
    EXPECT_EQ(nFailures.load(), 0);
}

}  // namespace
