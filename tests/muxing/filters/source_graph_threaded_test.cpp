// Each source in a graph with the recording sink: what arrives must be what the parser cuts,
// with its times, flags, media type and buffers, and streaming must end cleanly.
#include <cstring>
#include <string>

#include "muxing/filters/source_media_types.h"
#include "platform/dshow/audio_formats.h"
#include "platform/dshow/video_formats.h"
#include "tests/muxing/filters/filter_test_support.h"

namespace tarn::tarnmux::test {
namespace {

// What one run left behind, held by value so that a test can examine it after Play has let the
// sink go. The allocator figures and the counts stay zero when nothing fills them.
struct SourceRun {
    std::vector<ReceivedSample> samples;
    CMediaType mediaType;
    ALLOCATOR_PROPERTIES allocator{};
    LONG nEndOfStreams = 0;
    size_t nSegments = 0;
    LONG code = 0;
    // First parameter of the event in code; for EC_ERRORABORT it carries the HRESULT that ended
    // the run.
    LONG_PTR param1 = 0;
};

class SourceGraphTest : public FilterGraphTest {
protected:
    // Streams the source into a recording sink until the run ends.
    SourceRun Play(CElementarySourceFilter* pSource, const GUID& majorType) {
        SourceRun run;
        TComPtr<CRecordingSinkFilter> sink;
        EXPECT_EQ(S_OK, CRecordingSinkFilter::Create(majorType, GUID_NULL, sink.Out()));
        EXPECT_EQ(S_OK, m_Graph->AddFilter(pSource, L"Source"));
        EXPECT_EQ(S_OK, m_Graph->AddFilter(sink.Get(), L"Sink"));
        EXPECT_EQ(S_OK, Connect(pSource, sink.Get()));
        EXPECT_EQ(S_OK, m_Control->Run());
        run.code = WaitForCompletion(&run.param1);
        // Stopping comes before the recordings are read, so that no streaming thread is still
        // adding to them.
        EXPECT_EQ(S_OK, m_Control->Stop());
        run.samples = sink->Pin()->Samples();
        run.nEndOfStreams = sink->Pin()->EndOfStreams();
        run.nSegments = sink->Pin()->Segments().size();
        AM_MEDIA_TYPE mt{};
        // The format block that ConnectionMediaType allocates belongs to the caller. The
        // assignment makes a copy with a block of its own, which is why mt can be freed at once
        // while run.mediaType.pbFormat stays readable.
        if (SUCCEEDED(sink->Pin()->ConnectionMediaType(&mt))) {
            run.mediaType = mt;
            FreeMediaType(mt);
        }
        // Attach takes over a reference instead of adding one, so leaving the function releases
        // it. Without an allocator the properties remain zero, and the buffer checks in the tests
        // then fail.
        TComPtr<IMemAllocator> allocator = TComPtr<IMemAllocator>::Attach(sink->Pin()->Allocator());
        if (allocator) {
            allocator->GetProperties(&run.allocator);
        }
        return run;
    }
};

// What the parser alone makes of the stream, pieces of one sample joined.
template <class Parser>
std::vector<ParsedSample> ParseAll(const Bytes& stream, size_t cbBuffer) {
    // Declared before the parser, which keeps a pointer to it, and therefore destroyed after it.
    CMemoryByteSource bytes(stream.data(), stream.size());
    Parser parser(&bytes);
    EXPECT_EQ(S_OK, parser.Open());
    HRESULT hr = E_FAIL;
    std::vector<ParsedSample> samples = ReadAll(&parser, cbBuffer, &hr);
    // S_FALSE is the regular end of the stream. Starting hr at E_FAIL keeps an untouched value
    // from passing for it.
    EXPECT_EQ(S_FALSE, hr);
    return samples;
}

// Expected entries are whole samples with their pieces joined, while received ones are single
// deliveries. The two lists can only pair up where each picture or frame fits in one buffer; the
// test with an oversized picture therefore checks its pieces by hand.
void ExpectSamplesMatch(const std::vector<ParsedSample>& expected,
                        const std::vector<ReceivedSample>& received) {
    ASSERT_EQ(expected.size(), received.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].bytes, received[i].bytes);
        // S_OK means both times were set; a sample with a start time alone would give a different
        // success code.
        EXPECT_EQ(S_OK, received[i].hrTime);
        EXPECT_EQ(expected[i].first.rtStart, received[i].rtStart);
        EXPECT_EQ(expected[i].first.rtStop, received[i].rtStop);
        EXPECT_EQ(expected[i].first.bSyncPoint, received[i].bSyncPoint);
        EXPECT_FALSE(received[i].bDiscontinuity);
        EXPECT_FALSE(received[i].bPreroll);
    }
}

