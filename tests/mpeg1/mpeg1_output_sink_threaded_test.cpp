// The byte sink of CMpeg1Mux in a graph: how the stream's bytes fall into output samples, how
// they are stamped, and what happens when delivery fails or the filter stops early.
#include <cstring>

#include "MPEGMux/common/sample_queue.h"
#include "MPEGMux/common/sample_queue_node.h"
#include "platform/win32/qxav_codes.h"
#include "storage/disk_allocator.h"
#include "tests/mpeg1/mpeg1_graph_support.h"

namespace mpeg1_test {
namespace {

// What DecidePinBufferSize makes of a downstream pin without requirements.
constexpr LONG kOutputSample = 65612;
// Pack header, system header with one stream, packet header with time stamps.
constexpr size_t kFirstPackOverhead = 12 + 15 + 18;
// Pack header, packet header with time stamps.
constexpr size_t kPackOverhead = 12 + 18;

SourceStep Timed(Bytes bytes, REFERENCE_TIME rtStart) {
    return SourceStep::Sample(std::move(bytes), rtStart, rtStart + 1000, true);
}

using Mpeg1OutputSinkTest = Mpeg1GraphTest;

TEST_F(Mpeg1OutputSinkTest, FullSamplesAreStampedWithTheirBytePositions) {
    const SourceScript audio = {Timed(Pattern(61440, 1), 0), Timed(Pattern(61440, 2), 1000),
                                Timed(Pattern(61440, 3), 2000)};
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio)}));

    const std::vector<ReceivedSample> samples = m_Sink->Pin()->Samples();
    ASSERT_EQ(3u, samples.size());
    EXPECT_EQ(0, samples[0].rtStart);
    EXPECT_EQ(65612, samples[0].rtStop);
    EXPECT_EQ(65612, samples[1].rtStart);
    EXPECT_EQ(131224, samples[1].rtStop);
    EXPECT_EQ(static_cast<LONGLONG>(stream.size()), m_Mux->BytesDelivered());
}

TEST_F(Mpeg1OutputSinkTest, AShortStreamGoesOutInOneSampleWithItsEndCode) {
    const SourceScript audio = {Timed(Pattern(100 - kFirstPackOverhead - 4, 1), 0)};
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio)}));

    const std::vector<ReceivedSample> samples = m_Sink->Pin()->Samples();
    ASSERT_EQ(1u, samples.size());
    EXPECT_EQ(0, samples[0].rtStart);
    EXPECT_EQ(100, samples[0].rtStop);
    EXPECT_EQ(100u, samples[0].bytes.size());
}

TEST_F(Mpeg1OutputSinkTest, APackHeaderIsSplitWhereTheSampleIsFull) {
    // The third pack header begins 5 bytes before the end of the first sample.
    const size_t cbSecond = kOutputSample - 5 - kFirstPackOverhead - 61440 - kPackOverhead;
    const SourceScript audio = {Timed(Pattern(61440, 1), 0), Timed(Pattern(cbSecond, 2), 1000),
                                Timed(Pattern(300, 3), 2000)};
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();
    SYSTEM_STREAM_REPORT report;
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio)}, &report));
    ASSERT_EQ(3u, report.packs.size());
    EXPECT_EQ(ULONGLONG{kOutputSample - 5}, report.packs[2].llOffset);

    const std::vector<ReceivedSample> samples = m_Sink->Pin()->Samples();
    ASSERT_EQ(2u, samples.size());
    ASSERT_EQ(size_t{kOutputSample}, samples[0].bytes.size());
    const Bytes tail(samples[0].bytes.end() - 5, samples[0].bytes.end() - 1);
    EXPECT_EQ((Bytes{0x00, 0x00, 0x01, 0xBA}), tail);
    EXPECT_EQ(kOutputSample, samples[1].rtStart);
}

TEST_F(Mpeg1OutputSinkTest, BlocksInTheTemporaryFilePastFourGigabytesAreCopiedStraightIn) {
    CPushSourceFilter* pSource = AddSource(MEDIATYPE_Audio, {SourceStep::GateStep()});
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(pSource->Pin()->WaitAtGate(kWaitMs));
    CSampleQueue* pQueue = m_Mux->GetQueue(0);
    ASSERT_NE(nullptr, pQueue);

    // The first block starts 10 bytes below 2^32, so reading it carries into the upper half;
    // the second crosses into the next output sample and is read in two pieces.
    CDiskAllocator disk;
    STORAGEITEM padding;
    ASSERT_EQ(S_OK, disk.AllocExtent(&padding, 0xFFFFFFF6u));
    const Bytes first = Pattern(61440, 1);
    const Bytes second = Pattern(61440, 2);
    const REFERENCE_TIME times[] = {0, 1000};
    const Bytes* payloads[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        CSampleQueueNode node(0, times[i], 1000, SAMPLE_QUEUE_SYNC_POINT | SAMPLE_QUEUE_TIME_VALID,
                              61440);
        ASSERT_EQ(S_OK, disk.AllocExtent(&node.m_BlockStorage, 61440));
        node.m_BlockStorage.pDisk = &disk;
        ASSERT_EQ(S_OK, disk.WriteAt(node.m_BlockStorage.llOffset, payloads[i]->data(), 61440));
        node.m_cbFilled = 61440;
        // Written as the container would, without the block joining the queue's list.
        node.m_pQueue = pQueue;
        EXPECT_EQ(S_OK, m_Mux->WriteNode(&node));
        node.m_pQueue = nullptr;
        if (i == 0) {
            EXPECT_EQ(0xFFFFFFF6ll, node.m_BlockStorage.llOffset);
        }
    }
    padding.pDisk = &disk;
    FreeStorage(&padding);

    pSource->Pin()->OpenGate();
    ASSERT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
    Bytes stream;
    ASSERT_TRUE(JoinOutputSamples(m_Sink->Pin()->Samples(), &stream));
    EXPECTED_STREAM expected{0xC0, BufferSize(0), first, PacketTimes{0, Clock90k(1000)}};
    expected.payload->insert(expected.payload->end(), second.begin(), second.end());
    EXPECT_TRUE(StreamKeepsRules(stream, {expected}));
    EXPECT_EQ(2u, m_Sink->Pin()->Samples().size());
}

