// tarnmpeg1mux alone in GstHarness: its request pads, refused caps, EOS with and without data,
// a stream the library refuses, a pad released while it muxes. Frames come from tarnmux's own
// parsers with their times; the output is read back as a system stream.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/gst/gst_test_support.h"
#include "tests/libtarnmux/sample_frames.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"
// After the platform's types (through e2e_support.h): glib defines TRUE and FALSE as macros.
// clang-format off
#include <gst/base/gstaggregator.h>
#include <gst/check/gstharness.h>
// clang-format on

namespace {

using tarn::libtarnmux::test::PushStream;
using tarn::libtarnmux::test::ReadSampleStream;

constexpr const char* kVideoCaps =
    "video/mpeg, mpegversion=(int)1, systemstream=(boolean)false, parsed=(boolean)true";
constexpr const char* kLayer2Caps =
    "audio/mpeg, mpegversion=(int)1, layer=(int)2, parsed=(boolean)true";
// How long WaitForMessage waits for one message before it gives up.
constexpr GstClockTime kMessageWait = 5 * GST_SECOND;

// One muxer element shared by several harnesses: m_pOut collects what leaves its src pad, and each
// harness from AddInput pushes into a request pad of the same element. A test adds its inputs,
// feeds them, then pulls the output or waits for a message on the bus.
class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        tarn::gst::test::InitGstreamer();
        m_pOut = gst_harness_new_with_padnames("tarnmpeg1mux", nullptr, "src");
        // The element stands in no pipeline, so the fixture gives it a bus of its own;
        // WaitForMessage reads the element's errors and warnings there.
        m_pBus = gst_bus_new();
        gst_element_set_bus(m_pOut->element, m_pBus);
        gst_harness_play(m_pOut);
    }
    void TearDown() override {
        // The inputs go first, while m_pOut still holds the element they share. The list is not
        // emptied here, which matters to a test that calls TearDown itself.
        for (GstHarness* pIn : m_Inputs) gst_harness_teardown(pIn);
        gst_harness_teardown(m_pOut);
        gst_object_unref(m_pBus);
    }

    // A harness pushing into a new request pad of the template; null when the pad is refused.
    GstHarness* AddInput(const char* pszTemplate, const char* pszCaps) {
        GstHarness* pIn = gst_harness_new_with_element(m_pOut->element, pszTemplate, nullptr);
        if (pIn == nullptr || pIn->srcpad == nullptr) return nullptr;
        gst_harness_set_src_caps_str(pIn, pszCaps);
        // From here TearDown owns the harness. A test that tears one down earlier must take it off
        // this list.
        m_Inputs.push_back(pIn);
        return pIn;
    }

    static GstFlowReturn PushFrame(GstHarness* pIn,
                                   const tarn::libtarnmux::test::PushFrame& frame) {
        // The bytes are copied, so the frame stays the caller's and can be compared with the
        // output later. gst_harness_push takes over the buffer.
        GstBuffer* pBuffer = gst_buffer_new_memdup(frame.data.data(), frame.data.size());
        // A frame without a time leaves the buffer's PTS unset. No decoding time is set in either
        // case.
        if (frame.llTimeNs != TARN_MUX_NO_TIME) GST_BUFFER_PTS(pBuffer) = frame.llTimeNs;
        if (!frame.bSync) GST_BUFFER_FLAG_SET(pBuffer, GST_BUFFER_FLAG_DELTA_UNIT);
        return gst_harness_push(pIn, pBuffer);
    }

    // Each input's frames (the first nFrames of them, all when negative) pushed on a thread of its
    // own, as upstream elements do: a pad of an aggregator takes a buffer only while it holds
    // none, so one thread feeding every pad would wait for itself.
    static std::thread Feed(GstHarness* pIn, const PushStream& stream, long nFrames = -1,
                            bool bEos = true) {
        // The stream is captured by reference: it has to live until the thread is joined, so a
        // temporary will not do.
        return std::thread([pIn, &stream, nFrames, bEos] {
            // The count is not held to the stream's length; a caller must not ask for more frames
            // than there are.
            const size_t n = nFrames < 0 ? stream.frames.size() : static_cast<size_t>(nFrames);
            for (size_t i = 0; i < n; ++i) {
                // A refused push ends the feed at once, and no EOS follows it.
                if (PushFrame(pIn, stream.frames[i]) != GST_FLOW_OK) return;
            }
            // Without the EOS the pad stays open and empty, and the element goes on waiting for
            // its next frame.
            if (bEos) gst_harness_push_event(pIn, gst_event_new_eos());
        });
    }

    // Everything the element pushed until its EOS, as one stream.
    std::vector<unsigned char> PullUntilEos() {
        std::vector<unsigned char> bytes;
        GstBuffer* pBuffer = nullptr;
        // At EOS the call succeeds with a null buffer, and on a timeout it fails. Both end the
        // loop, so after a timeout the result is just what had arrived; the tests notice by
        // comparing the bytes.
        while (gst_harness_pull_until_eos(m_pOut, &pBuffer) && pBuffer != nullptr) {
            GstMapInfo map{};
            if (gst_buffer_map(pBuffer, &map, GST_MAP_READ)) {
                bytes.insert(bytes.end(), map.data, map.data + map.size);
                gst_buffer_unmap(pBuffer, &map);
            }
            gst_buffer_unref(pBuffer);
        }
        return bytes;
    }

    // Until the pad's queued buffer is taken (5 s at most).
    static void WaitUntilTaken(GstHarness* pIn) {
        // The harness's own pad is linked to the element's sink pad; the peer is the aggregator
        // pad that holds the queued buffer.
        GstAggregatorPad* pPad = GST_AGGREGATOR_PAD(GST_PAD_PEER(pIn->srcpad));
        // A push returns once the buffer is queued, which is before the muxer has used it. The
        // loop makes 500 checks 10 ms apart and returns without a failure when the time is up.
        for (int i = 0; i < 500 && gst_aggregator_pad_has_buffer(pPad); ++i) g_usleep(10000);
    }

    std::string WaitForMessage(GstMessageType type) {
        // Messages of other types that lie in front are dropped by this call. A test that wants
        // both a warning and an error has to ask in the order they are posted.
        GstMessage* pMessage = gst_bus_timed_pop_filtered(m_pBus, kMessageWait, type);
        // The empty string means that no message came. A search in it finds nothing, so the tests'
        // EXPECT_NE against npos fails as it should.
        if (pMessage == nullptr) return "";
        GError* pError = nullptr;
        gchar* pszDebug = nullptr;
        if (type == GST_MESSAGE_ERROR) gst_message_parse_error(pMessage, &pError, &pszDebug);
        if (type == GST_MESSAGE_WARNING) gst_message_parse_warning(pMessage, &pError, &pszDebug);
        std::string text = pError != nullptr ? pError->message : "(no text)";
        g_clear_error(&pError);
        g_free(pszDebug);
        gst_message_unref(pMessage);
        return text;
    }

    // tarnmux's stream of the samples with the timing given.
    std::string Reference(const std::vector<std::string>& samples,
                          const char* pszTiming = "decoder") {
        // The output name is fixed, so a second call in one test overwrites the first stream; read
        // the bytes before calling again.
        std::vector<std::string> args = {"-q", std::string("--timing=") + pszTiming, "-o",
                                         m_Dir.Path() + "/tarnmux.mpg"};
        // The samples go in the order in which the test requested its pads, since the two streams
        // are compared byte for byte.
        for (const std::string& sample : samples)
            args.push_back(tarnmux_e2e::SamplePath(sample.c_str()));
        const tarnmux_e2e::ProcessResult run = tarnmux_e2e::RunTarnmux(args, m_Dir.Path());
        EXPECT_EQ(run.nExitCode, 0) << run.err;
        return m_Dir.Path() + "/tarnmux.mpg";
    }

    GstHarness* m_pOut = nullptr;
    GstBus* m_pBus = nullptr;
    std::vector<GstHarness*> m_Inputs;
    tarn::testing::ScopedTempDir m_Dir;
};

