// Inputs the fuzz driver found wrong handling for: a new segment that reopens an input after
// the whole run has ended, and times at the ends of the 64-bit range. The run's stream stays
// well formed, ends once and says nothing after its end code.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/muxrig/mux_rig.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/system_stream_check.h"

namespace {

using tarn::testing::CheckSystemStream;
using tarn::testing::StreamEnd;
using tarn::testing::StreamsOnly;

constexpr BYTE kVideoId = 0xE0;
constexpr BYTE kAudioId = 0xC0;

class MuxInputEdgeTest : public testing::Test {
protected:
    void SetUp() override {
        MUX_RIG_OPTIONS options;
        options.majorTypes = {MEDIATYPE_Video, MEDIATYPE_Audio};
        ASSERT_EQ(S_OK, m_Rig.Build(options));
        ASSERT_EQ(S_OK, m_Rig.Run());
    }

    HRESULT Send(int nInput, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, LONG cb = 500) {
        MANUAL_SAMPLE sample{m_Bytes.data(), cb, true, true, rtStart, rtStop, true, false};
        return m_Rig.Send(nInput, sample);
    }

    STREAM_SINK_RUN StopAndTakeRun() {
        EXPECT_EQ(S_OK, m_Rig.Stop());
        return m_Rig.Sink()->Runs().back();
    }

    tarn::testing::ScopedTempDir m_Dir;
    // As large as the largest sample the tests send.
    std::vector<BYTE> m_Bytes = std::vector<BYTE>(131072, 0x5A);
    CMuxRig m_Rig;
};

TEST_F(MuxInputEdgeTest, InputReopenedAfterTheRunEndedAddsNothingAndEndsNoMore) {
    for (const bool bBytesBeforeTheEnd : {true, false}) {
        SCOPED_TRACE(bBytesBeforeTheEnd ? "after a stream" : "after an empty run");
        if (bBytesBeforeTheEnd) {
            ASSERT_EQ(S_OK, Send(0, 0, 400000));
            ASSERT_EQ(S_OK, Send(1, 0, 240000));
        }
        ASSERT_EQ(S_OK, m_Rig.EndOfStream(0));
        ASSERT_EQ(S_OK, m_Rig.EndOfStream(1));
        ASSERT_EQ(S_OK, m_Rig.NewSegment(1, 0, 10000000, 1.0));
        EXPECT_EQ(S_OK, Send(1, 400000, 640000));
        EXPECT_EQ(S_OK, m_Rig.EndOfStream(1));

        const STREAM_SINK_RUN run = StopAndTakeRun();
        EXPECT_EQ(1, run.nEndOfStreams);
        EXPECT_EQ("", CheckSystemStream(run.bytes,
                                        StreamsOnly({kVideoId, kAudioId},
                                                    bBytesBeforeTheEnd ? StreamEnd::Required
                                                                       : StreamEnd::MayBeCut)));
        if (!bBytesBeforeTheEnd) {
            EXPECT_TRUE(run.bytes.empty());
        }
        ASSERT_EQ(S_OK, m_Rig.Run());
    }
}

TEST_F(MuxInputEdgeTest, TimesAtTheEndsOfTheRangeMakeAWellFormedStream) {
    constexpr REFERENCE_TIME kMax = std::numeric_limits<REFERENCE_TIME>::max();
    constexpr REFERENCE_TIME kMin = std::numeric_limits<REFERENCE_TIME>::min();
    // Stops before starts, spans wider than the range, and a block split from each.
    EXPECT_EQ(S_OK, Send(0, kMin, kMax, 70000));
    EXPECT_EQ(S_OK, Send(1, kMax, kMin, 3000));
    EXPECT_EQ(S_OK, Send(0, kMax - 5, kMax, 61441));
    EXPECT_EQ(S_OK, Send(1, kMin + 5, kMin, 100));
    EXPECT_EQ(S_OK, m_Rig.EndOfStream(0));
    EXPECT_EQ(S_OK, m_Rig.EndOfStream(1));
    const STREAM_SINK_RUN run = StopAndTakeRun();
    EXPECT_EQ(1, run.nEndOfStreams);
    SYSTEM_STREAM_REPORT report;
    EXPECT_EQ("", CheckSystemStream(run.bytes, StreamsOnly({kVideoId, kAudioId}, StreamEnd::Required),
                                    &report));
    const STREAM_PAYLOAD_INFO* pVideo = report.FindStream(kVideoId);
    const STREAM_PAYLOAD_INFO* pAudio = report.FindStream(kAudioId);
    ASSERT_NE(nullptr, pVideo);
    ASSERT_NE(nullptr, pAudio);
    EXPECT_EQ(70000u + 61441u, pVideo->cbPayload);
    EXPECT_EQ(3100u, pAudio->cbPayload);
}

}  // namespace