TEST_F(SourceGraphTest, VideoSampleArrivesPictureByPictureWithItsTypeAndBuffers) {
    const Bytes stream = ReadFileBytes(SamplePath("testsrc-352x288-25fps.m1v"));
    ASSERT_FALSE(stream.empty());
    // The parser is given the same buffer size that the connection is expected to settle on,
    // checked further down, so both sides cut the stream alike.
    const std::vector<ParsedSample> expected = ParseAll<CMpeg1VideoParser>(stream, 40960);
    ASSERT_EQ(100u, expected.size());

    TComPtr<CElementarySourceFilter> source;
    ASSERT_EQ(S_OK, MakeVideoSource(stream, nullptr, source.Out()));
    const SourceRun run = Play(source.Get(), MEDIATYPE_Video);

    EXPECT_EQ(EC_COMPLETE, run.code);
    EXPECT_EQ(1, run.nEndOfStreams);
    EXPECT_EQ(0u, run.nSegments);
    ExpectSamplesMatch(expected, run.samples);
    // Every byte of the stream arrives, the sequence end code with the last picture.
    Bytes joined;
    for (const ReceivedSample& s : run.samples) Append(&joined, s.bytes);
    EXPECT_EQ(stream, joined);
    // The first GOP is I B B P ..., in display order 0 3 1 2 at 25 fps.
    EXPECT_EQ(0, run.samples[0].rtStart);
    // Times are in units of 100 ns: 10,000,000 / 25 = 400,000 a picture.
    EXPECT_EQ(400000, run.samples[0].rtStop);
    EXPECT_TRUE(run.samples[0].bSyncPoint);
    // Samples travel in decoding order but carry display times, so start times may go backwards:
    // the P picture sent second is shown fourth, at 1,200,000, ahead of the B pictures sent after
    // it.
    EXPECT_EQ(3 * 400000, run.samples[1].rtStart);
    EXPECT_FALSE(run.samples[1].bSyncPoint);

    EXPECT_EQ(40960, run.allocator.cbBuffer);
    EXPECT_EQ(2, run.allocator.cBuffers);

    EXPECT_EQ(MEDIATYPE_Video, run.mediaType.majortype);
    EXPECT_EQ(MEDIASUBTYPE_MPEG1Payload, run.mediaType.subtype);
    EXPECT_EQ(FORMAT_MPEGVideo, run.mediaType.formattype);
    // 12 bytes is a sequence header without quantizer matrices, the shortest there is. The size
    // has to be checked before the block is read as MPEG1VIDEOINFO.
    ASSERT_GE(run.mediaType.cbFormat, Mpeg1VideoInfoSize(12));
    const auto* pInfo = reinterpret_cast<const MPEG1VIDEOINFO*>(run.mediaType.pbFormat);
    // The block must end exactly where its sequence header does, and that header must be the
    // stream's own opening bytes, unchanged.
    ASSERT_EQ(run.mediaType.cbFormat, Mpeg1VideoInfoSize(pInfo->cbSequenceHeader));
    EXPECT_EQ(0, std::memcmp(Mpeg1SequenceInfo(pInfo), stream.data(), pInfo->cbSequenceHeader));
    EXPECT_EQ(352, pInfo->hdr.bmiHeader.biWidth);
    EXPECT_EQ(288, pInfo->hdr.bmiHeader.biHeight);
    EXPECT_EQ(400000, pInfo->hdr.AvgTimePerFrame);
}

struct AudioCase {
    const char* pszFile;
    size_t nFrames;
    GUID subtype;
    WORD wFormatTag;
    DWORD nSamplesPerSec;
    // Start of the second frame, which is one frame's duration: 1152 samples at 48 kHz last 24 ms,
    // or 240000 units.
    REFERENCE_TIME rtSecondFrame;
};

