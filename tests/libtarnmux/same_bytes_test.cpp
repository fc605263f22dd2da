// The bundled samples pushed through the C API, picture by picture and frame by frame with the
// times tarnmux's parsers give them, come out as tarnmux's own output, byte for byte, through
// each kind of output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "systemstream/system_stream_parser.h"
#include "tests/libtarnmux/sample_frames.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarn::libtarnmux::test {
namespace {

// Selects the call in Open: by path, by a descriptor the fixture opens, or by a callback that
// gathers the bytes in memory.
enum class Output { File, Descriptor, Callback };

enum class Order { InTime, StreamAfterStream };

// Pictures with tarnmux's times, or only the I-pictures timed (as a demuxer of a stream whose
// other pictures carry no time stamp hands them over): the library times the others.
enum class Times { Every, IPicturesOnly };

// The members with defaults come last, so a table entry can stop after output. The order of inputs
// is both the argument order for tarnmux and the order in which PushAll adds the streams, so one
// list serves both sides.
struct SameBytesCase {
    const char* pszName;
    std::vector<std::string> inputs;
    Output output;
    // Every stream written whole before the next: the multiplexer queues them meanwhile.
    Order order = Order::InTime;
    Times times = Times::Every;
    // Goes to the tarnmux command line and to tarn_mux_set_timing alike; the bytes are compared
    // under the same timing.
    tarn_mux_timing timing = TARN_MUX_TIMING_DECODER;
};

// Every frame of each stream, one stream after another.
std::vector<FeedStep> StreamAfterStream(const std::vector<PushStream>& streams) {
    // Streams of 2 and 3 frames give {0,0} {0,1} {1,0} {1,1} {1,2}; times play no part.
    std::vector<FeedStep> order;
    for (size_t i = 0; i < streams.size(); ++i) {
        for (size_t frame = 0; frame < streams[i].frames.size(); ++frame) {
            order.push_back({static_cast<int>(i), frame});
        }
    }
    return order;
}

// Matches the C callback signature: pContext is the Bytes given at open, and returning 0 reports
// success.
int AppendBytes(void* pContext, const void* pData, size_t cb) {
    auto* pBytes = static_cast<Bytes*>(pContext);
    const auto* p = static_cast<const unsigned char*>(pData);
    pBytes->insert(pBytes->end(), p, p + cb);
    return 0;
}

// Produces the reference file with the tarnmux program and opens the library's output, both in one
// temporary directory that is fresh for each test. A descriptor opened for a case stays in m_Fd
// until TearDown.
class SameBytesAsTarnmux : public ::testing::TestWithParam<SameBytesCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        // The library finds the module beside it; nothing registered may stand in.
        setenv("TARN_REGISTRY", (m_Dir.Path() + "/registry").c_str(), 1);
    }

    Bytes TarnmuxOutput(const std::vector<std::string>& inputs, tarn_mux_timing timing) {
        std::vector<std::string> args = {
            "-q", timing == TARN_MUX_TIMING_BLOCK ? "--timing=block" : "--timing=decoder", "-o",
            m_Dir.Path() + "/tarnmux.mpg"};
        for (const std::string& input : inputs) args.push_back(SamplePath(input));
        const tarnmux_e2e::ProcessResult run = tarnmux_e2e::RunTarnmux(args, m_Dir.Path());
        // A failed run does not stop the test here, since a function that returns a value cannot
        // use ASSERT. ReadFile then gives empty bytes if no file was written, which the caller
        // checks for.
        EXPECT_EQ(0, run.nExitCode) << run.err;
        return ReadFile(m_Dir.Path() + "/tarnmux.mpg");
    }

    // Opens the case's output; *pCollected receives a callback's bytes.
    tarn_mux_result Open(Output output, tarn_mux** ppMux, Bytes* pCollected) {
        switch (output) {
            case Output::File:
                return tarn_mux_open_file(ApiPath().c_str(), ppMux);
            case Output::Descriptor:
                // Kept in the fixture, so TearDown closes it even when an assertion ends the test
                // early.
                m_Fd = open(ApiPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                return tarn_mux_open_fd(m_Fd, ppMux);
            case Output::Callback:
                return tarn_mux_open_callback(&AppendBytes, pCollected, ppMux);
        }
        // Each enumerator returns above; this serves only a value outside the enum.
        return TARN_MUX_E_ARGUMENT;
    }

    // Shared by the file and descriptor cases, and distinct from tarnmux.mpg so that the reference
    // is not overwritten.
    std::string ApiPath() const { return m_Dir.Path() + "/api.mpg"; }

    void TearDown() override {
        // The field stays -1 when no descriptor was asked for or open failed, and then there is
        // nothing to close.
        if (m_Fd >= 0) close(m_Fd);
    }

    tarn::testing::ScopedTempDir m_Dir;
    int m_Fd = -1;
};

