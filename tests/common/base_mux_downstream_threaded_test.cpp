#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "mux_graph_support.h"

namespace {

using mux_test::MuxGraphTest;

constexpr int kStreams = 4;
constexpr int kDisturbedSamples = 400;
constexpr int kKeptSamples = 20;
constexpr int kRounds = 24;

using SampleId = std::pair<int, int>;  // stream, number

// Sample k of stream s: 64 bytes that name it, at a time that grows with k.
std::vector<BYTE> BytesOf(int nStream, int k) {
    std::vector<BYTE> bytes(64, 0x5A);
    bytes[0] = static_cast<BYTE>(nStream);
    bytes[1] = static_cast<BYTE>(k & 0xFF);
    bytes[2] = static_cast<BYTE>(k >> 8);
    return bytes;
}

SampleId IdOf(const ReceivedSample& sample) {
    return {sample.bytes[0], sample.bytes[1] | (sample.bytes[2] << 8)};
}

// Flushes, new segments and (in some rounds) a stop come from threads of their own while every
// input streams on its own thread, and downstream blocks or holds what it gets, so the writer
// is often stuck inside a write while the others come.
class BaseMuxDownstreamTest : public MuxGraphTest {
protected:
    void SetUp() override {
        MuxGraphTest::SetUp();
        for (int s = 0; s < kStreams; ++s) ASSERT_NE(AddSource(MEDIATYPE_Audio), nullptr);
        ASSERT_EQ(S_OK, ConnectOutput());
        m_Mux->DeliverBlocks(true);
    }

    // Odd while input s is between BeginFlush and EndFlush, counted up at both.
    std::atomic<int> m_FlushEpoch[kStreams] = {};
    std::atomic<bool> m_bDisturb{false};

    HRESULT Send(int nStream, int k) {
        const REFERENCE_TIME rtStart = k * 10000 + nStream;
        const REFERENCE_TIME rtStop = rtStart + 10000;
        IMediaSample* pSample = m_Samples.Make(BytesOf(nStream, k), &rtStart, &rtStop, true);
        const HRESULT hr = Transport(nStream)->Receive(pSample);
        pSample->Release();
        return hr;
    }

    // Sends samples [from, to) on one input; returns those sent wholly inside one flush of it,
    // which must never be written.
    std::vector<SampleId> Stream(int nStream, int from, int to) {
        std::vector<SampleId> discarded;
        for (int k = from; k < to; ++k) {
            const int epoch = m_FlushEpoch[nStream].load();
            const bool bFlushing = Input(nStream)->CheckStreaming() == S_FALSE;
            if (FAILED(Send(nStream, k))) break;
            if (bFlushing && epoch % 2 == 1 && epoch == m_FlushEpoch[nStream].load()) {
                discarded.push_back({nStream, k});
            }
        }
        return discarded;
    }

    void Disturb(unsigned seed) {
        std::mt19937 random(seed);
        while (m_bDisturb.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
            const int nInput = static_cast<int>(random() % kStreams);
            if (random() % 3 == 0) {
                EXPECT_EQ(S_OK, Input(nInput)->NewSegment(0, MAX_TIME, 1.0));
                continue;
            }
            ++m_FlushEpoch[nInput];
            EXPECT_EQ(S_OK, Input(nInput)->BeginFlush());
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            ++m_FlushEpoch[nInput];
            EXPECT_EQ(S_OK, Input(nInput)->EndFlush());
        }
    }

    // Lets a blocked downstream go now and then, so that the run moves on.
    void Unblock() {
        while (m_bDisturb.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            m_Sink->Pin()->Unblock();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            m_Sink->Pin()->SetMode(SinkMode::Block);
        }
        m_Sink->Pin()->SetMode(SinkMode::Accept);
        m_Sink->Pin()->Unblock();
    }

    // Every sample downstream got at most once, none of the discarded ones; returns how often
    // each came.
    std::map<SampleId, int> CheckWritten(size_t nFirst, const std::vector<SampleId>& discarded) {
        std::map<SampleId, int> written;
        const std::vector<ReceivedSample> samples = m_Sink->Pin()->Samples();
        for (size_t i = nFirst; i < samples.size(); ++i) {
            const ReceivedSample& sample = samples[i];
            EXPECT_EQ(sample.bytes.size(), 64u);
            if (sample.bytes.size() < 3) continue;
            const SampleId id = IdOf(sample);
            EXPECT_EQ(++written[id], 1) << "written twice: " << id.first << "/" << id.second;
        }
        for (const SampleId& id : discarded) {
            EXPECT_EQ(written.count(id), 0u)
                << "sent during a flush, written: " << id.first << "/" << id.second;
        }
        return written;
    }
};

TEST_F(BaseMuxDownstreamTest, NoDiscardedSampleIsWrittenAndEveryKeptOneOnce) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const bool bHold = round % 4 == 3;
        const bool bStopMidway = round % 2 == 1;
        const size_t nBefore = m_Sink->Pin()->Samples().size();
        m_Sink->Pin()->SetMode(bHold ? SinkMode::Hold : SinkMode::Block);
        ASSERT_EQ(S_OK, m_Control->Run());

        m_bDisturb = true;
        std::thread disturber([this, round] { Disturb(1000 + round); });
        std::thread unblocker;
        if (!bHold) unblocker = std::thread([this] { Unblock(); });
        std::thread stopper;
        if (bStopMidway) {
            stopper = std::thread([this, round] {
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
                EXPECT_EQ(S_OK, m_Control->Stop());
            });
        }
        std::vector<std::vector<SampleId>> discarded(kStreams);
        std::vector<std::thread> streams;
        for (int s = 0; s < kStreams; ++s) {
            streams.emplace_back([&, s] { discarded[s] = Stream(s, 0, kDisturbedSamples); });
        }
        for (std::thread& stream : streams) stream.join();
        if (stopper.joinable()) stopper.join();
        m_bDisturb = false;
        disturber.join();
        if (unblocker.joinable()) unblocker.join();

        std::vector<SampleId> allDiscarded;
        for (const auto& ids : discarded) {
            allDiscarded.insert(allDiscarded.end(), ids.begin(), ids.end());
        }
        if (!bStopMidway && !bHold) {
            // Undisturbed now: what comes from here on is kept and must come out, once each.
            for (int s = 0; s < kStreams; ++s) {
                Stream(s, kDisturbedSamples, kDisturbedSamples + kKeptSamples);
            }
            for (int s = 0; s < kStreams; ++s) ASSERT_EQ(S_OK, Input(s)->EndOfStream());
        }
        ASSERT_EQ(S_OK, m_Control->Stop());
        std::map<SampleId, int> written = CheckWritten(nBefore, allDiscarded);
        if (!bStopMidway && !bHold) {
            for (int s = 0; s < kStreams; ++s) {
                for (int k = kDisturbedSamples; k < kDisturbedSamples + kKeptSamples; ++k) {
                    EXPECT_EQ(written[SampleId(s, k)], 1) << "kept sample " << s << "/" << k;
                }
            }
        }
        if (!bStopMidway) {
            EXPECT_GT(m_Sink->Pin()->Samples().size(), nBefore) << "nothing went downstream";
        }
        m_Sink->Pin()->SetMode(SinkMode::Accept);
    }
}

}  // namespace
