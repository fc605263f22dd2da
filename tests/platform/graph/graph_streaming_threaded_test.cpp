// Streaming through the graph: the source's thread delivers, the sink records, and the graph
// changes states and reports how each run ended.
#include <future>

#include "tests/platform/graph/graph_test_support.h"

namespace {

// Sends scripted streams from a source to a sink through a running graph, then compares what the
// sink recorded with the script and with the events the graph reported. A script is set before
// Run, and the source's thread plays its steps in order. A gate step holds that thread at a known
// point: the test waits until it is reached, acts, and then opens it, which keeps the two threads
// from racing. Other tests hold, block or fail the sink instead, to see that stopping, flushing or
// an error frees the source's thread. Bytes only turns a braced list into a vector for the
// scripts.
std::vector<BYTE> Bytes(std::initializer_list<BYTE> values) { return values; }

using GraphStreamingTest = GraphTest;

TEST_F(GraphStreamingTest, SinkReceivesWhatTheScriptSaysAndTheRunCompletes) {
    SourceStep startOnly = SourceStep::Sample(Bytes({7}), 500, 0, false);
    // The stop time of 0 passed above is thereby ignored, and the sink should see a start of 500
    // with VFW_S_NO_STOP_TIME.
    startOnly.bStopValid = false;
    SourceStep discontinuity = SourceStep::Sample(Bytes({8, 9}), 600, 700, false);
    discontinuity.bDiscontinuity = true;
    SourceAndSink pair =
        ConnectedPair({SourceStep::Sample(Bytes({1, 2, 3}), 0, 400, true),
                       SourceStep::UntimedSample(Bytes({4, 5})), startOnly, discontinuity});
    // The script has no step for the end of the stream; the source sends it by itself after the
    // last sample, and the sink counts it once.
    ASSERT_EQ(S_OK, m_Control->Run());
    EXPECT_EQ(EC_COMPLETE, WaitForCompletion());

    const std::vector<ReceivedSample> samples = pair.sink->Pin()->Samples();
    ASSERT_EQ(4u, samples.size());
    EXPECT_EQ(Bytes({1, 2, 3}), samples[0].bytes);
    EXPECT_EQ(S_OK, samples[0].hrTime);
    EXPECT_EQ(0, samples[0].rtStart);
    EXPECT_EQ(400, samples[0].rtStop);
    EXPECT_TRUE(samples[0].bSyncPoint);
    EXPECT_FALSE(samples[0].bDiscontinuity);
    EXPECT_EQ(Bytes({4, 5}), samples[1].bytes);
    // An untimed sample is still delivered with its bytes; only asking for its time fails.
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, samples[1].hrTime);
    EXPECT_FALSE(samples[1].bSyncPoint);
    EXPECT_EQ(VFW_S_NO_STOP_TIME, samples[2].hrTime);
    EXPECT_EQ(500, samples[2].rtStart);
    EXPECT_TRUE(samples[3].bDiscontinuity);
    EXPECT_EQ(700, samples[3].rtStop);
    EXPECT_EQ(1, pair.sink->Pin()->EndOfStreams());

    // The completion carries the renderers' result.
    LONG code = 0;
    LONG_PTR param1 = -1;
    LONG_PTR param2 = -1;
    // Waiting for completion leaves the event in the queue, so it can still be read here with its
    // parameters.
    ASSERT_EQ(S_OK, m_Events->GetEvent(&code, &param1, &param2, 0));
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(S_OK, static_cast<HRESULT>(param1));
}