TEST_P(SameBytesAsTarnmux, PushedFramesGiveTarnmuxsBytes) {
    const SameBytesCase& param = GetParam();
    const Bytes expected = TarnmuxOutput(param.inputs, param.timing);
    ASSERT_GT(expected.size(), 0u);

    std::vector<PushStream> streams;
    for (const std::string& input : param.inputs) {
        streams.push_back(ReadSampleStream(input));
        // ReadStreamFile reports failure as a stream without frames, and PushAll would throw on
        // one.
        ASSERT_FALSE(streams.back().frames.empty()) << input;
    }
    // The order must be fixed before the times are removed below, because TimeOrder compares them.
    // The steps hold only indexes, so they stay valid when the frames change.
    const std::vector<FeedStep> order =
        param.order == Order::InTime ? TimeOrder(streams) : StreamAfterStream(streams);
    if (param.times == Times::IPicturesOnly) {
        for (PushStream& stream : streams) {
            for (PushFrame& frame : stream.frames) {
                // Audio keeps its times; only video frames that are not sync points lose both of
                // theirs.
                if (stream.bVideo && !frame.bSync) {
                    frame.llTimeNs = TARN_MUX_NO_TIME;
                    frame.llDecodeNs = TARN_MUX_NO_TIME;
                }
            }
        }
    }
    Bytes collected;
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, Open(param.output, &mux, &collected)) << tarn_mux_reason();
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_set_timing(mux, param.timing)) << tarn_mux_reason();
    std::string reason;
    ASSERT_EQ(TARN_MUX_OK, PushAll(mux, streams, order, &reason)) << reason;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(mux)) << tarn_mux_reason();
    tarn_mux_summary summary{};
    // The summary is read after finish, when the totals are complete, and before close ends the
    // handle.
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_get_summary(mux, &summary));
    EXPECT_EQ(TARN_MUX_OK, tarn_mux_close(mux));

    // The file and descriptor cases are read back from disk only after the mux is closed.
    const Bytes actual = param.output == Output::Callback ? collected : ReadFile(ApiPath());
    ASSERT_EQ(expected.size(), actual.size());
    EXPECT_TRUE(expected == actual) << "same size, other bytes";
    EXPECT_EQ(expected.size(), summary.output_bytes);
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    // The parser counts packs and payload from the bytes themselves, which gives an independent
    // check on the library's summary.
    ASSERT_EQ(S_OK, ParseSystemStream(actual, options, &report));
    EXPECT_EQ(report.nPacks, summary.packs);
    uint64_t cbPayload = 0;
    ASSERT_EQ(static_cast<int>(streams.size()), summary.stream_count);
    for (size_t i = 0; i < streams.size(); ++i) {
        // Summary entries are matched by position: entry i belongs to the stream that PushAll
        // added as number i.
        EXPECT_EQ(streams[i].frames.size(), summary.streams[i].frames) << param.inputs[i];
        cbPayload += summary.streams[i].bytes;
        const STREAM_PAYLOAD_INFO* pStream = report.FindStream(summary.streams[i].stream_id);
        ASSERT_NE(nullptr, pStream) << param.inputs[i];
        EXPECT_EQ(pStream->cbPayload, summary.streams[i].bytes) << param.inputs[i];
    }
    // Overhead is whatever is not payload: 1000 output bytes with 900 of payload leave 100.
    EXPECT_EQ(summary.output_bytes - cbPayload, summary.overhead_bytes);
}

// The sample with vbv_buffer_size 1 in every sequence header: 2048-byte buffers, which most of
// its pictures do not fit.
Bytes WithSmallVbvBuffer(Bytes video) {
    // The bound keeps bytes i + 8 to i + 11, the last ones touched, inside the vector; a header
    // cut short at the end is left alone.
    for (size_t i = 0; i + 12 <= video.size(); ++i) {
        if (video[i] != 0 || video[i + 1] != 0 || video[i + 2] != 1 || video[i + 3] != 0xB3) continue;
        // The four bytes after the picture size and rate codes, read big-endian: 18 bits of bit
        // rate, a marker bit, the 10-bit vbv_buffer_size, then three flag bits.
        uint32_t word = (uint32_t{video[i + 8]} << 24) | (uint32_t{video[i + 9]} << 16) |
                        (uint32_t{video[i + 10]} << 8) | video[i + 11];
        // The mask clears bits 3 to 12 and keeps the rest. With a size of 20 the low 16 bits might
        // be 0x20A0; they become 0x2000, then 0x2008 for size 1. One unit is 2048 bytes.
        word = (word & ~(uint32_t{0x3FF} << 3)) | (uint32_t{1} << 3);
        for (int b = 0; b < 4; ++b) video[i + 8 + b] = static_cast<unsigned char>(word >> (24 - 8 * b));
    }
    return video;
}