// The element's timing property: block timing.
constexpr int kBlockTiming = 1;

TEST_F(HarnessTest, RequestPadsAreNamedByKindAndStopAtSixteen) {
    GstElement* pMux = m_pOut->element;
    std::vector<GstPad*> pads;
    // The numbers count up separately for video and audio: the first audio pad is audio_0 although
    // video_0 came before it.
    const char* kExpected[] = {"video_0", "audio_0", "video_1", "audio_1"};
    for (const char* pszWanted : kExpected) {
        const char* pszTemplate = pszWanted[0] == 'v' ? "video_%u" : "audio_%u";
        GstPad* pPad = gst_element_request_pad_simple(pMux, pszTemplate);
        ASSERT_NE(pPad, nullptr);
        EXPECT_STREQ(GST_PAD_NAME(pPad), pszWanted);
        pads.push_back(pPad);
    }
    // A full name instead of a template asks for that very number, even though audio_2 to audio_6
    // do not exist.
    GstPad* pNamed = gst_element_request_pad_simple(pMux, "audio_7");
    ASSERT_NE(pNamed, nullptr);
    EXPECT_STREQ(GST_PAD_NAME(pNamed), "audio_7");
    pads.push_back(pNamed);
    // Five pads are held here, so a limit of 16 leaves eleven to add.
    while (pads.size() < TARN_MUX_MAX_STREAMS) {
        pads.push_back(gst_element_request_pad_simple(pMux, "audio_%u"));
        ASSERT_NE(pads.back(), nullptr);
    }
    // The limit covers both kinds together: a video pad is refused although just two of the pads
    // held are video.
    EXPECT_EQ(gst_element_request_pad_simple(pMux, "video_%u"), nullptr);
    EXPECT_NE(WaitForMessage(GST_MESSAGE_WARNING).find("at most 16 can be muxed"),
              std::string::npos);
    for (GstPad* pPad : pads) {
        gst_element_release_request_pad(pMux, pPad);
        // Releasing the pad takes it off the element; the reference that the request returned is
        // still the test's to drop.
        gst_object_unref(pPad);
    }
}