TEST_F(GraphStreamingTest, SegmentsAndFlushesReachTheSink) {
    SourceAndSink pair =
        ConnectedPair({SourceStep::Sample(Bytes({1}), 0, 10), SourceStep::Segment(100, 900, 2.0),
                       SourceStep::FlushStep(), SourceStep::GateStep(),
                       SourceStep::Sample(Bytes({2}), 100, 110)});
    ASSERT_EQ(S_OK, m_Control->Run());
    // Once the gate is reached, the script's own segment and flush are done. Injecting earlier
    // could mix the two sources of calls and change their order.
    ASSERT_TRUE(pair.source->Pin()->WaitAtGate(kWaitMs));
    // A flush and a segment injected from this thread while the streaming thread waits.
    EXPECT_EQ(S_OK, pair.source->Pin()->InjectFlush());
    EXPECT_EQ(S_OK, pair.source->Pin()->InjectNewSegment(5, 50, 1.0));
    pair.source->Pin()->OpenGate();
    EXPECT_EQ(EC_COMPLETE, WaitForCompletion());

    // The sample recorded before the flushes still counts, as a flush does not clear the sink's
    // record.
    EXPECT_EQ(2u, pair.sink->Pin()->Samples().size());
    // One flush comes from the script and one from this thread, and each must have both its begin
    // and its end.
    EXPECT_EQ(2, pair.sink->Pin()->BeginFlushes());
    EXPECT_EQ(2, pair.sink->Pin()->EndFlushes());
    const std::vector<ReceivedSegment> segments = pair.sink->Pin()->Segments();
    ASSERT_EQ(2u, segments.size());
    EXPECT_EQ(100, segments[0].rtStart);
    EXPECT_EQ(900, segments[0].rtStop);
    EXPECT_EQ(2.0, segments[0].dRate);
    EXPECT_EQ(5, segments[1].rtStart);
    // The injected segment came last, so its stop time of 50 has replaced the 900 from the script.
    EXPECT_EQ(50, pair.sink->Pin()->CurrentStopTime());
}

