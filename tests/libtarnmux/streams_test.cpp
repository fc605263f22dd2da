// What the library says about its streams and does with streams that are odd but not wrong: a
// stream that got no frame, a Layer III encoder's header frame in front of the audio, the
// parsed format, and the structs that grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "systemstream/system_stream_parser.h"
#include "tests/libtarnmux/sample_streams_test.h"

namespace tarn::libtarnmux::test {
namespace {

// Runs the sample frames through the mux's C interface and checks what comes out, either by
// reading the bytes back with ParseSystemStream or by asking the mux for its stream info, totals
// and summary. AppendBytes is the output callback: its context is the Bytes that the test later
// parses or compares, and it returns 0 after appending. PushAll adds the streams before it writes
// frames, so stream 0 is the video and stream 1 the audio in the fixture's m_Streams. Output is
// complete only after tarn_mux_finish, so tests that parse or compare it finish first.
int AppendBytes(void* pContext, const void* pData, size_t cb) {
    auto* pBytes = static_cast<Bytes*>(pContext);
    const auto* p = static_cast<const unsigned char*>(pData);
    pBytes->insert(pBytes->end(), p, p + cb);
    return 0;
}

// push_back builds a std::string, so the message text is copied and need not outlive the call.
void Collect(void* pContext, const char* pszMessage) {
    static_cast<std::vector<std::string>*>(pContext)->push_back(pszMessage);
}

using Streams = SampleStreamsTest;

TEST_F(Streams, AStreamWithoutAFrameFinishesListedAndEmpty) {
    Bytes output;
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_callback(&AppendBytes, &output, &mux));
    const std::vector<PushStream> streams = {m_Streams[0], m_Streams[1]};
    // The order names stream 0 only, but PushAll still adds both streams from their first frames'
    // bytes. Stream 1 therefore exists in the mux without ever being written.
    std::vector<FeedStep> videoOnly;
    for (size_t i = 0; i < streams[0].frames.size(); ++i) videoOnly.push_back({0, i});
    std::string reason;
    ASSERT_EQ(TARN_MUX_OK, PushAll(mux, streams, videoOnly, &reason)) << reason;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(mux)) << tarn_mux_reason();
    tarn_mux_stream_info audio{};
    // The caller states its struct's size before the call; GrowingStructsHonourTheCallersSize
    // shows the same rule for the totals.
    audio.size = sizeof(audio);
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_get_stream_info(mux, 1, &audio));
    EXPECT_EQ(0u, audio.frames);
    EXPECT_EQ(0xC0, audio.stream_id);
    tarn_mux_close(mux);

    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStream(std::span<const BYTE>(output), options, &report));
    // The message after << is evaluated only when the check fails, so at(0) is not reached while
    // the list of violations is empty.
    EXPECT_TRUE(report.IsValid()) << report.violations.at(0).message;
    EXPECT_TRUE(report.llEndCodeOffset.has_value());
    ASSERT_TRUE(report.firstSystemHeader.has_value());
    // The system header still counts the audio stream, although no packet of it follows.
    EXPECT_EQ(1, report.firstSystemHeader->nAudioBound);
    EXPECT_EQ(nullptr, report.FindStream(0xC0)) << "a packet of the empty stream";
    ASSERT_NE(nullptr, report.FindStream(0xE0));
}

TEST_F(Streams, StreamInfoGivesTheParsedFormat) {
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_file((m_Dir.Path() + "/out.mpg").c_str(), &mux));
    std::string reason;
    // With an empty order PushAll adds the streams and writes no frame. The figures below
    // therefore come from the first frame's bytes given when each stream is added.
    ASSERT_EQ(TARN_MUX_OK, PushAll(mux, m_Streams, {}, &reason)) << reason;
    tarn_mux_stream_info video{};
    video.size = sizeof(video);
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_get_stream_info(mux, 0, &video));
    EXPECT_EQ(sizeof(video), video.size);
    EXPECT_EQ(1, video.is_video);
    EXPECT_EQ(0xE0, video.stream_id);
    EXPECT_EQ(352u, video.width);
    EXPECT_EQ(288u, video.height);
    // Integer division, so 25/1 and 25000/1000 both pass.
    EXPECT_EQ(25u, video.frame_rate_num / video.frame_rate_den);
    EXPECT_EQ(0u, video.sample_rate);
    tarn_mux_stream_info audio{};
    audio.size = sizeof(audio);
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_get_stream_info(mux, 1, &audio));
    EXPECT_EQ(0, audio.is_video);
    EXPECT_EQ(48000u, audio.sample_rate);
    EXPECT_EQ(2, audio.layer);
    EXPECT_EQ(2, audio.channels);
    EXPECT_EQ(192000u, audio.bit_rate);
    // Ids 0 and 1 are taken, so 2 is the first that names no stream.
    EXPECT_EQ(TARN_MUX_E_STREAM, tarn_mux_get_stream_info(mux, 2, &audio));
    tarn_mux_close(mux);
}