TEST_F(HarnessTest, CapsOutsideItsTemplatesAreRefused) {
    GstHarness* pIn = gst_harness_new_with_element(m_pOut->element, "video_%u", nullptr);
    ASSERT_NE(pIn, nullptr);
    // Added by hand rather than through AddInput, which would set caps on the pad. The harness is
    // listed so that TearDown frees it.
    m_Inputs.push_back(pIn);
    // One row each for another MPEG version, unparsed video, a system stream and another media
    // type.
    struct {
        const char* pszCaps;
    } const kRefused[] = {
        {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)false, parsed=(boolean)true"},
        {"video/mpeg, mpegversion=(int)1, systemstream=(boolean)false, parsed=(boolean)false"},
        {"video/mpeg, mpegversion=(int)1, systemstream=(boolean)true"},
        {"video/x-h264"},
    };
    GstPad* pSink = GST_PAD_PEER(pIn->srcpad);
    for (const auto& refused : kRefused) {
        SCOPED_TRACE(refused.pszCaps);
        GstCaps* pCaps = gst_caps_from_string(refused.pszCaps);
        EXPECT_FALSE(gst_pad_query_accept_caps(pSink, pCaps));
        gst_caps_unref(pCaps);
    }
    GstCaps* pAccepted = gst_caps_from_string(kVideoCaps);
    // The counterpart to the rows above: a pad that refused whatever it was asked would pass them,
    // but not this.
    EXPECT_TRUE(gst_pad_query_accept_caps(pSink, pAccepted));
    gst_caps_unref(pAccepted);
    GstPad* pAudio = gst_element_request_pad_simple(m_pOut->element, "audio_%u");
    GstCaps* pLayer4 =
        gst_caps_from_string("audio/mpeg, mpegversion=(int)1, layer=(int)4, parsed=(boolean)true");
    EXPECT_FALSE(gst_pad_query_accept_caps(pAudio, pLayer4));
    gst_caps_unref(pLayer4);
    gst_element_release_request_pad(m_pOut->element, pAudio);
    gst_object_unref(pAudio);
}

