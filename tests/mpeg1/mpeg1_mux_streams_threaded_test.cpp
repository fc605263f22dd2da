// Whole runs of CMpeg1Mux in a graph: what the produced system stream holds for given inputs.
#include "MPEGMux/common/sample_queue.h"
#include "platform/dshow/audio_formats.h"
#include "tests/mpeg1/mpeg1_graph_support.h"

namespace mpeg1_test {
namespace {

// REFERENCE_TIME counts units of 100 ns; at 90 kHz a second becomes 90000 ticks, and 100'000 units
// become 900.
constexpr REFERENCE_TIME kSecond = 10'000'000;

SourceStep Timed(Bytes bytes, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, bool bSync = true) {
    return SourceStep::Sample(std::move(bytes), rtStart, rtStop, bSync);
}

// Frames of one stream every 40 ms from rtFirst, every nSyncEvery-th a sync point.
SourceScript Frames(int nFrames, size_t cbFrame, int nSeed, REFERENCE_TIME rtFirst = 0,
                    int nSyncEvery = 1) {
    // Each frame is one byte longer than the one before and has its own seed, so a lost or swapped
    // frame changes the output. Frames(8, 3000, 3, 0, 3) gives 3000 to 3007 bytes with sync points
    // at frames 0, 3 and 6.
    SourceScript script;
    const REFERENCE_TIME rtFrame = kSecond / 25;
    for (int i = 0; i < nFrames; ++i) {
        script.push_back(Timed(Pattern(cbFrame + i, nSeed + i), rtFirst + i * rtFrame,
                               rtFirst + (i + 1) * rtFrame, i % nSyncEvery == 0));
    }
    return script;
}

using Mpeg1MuxStreamsTest = Mpeg1GraphTest;

// Sources take input pins in the order they are added, so that order fixes the index passed to
// BufferSize. Audio and video IDs count separately, from 0xC0 and from 0xE0.
TEST_F(Mpeg1MuxStreamsTest, TwoAudioAndOneVideoInputsAreNumberedInListOrder) {
    const SourceScript audio1 = Frames(6, 400, 1);
    const SourceScript audio2 = Frames(5, 300, 2, 10'000);
    const SourceScript video = Frames(8, 3000, 3, 0, 3);
    AddSource(MEDIATYPE_Audio, audio1);
    AddSource(MEDIATYPE_Audio, audio2);
    AddSource(MEDIATYPE_Video, video);
    const Bytes stream = RunToEnd();

    SYSTEM_STREAM_REPORT report;
    EXPECT_TRUE(StreamKeepsRules(stream,
                                 {ExpectFromScript(0xC0, BufferSize(0), audio1),
                                  ExpectFromScript(0xC1, BufferSize(1), audio2),
                                  ExpectFromScript(0xE0, BufferSize(2), video)},
                                 &report));
    ASSERT_TRUE(report.packs.size() > 0 && report.packs[0].systemHeader);
    EXPECT_EQ(2, report.packs[0].systemHeader->nAudioBound);
    EXPECT_EQ(1, report.packs[0].systemHeader->nVideoBound);
}

// The two refusals have different causes: the first format's sampling rate is too low, the last
// has a PCM tag that contradicts its MP3 subtype. A rate of 16000 Hz itself is accepted.
TEST_F(Mpeg1MuxStreamsTest, AudioBelowSixteenKilohertzDoesNotConnect) {
    const struct {
        WORD wFormatTag;
        DWORD nSamplesPerSec;
        const GUID* pSubtype;
        bool bConnects;
    } cases[] = {
        {WAVE_FORMAT_MPEG, 8000, &MEDIASUBTYPE_MPEG1AudioPayload, false},
        {WAVE_FORMAT_MPEG, 16000, &MEDIASUBTYPE_MPEG1AudioPayload, true},
        {WAVE_FORMAT_MPEGLAYER3, 44100, &MEDIASUBTYPE_MP3, true},
        {WAVE_FORMAT_PCM, 44100, &MEDIASUBTYPE_MP3, false},
    };
    int nConnected = 0;
    for (const auto& c : cases) {
        CMediaType mt(&MEDIATYPE_Audio);
        mt.SetSubtype(c.pSubtype);
        mt.SetFormatType(&FORMAT_WaveFormatEx);
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = c.wFormatTag;
        wfx.nChannels = 2;
        wfx.nSamplesPerSec = c.nSamplesPerSec;
        ASSERT_TRUE(mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx)));
        TComPtr<CPushSourceFilter> source;
        ASSERT_EQ(S_OK, CPushSourceFilter::Create(mt, source.Out()));
        ASSERT_EQ(S_OK, m_Graph->AddFilter(source.Get(), nullptr));
        const HRESULT hr =
            m_Graph->ConnectDirect(source->Pin(), m_Mux->GetInputPin(nConnected), nullptr);
        EXPECT_EQ(c.bConnects, SUCCEEDED(hr)) << c.nSamplesPerSec << " Hz, tag " << c.wFormatTag;
        if (SUCCEEDED(hr)) ++nConnected;
        m_Sources.push_back(source);
    }
    // Each connection added the next input pin; the refused ones added none.
    EXPECT_EQ(nConnected + 2, m_Mux->GetPinCount());
}

TEST_F(Mpeg1MuxStreamsTest, SamplesAboveThePacketLimitAreCutAndOnlyTheFirstPieceIsTimed) {
    // 61440 bytes is the most one packet carries: the first sample just fits, the second is one
    // byte over and is cut into 61440 + 1, and the third follows whole, which gives four packets.
    const SourceScript audio = {Timed(Pattern(61440, 1), 0, 100'000),
                                Timed(Pattern(61441, 2), 200'000, 300'000),
                                Timed(Pattern(10, 3), 300'000, 400'000)};
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();

    SYSTEM_STREAM_REPORT report;
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio)}, &report));
    ASSERT_EQ(4u, report.packets.size());
    EXPECT_EQ(61452, report.packets[0].cbPacketLength);
    EXPECT_EQ(61452, report.packets[1].cbPacketLength);
    // The 1-byte remainder: no time stamps, the SCR of the pack before.
    EXPECT_EQ(4, report.packets[2].cbPacketLength);
    EXPECT_EQ(1u, report.packets[2].cbPayload);
    EXPECT_FALSE(report.packets[2].llPts);
    // 200'000 units are 1800 ticks. The remainder has no time of its own, so its pack repeats that
    // SCR.
    EXPECT_EQ(report.packs[1].llScr, report.packs[2].llScr);
    EXPECT_EQ(ULONGLONG{Clock90k(200'000)}, report.packs[2].llScr);
}

TEST_F(Mpeg1MuxStreamsTest, EmptySamplesWriteNoPacket) {
    const SourceScript audio = {Timed(Pattern(100, 1), 0, 1000), Timed({}, 1000, 2000),
                                SourceStep::UntimedSample({}), Timed(Pattern(50, 2), 2000, 3000)};
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();

    SYSTEM_STREAM_REPORT report;
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio)}, &report));
    EXPECT_EQ(2u, report.packets.size());
}