TEST_F(Streams, GrowingStructsHonourTheCallersSize) {
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_file((m_Dir.Path() + "/out.mpg").c_str(), &mux));
    std::string reason;
    ASSERT_EQ(TARN_MUX_OK, PushAll(mux, m_Streams, TimeOrder(m_Streams), &reason)) << reason;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(mux));
    // A caller built against a later, larger struct: the rest of its room is zeroed, and size
    // says how much the library filled.
    struct LaterTotals {
        // Must stay the first member: the library gets a pointer to it, and the added field has to
        // lie in the room that follows.
        tarn_mux_totals known;
        uint64_t added;
    } later;
    // A pattern other than zero, so that a zero in added afterwards proves the library wrote
    // there. It also overwrites size, which is why size is set after it.
    std::memset(&later, 0xAB, sizeof(later));
    later.known.size = sizeof(later);
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_get_totals(mux, &later.known)) << tarn_mux_reason();
    EXPECT_EQ(sizeof(tarn_mux_totals), later.known.size);
    EXPECT_EQ(0u, later.added);
    tarn_mux_summary summary{};
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_get_summary(mux, &summary));
    // The totals must agree with the summary of the same finished mux, which shows that the known
    // part was really filled in and not just zeroed.
    EXPECT_EQ(summary.output_bytes, later.known.output_bytes);
    EXPECT_EQ(summary.packs, later.known.packs);
    EXPECT_EQ(2, later.known.stream_count);
    // One built against less than the first version: refused, untouched.
    tarn_mux_totals small{};
    small.size = sizeof(size_t);
    EXPECT_EQ(TARN_MUX_E_ARGUMENT, tarn_mux_get_totals(mux, &small));
    EXPECT_NE(std::string::npos, std::string(tarn_mux_reason()).find("below the"));
    // The struct started zeroed and the finished mux has written output, so a zero here means the
    // refused call filled nothing in.
    EXPECT_EQ(0u, small.output_bytes);
    tarn_mux_close(mux);
}

// The video packets of a mux of the samples, with or without the pictures' decoding times.
std::vector<PACKET_INFO> VideoPackets(const std::vector<PushStream>& streams, bool bDecodeTimes) {
    // Works on a copy, so clearing decoding times leaves the fixture's streams as they were for
    // the next call.
    std::vector<PushStream> fed = streams;
    for (PushStream& stream : fed) {
        for (PushFrame& frame : stream.frames) {
            if (!bDecodeTimes) frame.llDecodeNs = TARN_MUX_NO_TIME;
        }
    }
    Bytes output;
    tarn_mux* mux = nullptr;
    // EXPECT and not ASSERT in this helper: a fatal assertion returns without a value, which a
    // function returning a vector can't do.
    EXPECT_EQ(TARN_MUX_OK, tarn_mux_open_callback(&AppendBytes, &output, &mux));
    std::string reason;
    EXPECT_EQ(TARN_MUX_OK, PushAll(mux, fed, TimeOrder(fed), &reason)) << reason;
    EXPECT_EQ(TARN_MUX_OK, tarn_mux_finish(mux)) << tarn_mux_reason();
    tarn_mux_close(mux);
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    EXPECT_EQ(S_OK, ParseSystemStream(std::span<const BYTE>(output), options, &report));
    std::vector<PACKET_INFO> video;
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.bStreamId == 0xE0) video.push_back(packet);
    }
    return video;
}