TEST_F(HarnessTest, EosAfterTheFramesGivesTarnmuxsStream) {
    // Block timing: the harness's buffers carry no decoding times, which decoder timing would
    // write for the video's I- and P-pictures.
    g_object_set(m_pOut->element, "timing", kBlockTiming, nullptr);
    const PushStream video = ReadSampleStream("testsrc-352x288-25fps.m1v");
    const PushStream audio = ReadSampleStream("sine-48k-stereo-192k.mp2");
    GstHarness* pVideo = AddInput("video_%u", kVideoCaps);
    GstHarness* pAudio = AddInput("audio_%u", kLayer2Caps);
    ASSERT_TRUE(pVideo != nullptr && pAudio != nullptr);
    // Both feeds run at once, because the element needs frames from both pads before it can go on.
    std::thread videoFeed = Feed(pVideo, video);
    std::thread audioFeed = Feed(pAudio, audio);
    videoFeed.join();
    audioFeed.join();
    // Pulling can wait until the feeds are done: the output harness queues the buffers, so the
    // element does not block on a reader.
    const std::vector<unsigned char> bytes = PullUntilEos();
    EXPECT_EQ(bytes, tarnmux_e2e::ReadBytes(Reference(
                         {"testsrc-352x288-25fps.m1v", "sine-48k-stereo-192k.mp2"}, "block")));
    // The summary property: the figures of what came out.
    GstStructure* pSummary = nullptr;
    // The property hands over a structure that the test must free. The two stream entries and
    // their strings below point into it, so it is freed last.
    g_object_get(m_pOut->element, "summary", &pSummary, nullptr);
    ASSERT_NE(pSummary, nullptr);
    guint64 llOutputBytes = 0;
    EXPECT_TRUE(gst_structure_get_uint64(pSummary, "output-bytes", &llOutputBytes));
    EXPECT_EQ(llOutputBytes, bytes.size());
    const GValue* pStreams = gst_structure_get_value(pSummary, "streams");
    ASSERT_EQ(gst_value_array_get_size(pStreams), 2u);
    // The entries follow the order in which the pads were requested: video at 0, audio at 1.
    const GstStructure* pVideoFigures =
        gst_value_get_structure(gst_value_array_get_value(pStreams, 0));
    const GstStructure* pAudioFigures =
        gst_value_get_structure(gst_value_array_get_value(pStreams, 1));
    guint64 llFrames = 0;
    guint uWidth = 0;
    guint uRate = 0;
    EXPECT_TRUE(gst_structure_get_uint64(pVideoFigures, "frames", &llFrames));
    EXPECT_EQ(llFrames, video.frames.size());
    EXPECT_TRUE(gst_structure_get_uint(pVideoFigures, "width", &uWidth));
    EXPECT_EQ(uWidth, 352u);
    EXPECT_STREQ(gst_structure_get_string(pAudioFigures, "pad"), "audio_0");
    EXPECT_TRUE(gst_structure_get_uint(pAudioFigures, "rate", &uRate));
    EXPECT_EQ(uRate, 48000u);
    gst_structure_free(pSummary);
}

TEST_F(HarnessTest, APadThatEndsWithoutDataIsLeftOutAndOnlyEmptyPadsFail) {
    const PushStream audio = ReadSampleStream("sine-48k-stereo-192k.mp2");
    GstHarness* pVideo = AddInput("video_%u", kVideoCaps);
    GstHarness* pAudio = AddInput("audio_%u", kLayer2Caps);
    ASSERT_TRUE(pVideo != nullptr && pAudio != nullptr);
    // The EOS arrives before any video frame. It tells the element to stop waiting for this pad,
    // without which the audio would never be muxed.
    EXPECT_TRUE(gst_harness_push_event(pVideo, gst_event_new_eos()));
    // The feed can be joined at once, since the other pad has ended and needs no thread beside it.
    Feed(pAudio, audio).join();
    const std::vector<unsigned char> bytes = PullUntilEos();
    // The expected stream is made from the audio sample alone, so the empty pad may leave no trace
    // in the output, not even in its headers.
    EXPECT_EQ(bytes, tarnmux_e2e::ReadBytes(Reference({"sine-48k-stereo-192k.mp2"})));
    EXPECT_NE(WaitForMessage(GST_MESSAGE_WARNING).find("video_0 ended before its first frame"),
              std::string::npos);
}

TEST_F(HarnessTest, EosWithNoDataAtAllPostsTheLibrarysRefusal) {
    GstHarness* pAudio = AddInput("audio_%u", kLayer2Caps);
    ASSERT_NE(pAudio, nullptr);
    EXPECT_TRUE(gst_harness_push_event(pAudio, gst_event_new_eos()));
    // With no frame on its single pad the element has nothing to write, and this shows up as an
    // error on the bus rather than as an empty stream.
    EXPECT_NE(WaitForMessage(GST_MESSAGE_ERROR).find("cannot finish"), std::string::npos);
    // Does not block. The error has been received by now, so a buffer pushed before it would be in
    // the queue.
    EXPECT_EQ(gst_harness_try_pull(m_pOut), nullptr);
}