class AudioSourceGraphTest : public SourceGraphTest,
                             public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AudioSourceGraphTest, SamplesArriveFrameByFrameEachASyncPoint) {
    const AudioCase& c = GetParam();
    const Bytes stream = ReadFileBytes(SamplePath(c.pszFile));
    ASSERT_FALSE(stream.empty());
    const std::vector<ParsedSample> expected = ParseAll<CMpegAudioParser>(stream, 4096);
    EXPECT_EQ(c.nFrames, expected.size());

    TComPtr<CElementarySourceFilter> source;
    ASSERT_EQ(S_OK, MakeAudioSource(stream, nullptr, source.Out()));
    const SourceRun run = Play(source.Get(), MEDIATYPE_Audio);

    EXPECT_EQ(EC_COMPLETE, run.code);
    EXPECT_EQ(1, run.nEndOfStreams);
    EXPECT_EQ(0u, run.nSegments);
    ExpectSamplesMatch(expected, run.samples);
    for (const ReceivedSample& s : run.samples) EXPECT_TRUE(s.bSyncPoint);
    ASSERT_GE(run.samples.size(), 2u);
    EXPECT_EQ(c.rtSecondFrame, run.samples[1].rtStart);
    // Frames must abut: a duration that is rounded down, as at 44.1 kHz, may not open a gap
    // between one stop time and the next start.
    EXPECT_EQ(run.samples[1].rtStart, run.samples[0].rtStop);

    EXPECT_EQ(4096, run.allocator.cbBuffer);
    EXPECT_EQ(4, run.allocator.cBuffers);
    EXPECT_EQ(MEDIATYPE_Audio, run.mediaType.majortype);
    EXPECT_EQ(c.subtype, run.mediaType.subtype);
    EXPECT_EQ(FORMAT_WaveFormatEx, run.mediaType.formattype);
    ASSERT_GE(run.mediaType.cbFormat, sizeof(WAVEFORMATEX));
    const auto* pWfx = reinterpret_cast<const WAVEFORMATEX*>(run.mediaType.pbFormat);
    EXPECT_EQ(c.wFormatTag, pWfx->wFormatTag);
    EXPECT_EQ(c.nSamplesPerSec, pWfx->nSamplesPerSec);
    EXPECT_EQ(2, pWfx->nChannels);
    // Both MPEG audio formats extend WAVEFORMATEX, and cbSize must count exactly the bytes that
    // follow the basic structure.
    EXPECT_EQ(run.mediaType.cbFormat, sizeof(WAVEFORMATEX) + pWfx->cbSize);
}

INSTANTIATE_TEST_SUITE_P(
    BundledSamples, AudioSourceGraphTest,
    ::testing::Values(AudioCase{"sine-48k-stereo-192k.mp2", 167, MEDIASUBTYPE_MPEG1AudioPayload,
                                WAVE_FORMAT_MPEG, 48000, 240000},
                      // 1152 samples at 44.1 kHz: 261224.48... units, rounded down.
                      AudioCase{"sine-44k1-stereo-128k.mp3", 155, MEDIASUBTYPE_MP3,
                                WAVE_FORMAT_MPEGLAYER3, 44100, 261224}),
    // Named by layer: the default name prints the case's bytes, a pointer among them.
    [](const ::testing::TestParamInfo<AudioCase>& param) {
        // Test names may hold only letters, digits and underscores and must differ within the
        // suite; the format tag is enough to tell these two cases apart.
        return param.param.wFormatTag == WAVE_FORMAT_MPEGLAYER3 ? std::string("LayerIII")
                                                                : std::string("LayerII");
    });

TEST_F(SourceGraphTest, PictureLargerThanABufferComesInPiecesOnlyTheFirstTimed) {
    SequenceFields fields;
    fields.uVbvBufferSize = 1;  // buffers of 2048 bytes
    Bytes stream = SequenceHeader(fields);
    Append(&stream, GopHeader(true));
    // With the headers in front, this picture takes more than two buffers (4096 bytes) and less
    // than three (6144), so it fills samples 0 to 2. The small second picture, together with the
    // end code, is sample 3.
    Append(&stream, Picture(0, 1, 5000));
    Append(&stream, Picture(1, 2, 100));
    Append(&stream, StartCode(0xB7));

    TComPtr<CElementarySourceFilter> source;
    ASSERT_EQ(S_OK, MakeVideoSource(stream, nullptr, source.Out()));
    const SourceRun run = Play(source.Get(), MEDIATYPE_Video);

    EXPECT_EQ(EC_COMPLETE, run.code);
    EXPECT_EQ(2048, run.allocator.cbBuffer);
    ASSERT_EQ(4u, run.samples.size());
    EXPECT_EQ(S_OK, run.samples[0].hrTime);
    EXPECT_TRUE(run.samples[0].bSyncPoint);
    EXPECT_EQ(2048u, run.samples[0].bytes.size());
    for (size_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, run.samples[i].hrTime);
        EXPECT_FALSE(run.samples[i].bSyncPoint);
    }
    EXPECT_EQ(S_OK, run.samples[3].hrTime);
    // The second picture has temporal reference 1, hence one picture period; the untimed pieces
    // before it do not advance the clock.
    EXPECT_EQ(400000, run.samples[3].rtStart);
    Bytes joined;
    for (const ReceivedSample& s : run.samples) Append(&joined, s.bytes);
    EXPECT_EQ(stream, joined);
}