TEST_F(Mpeg1OutputSinkTest, UnreadableBlocksAreRecordedAndReportedWithTheFiltersMarker) {
    CPushSourceFilter* pSource = AddSource(MEDIATYPE_Audio, {SourceStep::GateStep()});
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(pSource->Pin()->WaitAtGate(kWaitMs));

    // A block past the end of its file cannot be read back.
    CDiskAllocator disk;
    STORAGEITEM past;
    ASSERT_EQ(S_OK, disk.AllocExtent(&past, 16));
    STORAGEITEM unreadable{};
    unreadable.pDisk = &disk;
    unreadable.llOffset = 1 << 20;
    EXPECT_EQ(E_ABORTED_BY_THIS_FILTER, m_Mux->WriteBytes(&unreadable, nullptr, 100));
    EXPECT_TRUE(FAILED(m_Mux->GetNotifyError()));
    // A block that has no storage at all.
    const STORAGEITEM empty{};
    EXPECT_EQ(E_ABORTED_BY_THIS_FILTER, m_Mux->WriteBytes(&empty, nullptr, 100));
    EXPECT_EQ(E_POINTER, m_Mux->GetNotifyError());
    past.pDisk = &disk;
    FreeStorage(&past);
    pSource->Pin()->OpenGate();
}

TEST_F(Mpeg1OutputSinkTest, AFailedDeliveryDoesNotStopTheWriter) {
    m_Sink->Pin()->SetMode(SinkMode::Fail, E_FAIL);
    const SourceScript audio = {Timed(Pattern(61440, 1), 0), Timed(Pattern(61440, 2), 1000),
                                Timed(Pattern(61440, 3), 2000)};
    CPushSourceFilter* pSource = AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio)}));
    EXPECT_EQ(3u, m_Sink->Pin()->Samples().size());
    EXPECT_EQ(static_cast<LONGLONG>(stream.size()), m_Mux->BytesDelivered());
    // Upstream never learns of the refusals.
    EXPECT_EQ(S_OK, pSource->Pin()->LastDeliverResult());
}

TEST_F(Mpeg1OutputSinkTest, StopBeforeTheEndFinishesTheStreamInTheHeldSample) {
    const SourceScript audio = {Timed(Pattern(1000, 1), 0), Timed(Pattern(2000, 2), 1000),
                                SourceStep::GateStep(), Timed(Pattern(10, 3), 2000)};
    CPushSourceFilter* pSource = AddSource(MEDIATYPE_Audio, audio);
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(pSource->Pin()->WaitAtGate(kWaitMs));

    // Stopped on its own, so that the sink still takes the last sample.
    EXPECT_EQ(S_OK, m_Mux->Stop());
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, m_Mux->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    Bytes stream;
    ASSERT_TRUE(JoinOutputSamples(m_Sink->Pin()->Samples(), &stream));
    const SourceScript sent(audio.begin(), audio.begin() + 2);
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), sent)}));
    // The end of the stream came from the stop, not from upstream.
    EXPECT_EQ(0, m_Sink->Pin()->EndOfStreams());
}

TEST_F(Mpeg1OutputSinkTest, StopWhereTheEndCodeDoesNotFitAbandonsTheStreamAndStops) {
    // Two bytes of room are left in the held sample.
    const size_t cbSecond = kOutputSample - 2 - kFirstPackOverhead - 61440 - kPackOverhead;
    const SourceScript audio = {Timed(Pattern(61440, 1), 0), Timed(Pattern(cbSecond, 2), 1000),
                                SourceStep::GateStep()};
    CPushSourceFilter* pSource = AddSource(MEDIATYPE_Audio, audio);
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(pSource->Pin()->WaitAtGate(kWaitMs));

    EXPECT_EQ(S_OK, m_Mux->Stop());
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, m_Mux->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    // The sample went out with the two end-code bytes that fitted; no new one could be had.
    const std::vector<ReceivedSample> samples = m_Sink->Pin()->Samples();
    ASSERT_EQ(1u, samples.size());
    ASSERT_EQ(size_t{kOutputSample}, samples[0].bytes.size());
    EXPECT_EQ((Bytes{0x00, 0x00}), Bytes(samples[0].bytes.end() - 2, samples[0].bytes.end()));

    // The next run is a complete stream of its own, from position 0.
    ASSERT_EQ(S_OK, m_Control->Stop());
    pSource->Pin()->SetScript({Timed(Pattern(500, 4), 0)});
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
    std::vector<ReceivedSample> secondRun = m_Sink->Pin()->Samples();
    secondRun.erase(secondRun.begin());
    Bytes stream;
    ASSERT_TRUE(JoinOutputSamples(secondRun, &stream));
    EXPECT_TRUE(StreamKeepsRules(
        stream, {ExpectFromScript(0xC0, BufferSize(0), {Timed(Pattern(500, 4), 0)})}));
}

}  // namespace
}  // namespace mpeg1_test
