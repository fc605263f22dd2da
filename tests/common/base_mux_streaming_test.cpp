/*
 * Drives the multiplexer through start, streaming, flush, segment change and stop, and checks
 * which blocks come out and in what order. Samples handed to an input's Receive go into that pin's
 * queue, which Stop takes away again. The block with the earliest start time is written first, but
 * only while each stream that has not ended has one waiting, so one empty queue holds back the
 * others. Tests use this to keep samples queued on purpose, then read Written, a list of stream
 * number and start time.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mux_graph_support.h"
#include "platform/win32/qxav_codes.h"
#include "trace/value_text.h"

namespace {

using mux_test::MuxGraphTest;
using queue_test::TraceCapture;
using Order = std::vector<std::pair<int, REFERENCE_TIME>>;

class BaseMuxStreamingTest : public MuxGraphTest {
protected:
    // A video input 0 and an audio input 1, the output connected, the graph running.
    void StartTwoStreams() {
        AddSource(MEDIATYPE_Video);
        AddSource(MEDIATYPE_Audio);
        ASSERT_EQ(S_OK, ConnectOutput());
        ASSERT_EQ(S_OK, m_Control->Run());
    }
    // Null after Stop and for an unconnected input, so the pointer has to be fetched anew for each
    // run.
    CSampleQueue* QueueOf(int n) { return Input(n)->Queue(); }
};

TEST_F(BaseMuxStreamingTest, PauseFromStoppedMakesQueuesThenStartsThenResets) {
    AddSource(MEDIATYPE_Video);
    AddSource(MEDIATYPE_Audio);
    ASSERT_EQ(S_OK, m_Mux->Pause());
    EXPECT_EQ(m_Mux->Calls().back(), "OnStartStreaming queues=2");
    ASSERT_EQ(m_Mux->GetQueueCount(), 2);
    EXPECT_EQ(m_Mux->GetQueue(0), QueueOf(0));
    EXPECT_EQ(m_Mux->GetQueue(1), QueueOf(1));
    EXPECT_EQ(QueueOf(2), nullptr) << "the unconnected pin has no queue";

    // Stream 0 has no data, so this sample stays queued and shows whether the state changes below
    // reset the queue.
    ASSERT_EQ(S_OK, Deliver(1, 0, 100));
    ASSERT_EQ(S_OK, m_Mux->Pause());
    ASSERT_EQ(S_OK, m_Mux->Run(0));
    ASSERT_EQ(S_OK, m_Mux->Pause());
    EXPECT_EQ(m_Mux->CountCalls("OnStartStreaming queues=2"), 1);
    EXPECT_EQ(QueueOf(1)->GetNodeCount(), 1) << "no reset outside the start from Stopped";

    ASSERT_EQ(S_OK, m_Mux->Stop());
    // The queues are already gone when the stop hook runs. A second Stop finds the filter stopped
    // and does not call the hook again.
    EXPECT_EQ(m_Mux->Calls().back(), "OnStopStreaming queues=0");
    EXPECT_EQ(m_Mux->GetQueueCount(), 0);
    EXPECT_EQ(QueueOf(0), nullptr);
    ASSERT_EQ(S_OK, m_Mux->Stop());
    EXPECT_EQ(m_Mux->CountCalls("OnStopStreaming queues=0"), 1);

    // Every run starts with fresh queues.
    ASSERT_EQ(S_OK, m_Mux->Run(0));
    EXPECT_EQ(m_Mux->CountCalls("OnStartStreaming queues=2"), 2);
    EXPECT_EQ(QueueOf(1)->GetNodeCount(), 0);
}

TEST_F(BaseMuxStreamingTest, FailingStartHookLeavesTheFilterStopped) {
    AddSource(MEDIATYPE_Video);
    m_Mux->m_hrStart = E_ABORT;
    EXPECT_EQ(m_Mux->Pause(), E_ABORT);
    EXPECT_EQ(m_Mux->State(), State_Stopped);
    EXPECT_EQ(m_Mux->GetQueueCount(), 1) << "the queue stays with its pin";
    m_Mux->m_hrStart = S_OK;
    // The queue left by the failed start does not lead to a second one for the same pin: the count
    // is still 1 afterwards.
    EXPECT_EQ(m_Mux->Pause(), S_OK);
    EXPECT_EQ(m_Mux->State(), State_Paused);
    EXPECT_EQ(m_Mux->GetQueueCount(), 1);
}

TEST_F(BaseMuxStreamingTest, FailingStopHookKeepsTheStateAndStopRunsAgain) {
    AddSource(MEDIATYPE_Video);
    ASSERT_EQ(S_OK, m_Mux->Run(0));
    m_Mux->m_hrStop = E_FAIL;
    // Stop answers S_OK even when the hook fails. The failure shows in the state, which stays
    // Running and so lets the next Stop call the hook again; the queues are gone by the first
    // call, hence queues=0 in both.
    EXPECT_EQ(m_Mux->Stop(), S_OK);
    EXPECT_EQ(m_Mux->State(), State_Running);
    m_Mux->m_hrStop = S_OK;
    EXPECT_EQ(m_Mux->Stop(), S_OK);
    EXPECT_EQ(m_Mux->State(), State_Stopped);
    EXPECT_EQ(m_Mux->CountCalls("OnStopStreaming queues=0"), 2);
}

TEST_F(BaseMuxStreamingTest, BlocksAreInterleavedAndEndOfStreamDeliveredOnce) {
    StartTwoStreams();
    EXPECT_EQ(S_OK, Deliver(0, 0, 400000));
    EXPECT_EQ(S_OK, Deliver(0, 400000, 800000));
    EXPECT_TRUE(Written().empty()) << "the audio stream holds writing back";
    EXPECT_EQ(S_OK, Deliver(1, 0, 240000));
    // Both streams start at 0 and the tie goes to stream 0. The audio queue is then empty again,
    // so the video block at 400000 has to wait.
    EXPECT_EQ(Written(), (Order{{0, 0}, {1, 0}}));

    EXPECT_EQ(S_OK, Input(0)->EndOfStream());
    EXPECT_EQ(S_OK, Input(0)->EndOfStream());
    EXPECT_EQ(m_Mux->CountCalls("OnAllStreamsEnded"), 0);
    EXPECT_EQ(S_OK, Deliver(0, 800000, 900000)) << "an ended stream takes nothing";
    EXPECT_EQ(QueueOf(0)->GetNodeCount(), 1);

    EXPECT_EQ(S_OK, Deliver(1, 240000, 480000));
    // 240000 comes before 400000 and is written. Stream 1 is now empty but not ended, which still
    // holds the video block back until the end of stream 1 below.
    EXPECT_EQ(Written(), (Order{{0, 0}, {1, 0}, {1, 240000}}));
    EXPECT_EQ(S_OK, Input(1)->EndOfStream());
    EXPECT_EQ(m_Mux->CountCalls("OnAllStreamsEnded"), 1);
    EXPECT_EQ(Written(), (Order{{0, 0}, {1, 0}, {1, 240000}, {0, 400000}}));
    EXPECT_EQ(m_Sink->Pin()->EndOfStreams(), 1);
    EXPECT_EQ(S_OK, Input(1)->EndOfStream());
    EXPECT_EQ(m_Sink->Pin()->EndOfStreams(), 1);

    // The bytes reach the writer intact.
    const std::vector<TestBlock> blocks = m_Mux->Blocks();
    EXPECT_EQ(blocks[1].bytes, queue_test::Pattern(100, 1));
}

TEST_F(BaseMuxStreamingTest, EndOfStreamWithoutAStream) {
    AddSource(MEDIATYPE_Video);
    EXPECT_EQ(Input(0)->EndOfStream(), VFW_E_WRONG_STATE);
    ASSERT_EQ(S_OK, m_Control->Run());
    // Input 02 was not connected when the run started: like a sample there, nothing happens.
    EXPECT_EQ(Input(1)->EndOfStream(), S_OK);
    EXPECT_EQ(m_Mux->CountCalls("OnAllStreamsEnded"), 0);
    // With the output unconnected nothing is delivered.
    EXPECT_EQ(Input(0)->EndOfStream(), S_OK);
    EXPECT_EQ(m_Mux->CountCalls("OnAllStreamsEnded"), 1);
    EXPECT_EQ(m_Sink->Pin()->EndOfStreams(), 0);
}

TEST_F(BaseMuxStreamingTest, StreamsFromTheirSourcesReachTheSinkEndOnce) {
    std::vector<SourceScript> scripts(2);
    for (int i = 0; i < 5; ++i) {
        scripts[0].push_back(SourceStep::Sample(queue_test::Pattern(300, i), i * 400000,
                                                (i + 1) * 400000, i % 3 == 0));
        scripts[1].push_back(
            SourceStep::Sample(queue_test::Pattern(200, i), i * 240000, (i + 1) * 240000));
    }
    AddSource(MEDIATYPE_Video, scripts[0]);
    AddSource(MEDIATYPE_Audio, scripts[1]);
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());
    // The sources send from their own threads, so Written is complete only once the sink has seen
    // the end.
    ASSERT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(1, mux_test::kWaitMs));
    const Order written = Written();
    ASSERT_EQ(written.size(), 10u);
    // Whatever the threads did, the writer saw every stream in order and all blocks by time.
    for (size_t i = 1; i < written.size(); ++i) {
        // Equal times must pass, since both streams begin at 0.
        EXPECT_LE(written[i - 1].second, written[i].second) << i;
    }
    EXPECT_EQ(m_Mux->CountCalls("OnAllStreamsEnded"), 1);
    EXPECT_EQ(m_Sink->Pin()->EndOfStreams(), 1);
}

TEST_F(BaseMuxStreamingTest, KeyFrameWaitAfterNewSegment) {
    StartTwoStreams();
    for (REFERENCE_TIME t : {0, 100000, 200000}) ASSERT_EQ(S_OK, Deliver(1, t, t + 100000));
    ASSERT_EQ(S_OK, Input(0)->NewSegment(0, 10000000, 1.0));
    EXPECT_EQ(m_Mux->Calls().back(), "OnPinNewSegment 0");
    EXPECT_EQ(Input(0)->CurrentStopTime(), 10000000);

    std::string expected;
    {
        TraceCapture trace;
        EXPECT_EQ(S_OK, Deliver(0, 50000, 60000, false));
        // Marked as a key frame, but it starts before 0, so it does not end the wait.
        EXPECT_EQ(S_OK, Deliver(0, -10, 60000, true));
        EXPECT_EQ(S_OK, Deliver(0, 150000, 250000, true));
        expected = std::string("\r\nCBaseMuxInputPin::Receive(V, ") + ReferenceTimeText(50000) +
                   "): discard frame because I am waiting for a key frame" +
                   "\r\nCBaseMuxInputPin::Receive(V, " + ReferenceTimeText(-10) +
                   "): discard frame because I am waiting for a key frame" +
                   "\r\nCBaseMuxInputPin::Receive(V, " + ReferenceTimeText(150000) +
                   ", SYNC): First key frame received ==========";
        const std::string text = trace.Text();
        EXPECT_EQ(text.substr(0, expected.size()), expected);
        // The key frame at 150000 discards the audio blocks that start earlier, at 0 and 100000,
        // although the second lasts until 200000. The block at 200000 stays.
        EXPECT_EQ(queue_test::CountOf(text, "Discard sample"), 2) << text;
    }
    // The audio blocks before the key frame are gone; writing resumes from it.
    EXPECT_EQ(Written(), (Order{{0, 150000}}));
    EXPECT_EQ(QueueOf(1)->GetOldestStart(), 200000);
    EXPECT_EQ(QueueOf(0)->GetKind() & SAMPLE_QUEUE_KIND_WAIT_KEY_FRAME, 0u);

    // A key frame on an audio pin discards nothing of the others.
    ASSERT_EQ(S_OK, Deliver(0, 300000, 400000, false));
    ASSERT_EQ(S_OK, Input(1)->NewSegment(0, 10000000, 1.0));
    ASSERT_EQ(S_OK, Deliver(1, 500000, 600000, true));
    // The video sample at 300000 let the audio block at 200000 out and stayed queued itself. The
    // audio key frame at 500000 then releases it; had that discarded earlier blocks as a video key
    // frame does, 300000 would be missing.
    EXPECT_EQ(Written(), (Order{{0, 150000}, {1, 200000}, {0, 300000}}));
}

TEST_F(BaseMuxStreamingTest, NewSegmentReopensAnEndedStream) {
    AddSource(MEDIATYPE_Video);
    ASSERT_EQ(S_OK, m_Control->Run());
    // Without a new segment the first sample is taken, key frame or not.
    ASSERT_EQ(S_OK, Deliver(0, 0, 100, false));
    ASSERT_EQ(S_OK, Input(0)->EndOfStream());
    ASSERT_EQ(S_OK, Deliver(0, 100, 200));
    EXPECT_EQ(Written(), (Order{{0, 0}}));
    ASSERT_EQ(S_OK, Input(0)->NewSegment(0, 1000, 1.0));
    EXPECT_FALSE(QueueOf(0)->m_bEndOfStream);
    // The new segment also starts a wait for a key frame, so this sample has to be one to be
    // taken.
    ASSERT_EQ(S_OK, Deliver(0, 200, 300, true));
    EXPECT_EQ(Written(), (Order{{0, 0}, {0, 200}}));
}

TEST_F(BaseMuxStreamingTest, UntimedSamplesFollowTheStreamsData) {
    AddSource(MEDIATYPE_Video);
    ASSERT_EQ(S_OK, m_Control->Run());
    // A sample without times is placed at the stop time of the last timed one: 0 at first, 400000
    // after the sample that ends there.
    ASSERT_EQ(S_OK, DeliverUntimed(0));
    EXPECT_EQ(Input(0)->GetLastTime(), 0);
    ASSERT_EQ(S_OK, Deliver(0, 0, 400000));
    EXPECT_EQ(Input(0)->GetLastTime(), 400000);
    ASSERT_EQ(S_OK, DeliverUntimed(0));
    EXPECT_EQ(Written(), (Order{{0, 0}, {0, 0}, {0, 400000}}));
}

TEST_F(BaseMuxStreamingTest, FailedReceiveStopsEveryInputUntilItsFlushEnds) {
    StartTwoStreams();
    // The injected error comes back unchanged from the call that meets it, while later calls on
    // either input answer VFW_E_RUNTIME_ERROR. A flush lifts this for its own input alone, so
    // input 0 still refuses after input 1 has recovered.
    m_Mux->FailReceiveAt(1, E_OUTOFMEMORY);
    EXPECT_EQ(Deliver(0, 0, 100), E_OUTOFMEMORY);
    EXPECT_EQ(Deliver(1, 0, 100), VFW_E_RUNTIME_ERROR);
    EXPECT_EQ(Deliver(0, 0, 100), VFW_E_RUNTIME_ERROR);
    ASSERT_EQ(S_OK, Input(1)->BeginFlush());
    ASSERT_EQ(S_OK, Input(1)->EndFlush());
    EXPECT_EQ(Deliver(1, 0, 100), S_OK);
    EXPECT_EQ(Deliver(0, 0, 100), VFW_E_RUNTIME_ERROR);

    // A failure recorded in the filter reaches upstream as the marker.
    ASSERT_EQ(S_OK, Input(0)->BeginFlush());
    ASSERT_EQ(S_OK, Input(0)->EndFlush());
    m_Mux->FailReceiveAt(1, m_Mux->SetNotifyError(E_FAIL));
    EXPECT_EQ(Deliver(0, 0, 100), E_ABORTED_BY_THIS_FILTER);
}

TEST_F(BaseMuxStreamingTest, FlushConcernsOneStream) {
    StartTwoStreams();
    // With nothing on stream 1 these blocks stay queued, so the flush of input 1 can be seen to
    // leave them alone.
    for (REFERENCE_TIME t : {0, 100, 200}) ASSERT_EQ(S_OK, Deliver(0, t, t + 100));
    m_Mux->ClearCalls();

    ASSERT_EQ(S_OK, Input(1)->BeginFlush());
    EXPECT_EQ(QueueOf(0)->GetNodeCount(), 3);
    EXPECT_EQ(S_OK, Deliver(1, 50, 60)) << "discarded by the queue, answered with S_OK";
    EXPECT_EQ(QueueOf(1)->GetNodeCount(), 0);
    ASSERT_EQ(S_OK, Input(1)->EndFlush());
    EXPECT_EQ(m_Mux->Calls(), (std::vector<std::string>{"OnBeginFlush", "OnPinEndFlush 1"}));

    ASSERT_EQ(S_OK, Input(0)->BeginFlush());
    EXPECT_EQ(QueueOf(0)->GetNodeCount(), 0);
    ASSERT_EQ(S_OK, Input(0)->EndFlush());
    EXPECT_EQ(m_Sink->Pin()->BeginFlushes(), 0) << "nothing is flushed downstream";

    ASSERT_EQ(S_OK, Deliver(1, 900, 1000));
    ASSERT_EQ(S_OK, Deliver(0, 1000, 1100));
    // The three blocks flushed from stream 0 are not written. 900 is the earlier of the two new
    // ones, and 1000 waits because stream 1 is empty again.
    EXPECT_EQ(Written(), (Order{{1, 900}}));
}

TEST_F(BaseMuxStreamingTest, RefusedSampleTypeEndsTheStream) {
    StartTwoStreams();
    CMediaType text(&MEDIATYPE_Text);
    IMediaSample* pSample = m_Samples.Make(queue_test::Pattern(10), nullptr, nullptr, true);
    ASSERT_EQ(S_OK, pSample->SetMediaType(&text));
    EXPECT_EQ(Transport(0)->Receive(pSample), VFW_E_INVALIDMEDIATYPE);
    pSample->Release();
    // Besides returning the code, the refusal marks the stream as ended and sets the pin's
    // run-time error; the sample itself is not queued.
    EXPECT_TRUE(QueueOf(0)->m_bEndOfStream);
    EXPECT_TRUE(Input(0)->HasRunTimeError());
    EXPECT_EQ(QueueOf(0)->GetNodeCount(), 0);
}

}  // namespace