// Muxes the same samples twice, with and without decoding times, and counts time stamps in the
// video packets. The count of DTS values that differ from their PTS must equal the count of frames
// that were given a decoding time; without those times it must be zero.
TEST_F(Streams, DecodingTimesGivenBecomeTheVideosDts) {
    size_t nReordered = 0;
    for (const PushFrame& frame : m_Streams[0].frames) {
        nReordered += frame.llDecodeNs != TARN_MUX_NO_TIME ? 1 : 0;
    }
    // Guards against an empty proof: with no reordered pictures both counts below would be zero
    // and still match.
    ASSERT_GT(nReordered, 10u) << "the sample has B-pictures: its I- and P-pictures' decoding "
                                  "times differ from their presentation times";
    // Decoder timing (the default) stamps every picture; a DTS where decoding differs.
    size_t nStamped = 0;
    size_t nWithDts = 0;
    for (const PACKET_INFO& packet : VideoPackets(m_Streams, true)) {
        nStamped += packet.llPts ? 1 : 0;
        // A DTS equal to its PTS is not counted, because it says nothing about reordering. The DTS
        // is tested first, so a packet without one is never compared.
        nWithDts += packet.llDts && *packet.llDts != *packet.llPts ? 1 : 0;
    }
    EXPECT_EQ(m_Streams[0].frames.size(), nStamped);
    EXPECT_EQ(nReordered, nWithDts);
    for (const PACKET_INFO& packet : VideoPackets(m_Streams, false)) {
        // Passes for a packet without a DTS and for one whose DTS equals its PTS.
        EXPECT_FALSE(packet.llDts && *packet.llDts != *packet.llPts)
            << "a DTS without a decoding time given, at offset " << packet.llOffset;
    }
}

// A Layer III frame made into an encoder's Info frame: the tag right after the side
// information (32 bytes for MPEG-1 stereo).
Bytes InfoFrame(Bytes frame) {
    const char kTag[] = "Info";
    // The tag goes to bytes 36 to 39: 4 bytes of frame header plus 32 of side information. A frame
    // under 40 bytes can't hold it and comes back unchanged. Only four characters are copied,
    // which leaves out the terminating zero of kTag.
    if (frame.size() >= 40) std::copy(kTag, kTag + 4, frame.begin() + 36);
    return frame;
}

TEST_F(Streams, AnEncodersHeaderFrameIsLeftOutWithAWarning) {
    PushStream plain = ReadSampleStream("sine-44k1-stereo-128k.mp3");
    ASSERT_FALSE(plain.frames.empty());
    PushStream tagged = plain;
    // A copy of the first frame, so the header frame carries the same times and sync flag as the
    // audio frame it precedes.
    PushFrame header = tagged.frames[0];
    header.data = InfoFrame(header.data);
    // Now at the front, the header frame is also the one whose bytes PushAll uses to add the
    // stream.
    tagged.frames.insert(tagged.frames.begin(), header);

    Bytes expected;
    Bytes actual;
    std::vector<std::string> warnings;
    for (const auto& [pStream, pOutput] : {std::pair{&plain, &expected}, {&tagged, &actual}}) {
        tarn_mux* mux = nullptr;
        ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_callback(&AppendBytes, pOutput, &mux));
        // Both runs log into the same vector, so the single warning expected at the end also shows
        // that the plain stream gave none.
        ASSERT_EQ(TARN_MUX_OK, tarn_mux_set_log(mux, &Collect, &warnings));
        std::string reason;
        const std::vector<PushStream> streams = {*pStream};
        ASSERT_EQ(TARN_MUX_OK, PushAll(mux, streams, TimeOrder(streams), &reason)) << reason;
        ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(mux));
        tarn_mux_close(mux);
    }
    // Equal bytes mean that the skipped frame left no trace, neither in the payload nor in the
    // time stamps of the frames after it.
    EXPECT_TRUE(expected == actual) << "the header frame was muxed";
    EXPECT_EQ(std::vector<std::string>{"stream 0: the encoder's Info header frame (" +
                                       std::to_string(header.data.size()) +
                                       " bytes) was skipped: it holds no audio"},
              warnings);
}

}  // namespace
}  // namespace tarn::libtarnmux::test