TEST_F(Mpeg1MuxStreamsTest, UntimedSamplesTakeTheStreamsCurrentTime) {
    // The flag decides the outcome: an untimed sample that is a sync point gets a stamp, while the
    // last one, left without the flag, gets none.
    SourceStep untimedSync = SourceStep::UntimedSample(Pattern(80, 2));
    untimedSync.bSyncPoint = true;
    const SourceScript audio = {Timed(Pattern(100, 1), 1'000'000, 1'400'000), untimedSync,
                                SourceStep::UntimedSample(Pattern(90, 3))};
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();

    // Filled in here step by step because the second stamp, 12600 ticks, comes from the first
    // sample's stop time and not from any start time in the script.
    EXPECTED_STREAM expected{0xC0, BufferSize(0), Bytes{}, PacketTimes{}};
    for (const SourceStep& step : audio) {
        expected.payload->insert(expected.payload->end(), step.bytes.begin(), step.bytes.end());
    }
    // The untimed sync sample is stamped with the end of the data before it.
    expected.packetTimes = PacketTimes{Clock90k(1'000'000), Clock90k(1'400'000), std::nullopt};
    EXPECT_TRUE(StreamKeepsRules(stream, {expected}));
}

TEST_F(Mpeg1MuxStreamsTest, LineTwentyOneDataIsAcceptedButHoldsTheOthersBackUntilItEnds) {
    const SourceScript audio = Frames(5, 200, 1);
    const SourceScript video = Frames(4, 1000, 2);
    // The gate holds this source before its first sample, so its queue stays empty while the other
    // two deliver everything.
    const SourceScript line21 = {SourceStep::GateStep(), Timed(Pattern(2, 9), 0, 1000),
                                 Timed(Pattern(2, 8), kSecond, kSecond + 1000)};
    AddSource(MEDIATYPE_Audio, audio);
    CPushSourceFilter* pLine21 = AddSource(MEDIATYPE_AUXLine21Data, line21);
    AddSource(MEDIATYPE_Video, video);
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());

    // All three waits must pass before the queues are read; otherwise blocks could still be
    // arriving and the counts would depend on thread timing.
    ASSERT_TRUE(pLine21->Pin()->WaitAtGate(kWaitMs));
    ASSERT_TRUE(m_Sources[0]->Pin()->WaitUntilFinished(kWaitMs));
    ASSERT_TRUE(m_Sources[2]->Pin()->WaitUntilFinished(kWaitMs));
    // The empty queue of the line-21 stream keeps every block of the others queued.
    EXPECT_EQ(5, m_Mux->GetQueue(0)->GetNodeCount());
    EXPECT_EQ(4, m_Mux->GetQueue(2)->GetNodeCount());
    // -1 means the stream has no ID in the output: it takes part in the ordering of blocks but
    // gets no packets.
    EXPECT_EQ(-1, m_Mux->GetQueue(1)->GetStreamId());
    EXPECT_TRUE(m_Sink->Pin()->Samples().empty());

    pLine21->Pin()->OpenGate();
    ASSERT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
    Bytes stream;
    ASSERT_TRUE(JoinOutputSamples(m_Sink->Pin()->Samples(), &stream));
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio),
                                          ExpectFromScript(0xE0, BufferSize(2), video)}));
}