// Being a TEST_F on a parameterized fixture, this runs once and has no parameter, so it must not
// call GetParam. Neither side is told a timing, so the defaults of tarnmux and the library have to
// agree as well.
TEST_F(SameBytesAsTarnmux, PicturesLargerThanTheirBufferAreSplitAsTarnmuxSplitsThem) {
    const std::string video = m_Dir.Path() + "/small-vbv.m1v";
    tarnmux_e2e::WriteBytes(video, WithSmallVbvBuffer(ReadFile(SamplePath("testsrc-352x288-25fps.m1v"))));
    const std::string audio = SamplePath("sine-44k1-stereo-128k.mp3");
    const tarnmux_e2e::ProcessResult run = tarnmux_e2e::RunTarnmux(
        {"-q", "-o", m_Dir.Path() + "/tarnmux.mpg", video, audio}, m_Dir.Path());
    ASSERT_EQ(0, run.nExitCode) << run.err;
    const Bytes expected = ReadFile(m_Dir.Path() + "/tarnmux.mpg");

    // Read by path, because the rewritten video lies outside the samples directory. Its name must
    // end in .m1v to reach the video parser.
    const std::vector<PushStream> streams = {ReadStreamFile(video), ReadStreamFile(audio)};
    ASSERT_FALSE(streams[0].frames.empty());
    size_t cbLargest = 0;
    for (const PushFrame& frame : streams[0].frames) cbLargest = std::max(cbLargest, frame.data.size());
    // Guards the premise: unless some picture exceeds the 2048-byte buffer, equal bytes would say
    // nothing about splitting.
    ASSERT_GT(cbLargest, 2048u) << "no picture is split";
    Bytes collected;
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, Open(Output::Callback, &mux, &collected));
    std::string reason;
    ASSERT_EQ(TARN_MUX_OK, PushAll(mux, streams, TimeOrder(streams), &reason)) << reason;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(mux)) << tarn_mux_reason();
    tarn_mux_close(mux);
    ASSERT_EQ(expected.size(), collected.size());
    EXPECT_TRUE(expected == collected);
}

// The last argument names each case by pszName, which must be unique and hold only characters
// GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Samples, SameBytesAsTarnmux,
    ::testing::Values(
        SameBytesCase{"VideoLayer2File", {"testsrc-352x288-25fps.m1v", "sine-48k-stereo-192k.mp2"},
                      Output::File},
        SameBytesCase{"VideoLayer2Descriptor",
                      {"testsrc-352x288-25fps.m1v", "sine-48k-stereo-192k.mp2"},
                      Output::Descriptor},
        SameBytesCase{"VideoLayer2Callback",
                      {"testsrc-352x288-25fps.m1v", "sine-48k-stereo-192k.mp2"},
                      Output::Callback},
        SameBytesCase{"AllThreeCallback",
                      {"sine-44k1-stereo-128k.mp3", "testsrc-352x288-25fps.m1v",
                       "sine-48k-stereo-192k.mp2"},
                      Output::Callback},
        SameBytesCase{"StreamAfterStreamCallback",
                      {"testsrc-352x288-25fps.m1v", "sine-44k1-stereo-128k.mp3",
                       "sine-48k-stereo-192k.mp2"},
                      Output::Callback, Order::StreamAfterStream},
        SameBytesCase{"VideoAloneFile", {"testsrc-352x288-25fps.m1v"}, Output::File},
        // The library times the pictures as tarnmux does; decoding times it cannot know.
        SameBytesCase{"UntimedPicturesCallback",
                      {"testsrc-352x288-25fps.m1v", "sine-48k-stereo-192k.mp2"},
                      Output::Callback, Order::InTime, Times::IPicturesOnly, TARN_MUX_TIMING_BLOCK},
        SameBytesCase{"BlockTimingAllThreeFile",
                      {"sine-44k1-stereo-128k.mp3", "testsrc-352x288-25fps.m1v",
                       "sine-48k-stereo-192k.mp2"},
                      Output::File, Order::InTime, Times::Every, TARN_MUX_TIMING_BLOCK},
        SameBytesCase{"Layer3AloneDescriptor", {"sine-44k1-stereo-128k.mp3"}, Output::Descriptor}),
    [](const ::testing::TestParamInfo<SameBytesCase>& param) { return param.param.pszName; });

}  // namespace
}  // namespace tarn::libtarnmux::test