TEST_F(GraphStreamingTest, RunPauseStopRunAgainReplaysTheScript) {
    SourceAndSink pair =
        ConnectedPair({SourceStep::Sample(Bytes({1}), 0, 10), SourceStep::GateStep(),
                       SourceStep::Sample(Bytes({2}), 10, 20)});
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(pair.source->Pin()->WaitAtGate(kWaitMs));
    // The source's thread is held at the gate, so the pause falls between the two samples.
    ASSERT_EQ(S_OK, m_Control->Pause());
    OAFilterState state = -1;
    ASSERT_EQ(S_OK, m_Control->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    FILTER_STATE sinkState = State_Stopped;
    ASSERT_EQ(S_OK, pair.sink->GetState(0, &sinkState));
    EXPECT_EQ(State_Paused, sinkState);
    // A paused graph cannot be waited on.
    LONG code = -1;
    EXPECT_EQ(VFW_E_WRONG_STATE, m_Events->WaitForCompletion(0, &code));

    // A paused graph still streams: with the gate open, the second sample and the end of stream
    // reach the sink.
    pair.source->Pin()->OpenGate();
    // The sink's own counter is used because the graph refuses to be waited on while paused.
    ASSERT_TRUE(pair.sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
    ASSERT_EQ(S_OK, m_Control->Stop());
    // The variable is used again, this time for the source's state.
    ASSERT_EQ(S_OK, pair.source->GetState(0, &sinkState));
    EXPECT_EQ(State_Stopped, sinkState);

    ASSERT_EQ(S_OK, m_Control->Run());
    // The replay begins at the first step, so it comes to the gate again.
    ASSERT_TRUE(pair.source->Pin()->WaitAtGate(kWaitMs));
    pair.source->Pin()->OpenGate();
    EXPECT_EQ(EC_COMPLETE, WaitForCompletion());

    // Going from running to paused starts nothing anew. Only the Run after the Stop adds a second
    // start.
    EXPECT_EQ(2, pair.source->Pin()->Starts());
    EXPECT_EQ(2, pair.sink->Pin()->EndOfStreams());
    const std::vector<ReceivedSample> samples = pair.sink->Pin()->Samples();
    // Two runs of two samples each. The sink keeps its record across Stop, so entries 2 and 3
    // belong to the replay.
    ASSERT_EQ(4u, samples.size());
    EXPECT_EQ(Bytes({1}), samples[2].bytes);
    EXPECT_EQ(Bytes({2}), samples[3].bytes);
}

TEST_F(GraphStreamingTest, CompletionWaitsForEveryRenderer) {
    SourceAndSink first =
        ConnectedPair({SourceStep::Sample(Bytes({1}), 0, 10)}, L"Source A", L"Sink A");
    SourceAndSink second = ConnectedPair(
        {SourceStep::GateStep(), SourceStep::Sample(Bytes({2}), 0, 10)}, L"Source B", L"Sink B");
    // A sink that is not connected renders nothing and is not waited for.
    TComPtr<CRecordingSinkFilter> idle;
    ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(GUID_NULL, GUID_NULL, idle.Out()));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(idle.Get(), L"Idle"));
    ASSERT_EQ(S_OK, m_Control->Run());
    // From here on the first sink has ended while the second source is held at its gate, so one
    // end of stream is surely missing when the graph is asked.
    ASSERT_TRUE(first.sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
    ASSERT_TRUE(second.source->Pin()->WaitAtGate(kWaitMs));
    LONG code = -1;
    // E_ABORT is the timeout: one finished renderer out of two does not complete the run.
    EXPECT_EQ(E_ABORT, m_Events->WaitForCompletion(0, &code));
    EXPECT_EQ(0, code);

    second.source->Pin()->OpenGate();
    EXPECT_EQ(EC_COMPLETE, WaitForCompletion());
    EXPECT_EQ(1, second.sink->Pin()->EndOfStreams());
}

TEST_F(GraphStreamingTest, AFailedStateChangeLeavesEveryFilterStopped) {
    // The gate keeps the first source's thread from finishing by itself, so a stream is still open
    // when the second pair fails.
    SourceAndSink first = ConnectedPair({SourceStep::GateStep()}, L"Source A", L"Sink A");
    SourceAndSink second = ConnectedPair({}, L"Source B", L"Sink B");
    const HRESULT hrFailure = HResult(0x80041235);
    second.sink->Pin()->SetActiveFailure(hrFailure);

    // The first pair is paused, and streaming, before the second sink fails.
    EXPECT_EQ(hrFailure, m_Control->Run());
    EXPECT_EQ(1, first.source->Pin()->Starts());
    OAFilterState state = -1;
    ASSERT_EQ(S_OK, m_Control->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    // The list holds the three filters that did not fail. Each must be stopped, including the
    // source that had already started.
    for (IBaseFilter* pFilter : {static_cast<IBaseFilter*>(first.source.Get()),
                                 static_cast<IBaseFilter*>(first.sink.Get()),
                                 static_cast<IBaseFilter*>(second.source.Get())}) {
        // Starts as running, so a GetState that wrote nothing could not pass for a stopped filter.
        FILTER_STATE filterState = State_Running;
        ASSERT_EQ(S_OK, pFilter->GetState(0, &filterState));
        EXPECT_EQ(State_Stopped, filterState);
    }
    // A timeout of 0 asks whether the thread had already ended when Run returned. The test never
    // opened the gate, so the stop itself must have released it.
    EXPECT_TRUE(first.source->Pin()->WaitUntilFinished(0));
    LONG code = -1;
    EXPECT_EQ(VFW_E_WRONG_STATE, m_Events->WaitForCompletion(0, &code));

    // With the failure taken away the same graph runs to its end, so the failed attempt left
    // nothing behind that blocks a new one.
    second.sink->Pin()->SetActiveFailure(S_OK);
    ASSERT_EQ(S_OK, m_Control->Run());
    first.source->Pin()->OpenGate();
    EXPECT_EQ(EC_COMPLETE, WaitForCompletion());
}

TEST_F(GraphStreamingTest, ReleasingARunningGraphStopsAndFreesItsFilters) {
    // Counted before the pair exists, so the same number at the end means that its filters and the
    // objects they made are gone.
    const LONG nObjectsBefore = CBaseObject::ObjectsActive();
    {
        SourceAndSink pair =
            ConnectedPair({SourceStep::Sample(Bytes({1}), 0, 10), SourceStep::GateStep()});
        ASSERT_EQ(S_OK, m_Control->Run());
        // Leaving the scope after this drops the test's own references to the filters while the
        // source's thread is still waiting at the gate.
        ASSERT_TRUE(pair.source->Pin()->WaitAtGate(kWaitMs));
    }
    // The three pointers refer to the same graph, so all must go before it is destroyed. The graph
    // is never stopped by hand, so its teardown has to end the streaming thread.
    m_Events.Reset();
    m_Control.Reset();
    m_Graph.Reset();
    // Connected pins hold each other's filters; only the graph's teardown breaks that.
    EXPECT_EQ(nObjectsBefore, CBaseObject::ObjectsActive());
}

struct AbortCase {
    const char* name;
    // The sink fails its Receive with this code; S_OK: the sample carries a refused type.
    HRESULT hrSinkFailure;
    // The code expected as the first parameter of EC_ERRORABORT. It equals the sink's own code
    // when Receive fails, and is VFW_E_TYPE_NOT_ACCEPTED for the refused type.
    HRESULT hrExpected;
};

class GraphAbortTest : public GraphTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(GraphAbortTest, ErrorAbortEndsTheRunWithItsCode) {
    const AbortCase& c = GetParam();
    SourceStep sample = SourceStep::Sample(Bytes({1}), 0, 10);
    if (c.hrSinkFailure == S_OK) {
        // The flag attaches the type to the sample, so the change of format arrives in mid-stream,
        // after the pins have already connected.
        sample.bMediaType = true;
        sample.mediaType = StreamType(MEDIASUBTYPE_MPEG1Video);
    }
    SourceAndSink pair = ConnectedPair({sample, SourceStep::Sample(Bytes({2}), 10, 20)});
    // Set before Run, because the source's thread may deliver its first sample as soon as the
    // graph starts.
    if (c.hrSinkFailure != S_OK) pair.sink->Pin()->SetMode(SinkMode::Fail, c.hrSinkFailure);

    ASSERT_EQ(S_OK, m_Control->Run());
    EXPECT_EQ(EC_ERRORABORT, WaitForCompletion());
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    ASSERT_EQ(S_OK, m_Events->GetEvent(&code, &param1, &param2, 0));
    EXPECT_EQ(EC_ERRORABORT, code);
    EXPECT_EQ(c.hrExpected, static_cast<HRESULT>(param1));

    // The source stopped pushing at the failure: no end of stream, no completion.
    ASSERT_TRUE(pair.source->Pin()->WaitUntilFinished(kWaitMs));
    EXPECT_TRUE(FAILED(pair.source->Pin()->LastDeliverResult()));
    EXPECT_EQ(0, pair.source->Pin()->EndOfStreamsDelivered());
    // Exactly one event comes from the failure; neither a second abort nor a completion follows
    // it.
    EXPECT_EQ(E_ABORT, m_Events->GetEvent(&code, &param1, &param2, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, GraphAbortTest,
    ::testing::Values(AbortCase{"SinkFailsReceive", HResult(0x80041234), HResult(0x80041234)},
                      AbortCase{"SampleCarriesARefusedType", S_OK, VFW_E_TYPE_NOT_ACCEPTED}),
    [](const ::testing::TestParamInfo<AbortCase>& testCase) { return testCase.param.name; });

TEST_F(GraphStreamingTest, StopWakesAGetBufferBlockedOnAFullAllocator) {
    SourceScript script;
    // Gives five samples of one byte each, from 0 to 4, with times 0 to 10, 10 to 20 and so on up
    // to 40 to 50.
    for (BYTE i = 0; i < 5; ++i)
        script.push_back(SourceStep::Sample(Bytes({i}), i * 10, i * 10 + 10));
    SourceAndSink pair = AddPair();
    pair.source->Pin()->SetScript(script);
    // The request must come before ConnectDirect, which settles the allocator, so this test
    // connects by hand instead of using ConnectedPair.
    pair.source->Pin()->SetAllocatorRequest(ALLOCATOR_PROPERTIES{2, 64, 1, 0});
    ASSERT_EQ(S_OK,
              m_Graph->ConnectDirect(PinOf(pair.source.Get()), PinOf(pair.sink.Get()), nullptr));
    // The rest depends on exactly two buffers. With more, the third request would be served and
    // nothing would block.
    ASSERT_EQ(2, pair.source->Pin()->AgreedAllocator().cBuffers);
    // In this mode the sink keeps the samples it gets, so their buffers do not return to the
    // allocator.
    pair.sink->Pin()->SetMode(SinkMode::Hold);

    ASSERT_EQ(S_OK, m_Control->Run());
    // Both buffers are held downstream; the third request has nothing to take.
    ASSERT_TRUE(pair.sink->Pin()->WaitForSamples(2, kWaitMs));
    // The call is counted although it cannot return yet, which lets the test stop the graph only
    // after the third request has been made.
    ASSERT_TRUE(pair.source->Pin()->WaitForGetBufferCalls(3, kWaitMs));
    ASSERT_EQ(S_OK, m_Control->Stop());

    // Stop returns only after the streaming thread has ended, so no waiting time is allowed here.
    EXPECT_TRUE(pair.source->Pin()->WaitUntilFinished(0));
    // Stopping takes the allocator out of use, and that is the result the blocked request returns
    // with.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, pair.source->Pin()->LastGetBufferResult());
    EXPECT_EQ(2, pair.source->Pin()->SamplesDelivered());
    // The sink must let go of its held samples on Stop, so that both buffers can go back to the
    // allocator.
    EXPECT_EQ(0, pair.sink->Pin()->HeldSamples());
    EXPECT_EQ(0, pair.sink->Pin()->EndOfStreams());

    // The allocator is committed again by the next run, and the whole script gets through.
    pair.sink->Pin()->SetMode(SinkMode::Accept);
    ASSERT_EQ(S_OK, m_Control->Run());
    EXPECT_EQ(EC_COMPLETE, WaitForCompletion());
    // Two samples from the stopped run and all five from the replay make seven.
    EXPECT_EQ(7u, pair.sink->Pin()->Samples().size());
}

TEST_F(GraphStreamingTest, BeginFlushReleasesAReceiveThatBlocks) {
    SourceAndSink pair = ConnectedPair(
        {SourceStep::Sample(Bytes({1}), 0, 10), SourceStep::Sample(Bytes({2}), 10, 20)});
    // The sink now keeps Receive from returning, so the source's thread is stuck inside its first
    // delivery.
    pair.sink->Pin()->SetMode(SinkMode::Block);
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(pair.sink->Pin()->WaitUntilBlocked(kWaitMs));

    // Flushed from this thread: the blocked Receive returns, and everything the source sends
    // until the flush ends is refused, end of stream included.
    ASSERT_EQ(S_OK, pair.source->Pin()->DeliverBeginFlush());
    ASSERT_TRUE(pair.source->Pin()->WaitUntilFinished(kWaitMs));
    // S_FALSE is how a pin turns down data during a flush; it is not an error, unlike the result
    // after a stop.
    EXPECT_EQ(S_FALSE, pair.source->Pin()->LastDeliverResult());
    // The sink recorded the sample on arrival, but the source counts only deliveries that were
    // accepted, so one side says 1 and the other 0.
    EXPECT_EQ(0, pair.source->Pin()->SamplesDelivered());
    EXPECT_EQ(1u, pair.sink->Pin()->Samples().size());
    EXPECT_EQ(0, pair.sink->Pin()->EndOfStreams());
    // Ends the flush begun above only once the source's thread is finished, so nothing it sends
    // can slip through afterwards.
    EXPECT_EQ(S_OK, pair.source->Pin()->DeliverEndFlush());
}

TEST_F(GraphStreamingTest, StopReleasesAReceiveThatBlocks) {
    SourceAndSink pair = ConnectedPair(
        {SourceStep::Sample(Bytes({1}), 0, 10), SourceStep::Sample(Bytes({2}), 10, 20)});
    pair.sink->Pin()->SetMode(SinkMode::Block);
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(pair.sink->Pin()->WaitUntilBlocked(kWaitMs));
    ASSERT_EQ(S_OK, m_Control->Stop());
    // No time is allowed, as Stop must both release the blocked Receive and see the thread out
    // before it returns.
    EXPECT_TRUE(pair.source->Pin()->WaitUntilFinished(0));
    // A stop ends the delivery with an error, where a flush gives S_FALSE. The second sample never
    // reaches the sink.
    EXPECT_EQ(VFW_E_WRONG_STATE, pair.source->Pin()->LastDeliverResult());
    EXPECT_EQ(1u, pair.sink->Pin()->Samples().size());
}

TEST_F(GraphStreamingTest, StoppingTheGraphEndsAWaitForCompletion) {
    // With only a gate that is never opened, the run cannot complete, so nothing but the stop can
    // end the wait.
    SourceAndSink pair = ConnectedPair({SourceStep::GateStep()});
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(pair.source->Pin()->WaitAtGate(kWaitMs));
    // The wait needs a thread of its own, since -1 means no time limit and this thread has to call
    // Stop.
    std::future<HRESULT> waiter = std::async(std::launch::async, [this] {
        LONG code = -1;
        return m_Events->WaitForCompletion(-1, &code);
    });
    // The waiter may not have begun to wait yet. Both orders give the same result, because a
    // stopped graph refuses a wait with the code that also ends one in progress.
    ASSERT_EQ(S_OK, m_Control->Stop());
    // Checked with a time limit first, because get would block for as long as the waiter does.
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::milliseconds(kWaitMs)));
    EXPECT_EQ(VFW_E_WRONG_STATE, waiter.get());
}

}  // namespace