TEST_F(Mpeg1MuxStreamsTest, AFlushThatRestartsAtEarlierTimesKeepsTheScrAndThePositions) {
    // The starts are 0, 2, 1 and 4 s. The SCR goes 0, 180000, 180000, 360000, while the third
    // packet keeps its own PTS of 90000.
    const SourceScript audio = {
        Timed(Pattern(100, 1), 0, kSecond), Timed(Pattern(100, 2), 2 * kSecond, 3 * kSecond),
        SourceStep::FlushStep(), Timed(Pattern(100, 3), kSecond, 2 * kSecond),
        Timed(Pattern(100, 4), 4 * kSecond, 5 * kSecond)};
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();

    // A single stream is written as it arrives, so the flush finds nothing left to discard.
    SYSTEM_STREAM_REPORT report;
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio)}, &report));
    ASSERT_EQ(4u, report.packets.size());
    EXPECT_EQ(ULONGLONG{Clock90k(2 * kSecond)}, report.packs[2].llScr);
    EXPECT_EQ(ULONGLONG{Clock90k(kSecond)}, report.packets[2].llPts);
    EXPECT_EQ(ULONGLONG{Clock90k(4 * kSecond)}, report.packs[3].llScr);
}

TEST_F(Mpeg1MuxStreamsTest, ABlockEarlierThanTheLastScrKeepsTheScrAndItsOwnTimeStamps) {
    // The same step back without a flush: the third block starts at 1800 ticks after an SCR of
    // 4500, so its pack repeats 4500 and only its PTS shows 1800. The fourth, at 5400, moves the
    // clock on.
    const SourceScript audio = {
        Timed(Pattern(100, 1), 0, 100'000), Timed(Pattern(100, 2), 500'000, 600'000),
        Timed(Pattern(100, 3), 200'000, 300'000), Timed(Pattern(100, 4), 600'000, 700'000)};
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();

    SYSTEM_STREAM_REPORT report;
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio)}, &report));
    ASSERT_EQ(4u, report.packets.size());
    EXPECT_EQ(ULONGLONG{Clock90k(500'000)}, report.packs[2].llScr);
    EXPECT_EQ(ULONGLONG{Clock90k(200'000)}, report.packets[2].llPts);
}

TEST_F(Mpeg1MuxStreamsTest, NegativeTimesLeaveTheScrAtZero) {
    // In ticks the starts are -18000, -9000 and 900. The SCR does not go below 0, so the first two
    // packs share that value until a positive time arrives.
    const SourceScript audio = {Timed(Pattern(100, 1), -2'000'000, -1'000'000),
                                Timed(Pattern(100, 2), -1'000'000, 0),
                                Timed(Pattern(100, 3), 100'000, 200'000)};
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes stream = RunToEnd();

    SYSTEM_STREAM_REPORT report;
    EXPECT_TRUE(StreamKeepsRules(stream, {ExpectFromScript(0xC0, BufferSize(0), audio)}, &report));
    ASSERT_EQ(3u, report.packs.size());
    EXPECT_EQ(0u, report.packs[0].llScr);
    EXPECT_EQ(0u, report.packs[1].llScr);
    EXPECT_EQ(ULONGLONG{Clock90k(100'000)}, report.packs[2].llScr);
}

// With empty scripts the sources go straight to end of stream. Not even an end code is written
// then, yet the sink must still be told that the stream has ended.
TEST_F(Mpeg1MuxStreamsTest, EndOfStreamBeforeAnySampleWritesNothingButEndsTheStream) {
    AddSource(MEDIATYPE_Audio, {});
    AddSource(MEDIATYPE_Video, {});
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
    EXPECT_TRUE(m_Sink->Pin()->Samples().empty());
    EXPECT_EQ(0, m_Mux->BytesDelivered());
}

TEST_F(Mpeg1MuxStreamsTest, EveryRunIsAStreamOfItsOwn) {
    const SourceScript audio = Frames(3, 500, 1);
    AddSource(MEDIATYPE_Audio, audio);
    const Bytes first = RunToEnd();
    ASSERT_EQ(S_OK, m_Control->Stop());
    // Counted after Stop, so that no late sample of the first run can slip into the part taken as
    // the second.
    const size_t nFirstSamples = m_Sink->Pin()->Samples().size();

    // The output is still connected, so the graph is run directly; RunToEnd would try to connect
    // it again.
    ASSERT_EQ(S_OK, m_Control->Run());
    // The sink counts ends of stream and keeps samples across runs, hence the 2 here and the
    // removal of the first run's samples before the join.
    ASSERT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(2, kWaitMs));
    std::vector<ReceivedSample> samples = m_Sink->Pin()->Samples();
    samples.erase(samples.begin(), samples.begin() + static_cast<long>(nFirstSamples));
    Bytes second;
    EXPECT_TRUE(JoinOutputSamples(samples, &second));
    // Equal bytes show that the clock, the system header and the payload all began afresh, with
    // nothing carried over from the first run.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(StreamKeepsRules(second, {ExpectFromScript(0xC0, BufferSize(0), audio)}));
}

}  // namespace
}  // namespace mpeg1_test