// Gives the first cbGood bytes of a stream, then fails every read.
class CFailingBytes final : public IByteSource {
public:
    // cbGood must not exceed the size of the stream, because Read limits its copies by cbGood
    // alone.
    CFailingBytes(Bytes bytes, size_t cbGood, HRESULT hrFailure)
        : m_Bytes(std::move(bytes)), m_cbGood(cbGood), m_hrFailure(hrFailure) {}
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override {
        *pcbRead = 0;
        // The failure comes back as an error code, since S_OK with no bytes would read as the end
        // of the stream. With cbGood 65536, reads of 40000 bytes get 40000, then 25536, then
        // hrFailure.
        if (m_cbDone >= m_cbGood) return m_hrFailure;
        const size_t n = std::min(cb, m_cbGood - m_cbDone);
        std::memcpy(pBuffer, m_Bytes.data() + m_cbDone, n);
        m_cbDone += n;
        *pcbRead = n;
        return S_OK;
    }

private:
    Bytes m_Bytes;
    size_t m_cbGood;
    HRESULT m_hrFailure;
    size_t m_cbDone = 0;
};

TEST_F(SourceGraphTest, ReadFailureMidStreamAbortsTheRunWithItsCode) {
    const HRESULT hrFailure = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    const Bytes stream = ReadFileBytes(SamplePath("testsrc-352x288-25fps.m1v"));
    std::unique_ptr<IByteSource> pBytes(new CFailingBytes(stream, 65536, hrFailure));
    // The parser gets a plain pointer to the bytes before both are handed to the filter. Moving
    // the unique_ptr leaves the object where it is, so that pointer stays good.
    std::unique_ptr<CMpeg1VideoParser> pParser(new CMpeg1VideoParser(pBytes.get(), 32768));
    TComPtr<CElementarySourceFilter> source;
    ASSERT_EQ(S_OK, CElementarySourceFilter::CreateVideo(std::move(pParser), std::move(pBytes),
                                                         nullptr, source.Out()));
    const SourceRun run = Play(source.Get(), MEDIATYPE_Video);

    EXPECT_EQ(EC_ERRORABORT, run.code);
    EXPECT_EQ(hrFailure, static_cast<HRESULT>(run.param1));
    EXPECT_EQ(hrFailure, source->StreamResult());
    EXPECT_FALSE(source->EndOfStreamDelivered());
    // An aborted run must not also send an end of stream, which would make the sink take the
    // shortened stream for a complete one.
    EXPECT_EQ(0, run.nEndOfStreams);
    EXPECT_FALSE(run.samples.empty());
    // Nothing past the bytes that were read arrives.
    size_t cbReceived = 0;
    for (const ReceivedSample& s : run.samples) cbReceived += s.bytes.size();
    // An upper bound, not an equality: a picture cut off by the failure need not be delivered.
    EXPECT_LE(cbReceived, 65536u);
    EXPECT_LE(source->BytesRead(), 65536);
    EXPECT_GT(source->MediaTimeReached(), 0);
}

TEST_F(SourceGraphTest, StopJoinsAThreadWaitingForABuffer) {
    TComPtr<CElementarySourceFilter> source;
    ASSERT_EQ(S_OK, MakeAudioSource(ReadFileBytes(SamplePath("sine-48k-stereo-192k.mp2")), nullptr,
                                    source.Out()));
    TComPtr<CRecordingSinkFilter> sink;
    ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(MEDIATYPE_Audio, GUID_NULL, sink.Out()));
    // The sink keeps every sample: after four the allocator has none left to give.
    sink->Pin()->SetMode(SinkMode::Hold);
    ASSERT_EQ(S_OK, m_Graph->AddFilter(source.Get(), L"Source"));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(sink.Get(), L"Sink"));
    ASSERT_EQ(S_OK, Connect(source.Get(), sink.Get()));
    // The second round shows that the source can run again after being stopped while blocked. Four
    // more samples can only arrive if the buffers held in the first round have gone back to the
    // allocator.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(S_OK, m_Control->Run());
        ASSERT_TRUE(sink->Pin()->WaitForSamples(4 * (run + 1), kWaitMs));
        // Stop has to wake the thread that waits in GetBuffer before joining it; otherwise this
        // call would never return.
        EXPECT_EQ(S_OK, m_Control->Stop());
        FILTER_STATE state = State_Running;
        // A timeout of 0 allows no waiting: the filter must already be stopped when the graph's
        // Stop returns.
        EXPECT_EQ(S_OK, source->GetState(0, &state));
        EXPECT_EQ(State_Stopped, state);
        // Stopped while blocked, never ended nor failed.
        EXPECT_FALSE(source->EndOfStreamDelivered());
        // Being turned away by the allocator during a stop is not recorded as a failure of the
        // stream.
        EXPECT_EQ(S_OK, source->StreamResult());
        // The sink's list grows across runs: 4 samples after the first, 8 after the second, and no
        // fifth within a run.
        EXPECT_EQ(4u * (run + 1), sink->Pin()->Samples().size());
    }
}

}  // namespace
}  // namespace tarn::tarnmux::test
