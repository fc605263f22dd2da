// tarnmpeg1mux behind real encoders: a transcoding pipeline whose stream tarnmux check --strict
// and FFmpeg's decoder accept, and live sources whose first bytes leave within the latency the
// element adds to theirs.
#include <gtest/gtest.h>

#include <string>

#include "tests/gst/gst_test_support.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace {

using tarn::gst::test::PIPELINE_RUN;
using tarn::gst::test::RunPipeline;

// Three seconds of each: 75 pictures at 25 per second, 125 frames of 1152 samples at 48 kHz,
// 115 at 44.1 kHz.
std::string VideoBranch(const std::string& encoder, bool bLive) {
    return std::string("videotestsrc num-buffers=75") + (bLive ? " is-live=true" : "") +
           " ! video/x-raw,width=352,height=288,framerate=25/1 ! " + encoder +
           " ! mpegvideoparse ! mux.video_%u ";
}

std::string AudioBranch(int nRate, int nBuffers, const std::string& encoder, bool bLive) {
    return "audiotestsrc samplesperbuffer=1152 num-buffers=" + std::to_string(nBuffers) +
           (bLive ? " is-live=true" : "") + " ! audio/x-raw,rate=" + std::to_string(nRate) +
           ",channels=2 ! " + encoder + " ! mpegaudioparse ! mux.audio_%u ";
}

// avenc_mpeg1video of Debian 12's gst-libav refuses every frame rate with its FFmpeg ("MPEG-1/2
// does not support 1000000000/1 fps"): then only the other encoder's row runs.
bool EncoderWorks(const std::string& encoder) {
    const PIPELINE_RUN run = RunPipeline(
        "videotestsrc num-buffers=2 ! video/x-raw,width=352,height=288,framerate=25/1 ! " +
        encoder + " ! fakesink");
    return run.bEos;
}

TEST(EncodedPipeline, ATranscodedStreamIsCheckedAndDecodedWithoutAWord) {
    TARN_GST_REQUIRE_SYSTEM_PLUGINS();
    TARNMUX_E2E_REQUIRE_TOOLS("ffmpeg");
    tarn::testing::ScopedTempDir dir;
    for (const char* pszEncoder : {"mpeg2enc format=0", "avenc_mpeg1video"}) {
        SCOPED_TRACE(pszEncoder);
        if (!EncoderWorks(pszEncoder)) {
            std::cout << pszEncoder << " encodes nothing on this machine; its row is left out\n";
            continue;
        }
        const std::string output = dir.Path() + "/transcoded.mpg";
        const PIPELINE_RUN run = RunPipeline("tarnmpeg1mux name=mux ! filesink location=\"" +
                                             output + "\" " + VideoBranch(pszEncoder, false) +
                                             AudioBranch(48000, 125, "twolamemp2enc", false) +
                                             AudioBranch(44100, 115, "lamemp3enc", false));
        ASSERT_TRUE(run.bEos) << run.error;
        // The default, decoder timing: a stream without a single timing note.
        EXPECT_NE(run.summary.find("timing=(string)decoder"), std::string::npos) << run.summary;
        const tarnmux_e2e::ProcessResult check =
            tarnmux_e2e::RunTarnmux({"check", "--strict", output}, dir.Path());
        EXPECT_EQ(check.nExitCode, 0) << check.out << check.err;
        EXPECT_TRUE(tarnmux_e2e::Contains(check.out, "0xE0")) << check.out;
        EXPECT_TRUE(tarnmux_e2e::Contains(check.out, "0xC1")) << check.out;
        const tarnmux_e2e::ProcessResult decode = tarnmux_e2e::RunProgram(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-map", "0", "-f", "null", "-"});
        EXPECT_EQ(decode.nExitCode, 0);
        EXPECT_EQ(decode.err, "");
    }
}

// Measured from the moment the element had every stream's first frame: how long the encoders
// take on a loaded machine is theirs, and the element answers for what it adds to their latency.
TEST(EncodedPipeline, LiveSourcesFirstBytesLeaveWithinTheLatencyTheElementAdds) {
    TARN_GST_REQUIRE_SYSTEM_PLUGINS();
    const PIPELINE_RUN run = RunPipeline("tarnmpeg1mux name=mux ! fakesink sync=false " +
                                         VideoBranch("mpeg2enc format=0", true) +
                                         AudioBranch(48000, 125, "twolamemp2enc", true));
    ASSERT_TRUE(run.bEos) << run.error;
    ASSERT_NE(run.latency, PIPELINE_RUN::kNoTime);
    ASSERT_NE(run.upstreamLatency, PIPELINE_RUN::kNoTime);
    ASSERT_NE(run.everyInput, PIPELINE_RUN::kNoTime);
    ASSERT_NE(run.firstOutput, PIPELINE_RUN::kNoTime);
    std::cout << "latency " << run.latency << " ns (upstream " << run.upstreamLatency
              << " ns), every input by " << run.everyInput << " ns, first bytes at "
              << run.firstOutput << " ns\n";
    ASSERT_GT(run.latency, run.upstreamLatency);
    ASSERT_GE(run.firstOutput, run.everyInput);
    // Without the flush the first bytes waited for 256 KiB of stream, more than a second here.
    EXPECT_LE(run.firstOutput - run.everyInput, run.latency - run.upstreamLatency);
}

}  // namespace