TEST_F(HarnessTest, AStreamTheLibraryRefusesIsAnErrorInItsWords) {
    // In both cases the caps pass the pad's template, and the frame's own bytes give the reason
    // for the refusal. That separates these cases from caps refused at the pad.
    struct {
        const char* pszName;
        const char* pszCaps;
        std::vector<unsigned char> frame;
        const char* pszWords;
    } const kCases[] = {
        // A sequence header with an MPEG-2 sequence extension behind it.
        {"MPEG-2 video",
         kVideoCaps,
         {0,    0,    1,    0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18, 0,    0,    1,
          0xB5, 0x14, 0x8A, 0,    1,    0,    0,    0,    0,    1,    0,    0,    0x0F, 0xFF, 0xF8},
         "only MPEG-1 video can be muxed"},
        // MPEG-2.5 Layer III at 8000 Hz.
        {"8000 Hz audio",
         "audio/mpeg, mpegversion=(int)1, layer=(int)3, parsed=(boolean)true",
         {0xFF, 0xE3, 0x18, 0xC4, 0, 0, 0, 0},
         "below the 16000 Hz the multiplexer accepts"},
    };
    for (const auto& refused : kCases) {
        SCOPED_TRACE(refused.pszName);
        // Each case gets a new element and bus, so neither the failed state nor a leftover message
        // of the case before reaches it. The order counts: TearDown needs the list, and without
        // the clear the next TearDown would free the same harnesses twice.
        TearDown();
        m_Inputs.clear();
        SetUp();
        GstHarness* pIn =
            AddInput(refused.pszCaps[0] == 'v' ? "video_%u" : "audio_%u", refused.pszCaps);
        ASSERT_NE(pIn, nullptr);
        GstBuffer* pBuffer = gst_buffer_new_memdup(refused.frame.data(), refused.frame.size());
        GST_BUFFER_PTS(pBuffer) = 0;
        // The flow result is not looked at: the push may return as soon as the buffer is queued,
        // before the element has examined it. The verdict is the message on the bus.
        gst_harness_push(pIn, pBuffer);
        EXPECT_NE(WaitForMessage(GST_MESSAGE_ERROR).find(refused.pszWords), std::string::npos);
    }
}

TEST_F(HarnessTest, APadReleasedWhileMuxingEndsItsStreamAndTheOthersGoOn) {
    const PushStream layer2 = ReadSampleStream("sine-48k-stereo-192k.mp2");
    const PushStream layer3 = ReadSampleStream("sine-44k1-stereo-128k.mp3");
    GstHarness* pFirst = AddInput("audio_%u", kLayer2Caps);
    GstHarness* pSecond =
        AddInput("audio_%u", "audio/mpeg, mpegversion=(int)1, layer=(int)3, parsed=(boolean)true");
    ASSERT_TRUE(pFirst != nullptr && pSecond != nullptr);
    // Has to stay below the number of frames in the Layer III sample, so that the pad goes in the
    // middle of its stream.
    constexpr size_t kSecondsFrames = 40;
    // The first feed is still running when the second pad goes; it is joined after that, because
    // it cannot finish while the element waits for the second pad.
    std::thread firstFeed = Feed(pFirst, layer2);
    // Pushes 40 frames and no EOS, so it is the release of the pad that ends this stream.
    Feed(pSecond, layer3, kSecondsFrames, false).join();
    // The 40th frame may still be queued on the pad. Released now, the pad would take it along,
    // and the payload compared at the end would be one frame short.
    WaitUntilTaken(pSecond);
    // The first stream's thread waits for the second pad's next frame until it goes.
    gst_harness_teardown(pSecond);
    // The harness torn down was the last one added. Left in the list, it would be torn down again
    // by TearDown.
    m_Inputs.pop_back();
    firstFeed.join();
    const std::vector<unsigned char> bytes = PullUntilEos();
    const std::string output = m_Dir.Path() + "/released.mpg";
    tarnmux_e2e::WriteBytes(output, bytes);
    const SYSTEM_STREAM_REPORT report = tarnmux_e2e::ReadSystemStream(output);
    // The output must be a whole stream in spite of the release: closed by its end code, with no
    // violation reported by the reader.
    EXPECT_TRUE(report.llEndCodeOffset.has_value());
    EXPECT_TRUE(report.violations.empty());
    std::vector<unsigned char> layer2Bytes;
    for (const auto& frame : layer2.frames)
        layer2Bytes.insert(layer2Bytes.end(), frame.data.begin(), frame.data.end());
    // The first pad's stream must hold its sample's frames in full, including those muxed after
    // the second pad had gone.
    EXPECT_EQ(tarnmux_e2e::PayloadOf(report, 0xC0), layer2Bytes);
    std::vector<unsigned char> layer3Bytes;
    // Just the 40 frames that were pushed are expected under the second pad's stream id: none lost
    // at the release, and none repeated.
    for (size_t i = 0; i < kSecondsFrames; ++i) {
        layer3Bytes.insert(layer3Bytes.end(), layer3.frames[i].data.begin(),
                           layer3.frames[i].data.end());
    }
    EXPECT_EQ(tarnmux_e2e::PayloadOf(report, 0xC1), layer3Bytes);
}

}  // namespace
