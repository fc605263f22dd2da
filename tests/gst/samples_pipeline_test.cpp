// The bundled samples through filesrc ! mpegvideoparse / mpegaudioparse into tarnmpeg1mux give
// tarnmux's bytes, with either timing. mpegaudioparse adds up each frame's duration rounded
// down to the ns (26122448 ns for 1152 samples at 44.1 kHz), where tarnmux counts samples:
// the 44.1 kHz stream's time stamps fall up to one 90 kHz tick earlier, and so may the order of
// packets that tie; everything else is compared.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/gst/gst_test_support.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace {

using tarn::gst::test::PIPELINE_RUN;
using tarn::gst::test::RunPipeline;
using tarn::gst::test::SampleLocation;

constexpr const char* kVideo = "testsrc-352x288-25fps.m1v";
constexpr const char* kLayer2 = "sine-48k-stereo-192k.mp2";
constexpr const char* kLayer3 = "sine-44k1-stereo-128k.mp3";

std::string Branch(const char* pszSample) {
    const bool bVideo = std::string(pszSample).ends_with(".m1v");
    return std::string("filesrc location=") + SampleLocation(pszSample) +
           (bVideo ? " ! mpegvideoparse ! mux.video_%u " : " ! mpegaudioparse ! mux.audio_%u ");
}

std::string MuxPipeline(const std::vector<const char*>& samples, const char* pszTiming,
                        const std::string& output) {
    std::string description = std::string("tarnmpeg1mux name=mux timing=") + pszTiming +
                              " ! filesink location=\"" + output + "\" ";
    for (const char* pszSample : samples) description += Branch(pszSample);
    return description;
}

// Per stream: its packets' PTS in order.
std::map<BYTE, std::vector<ULONGLONG>> StampsByStream(const SYSTEM_STREAM_REPORT& report) {
    std::map<BYTE, std::vector<ULONGLONG>> stamps;
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.llPts) stamps[packet.bStreamId].push_back(*packet.llPts);
    }
    return stamps;
}

// How the element's stream must match tarnmux's when its bytes may differ.
struct MATCH {
    bool bSamePacking;       // the same size and the same packs
    ULONGLONG ullTicksLater;  // how far a PTS may lie after tarnmux's; it may lie a tick before
    bool bCheckPasses;       // `tarnmux check --strict` finds nothing in the element's stream
};

// Block timing with 44.1 kHz audio: mpegaudioparse's times round down, so its stamps fall up to
// a tick earlier and the packing around them is the same.
constexpr MATCH kSameButForTicks = {true, 0, false};
// Decoder timing through mpegvideoparse: the parser gives the pictures no decoding times, so
// the element leaves them to the library, which gives every I- and P-picture after the first
// tarnmux's decoding time; the first goes before anyone knows that B-pictures follow, and has
// none. So the streams' bytes and presentation times are the same, the packing around the first
// picture differs, and the decoder model finds nothing in the element's stream.
constexpr MATCH kSameStreamsAndAPassingCheck = {false, 1, true};

// The same streams with the same payload, their stamps within a tick, and what match asks more.
void ExpectMatch(const std::string& actual, const std::string& expected, const MATCH& match,
                 const std::string& dir) {
    const SYSTEM_STREAM_REPORT got = tarnmux_e2e::ReadSystemStream(actual);
    const SYSTEM_STREAM_REPORT want = tarnmux_e2e::ReadSystemStream(expected);
    if (match.bSamePacking) {
        EXPECT_EQ(tarnmux_e2e::ReadBytes(actual).size(), tarnmux_e2e::ReadBytes(expected).size());
        EXPECT_EQ(got.packs.size(), want.packs.size());
    }
    EXPECT_TRUE(got.violations.empty());
    ASSERT_EQ(got.streams.size(), want.streams.size());
    for (const STREAM_PAYLOAD_INFO& stream : want.streams) {
        SCOPED_TRACE(static_cast<int>(stream.bStreamId));
        EXPECT_EQ(tarnmux_e2e::PayloadOf(got, stream.bStreamId), stream.payload);
    }
    auto gotStamps = StampsByStream(got);
    for (const auto& [bStreamId, wanted] : StampsByStream(want)) {
        SCOPED_TRACE(static_cast<int>(bStreamId));
        const std::vector<ULONGLONG>& stamps = gotStamps[bStreamId];
        ASSERT_EQ(stamps.size(), wanted.size());
        for (size_t i = 0; i < stamps.size(); ++i) {
            EXPECT_LE(stamps[i], wanted[i] + match.ullTicksLater) << "packet " << i;
            EXPECT_LE(wanted[i], stamps[i] + 1) << "packet " << i;
        }
    }
    if (match.bCheckPasses) {
        const tarnmux_e2e::ProcessResult check =
            tarnmux_e2e::RunTarnmux({"check", "--strict", actual}, dir);
        EXPECT_EQ(0, check.nExitCode) << check.out;
    }
}

struct SAMPLE_CASE {
    const char* pszName;
    std::vector<const char*> samples;
    bool bLayer3;  // compared but for the ticks of mpegaudioparse's 44.1 kHz times
};

const SAMPLE_CASE kCases[] = {
    {"video", {kVideo}, false},
    {"layer 2", {kLayer2}, false},
    {"video and layer 2", {kVideo, kLayer2}, false},
    {"layer 3", {kLayer3}, true},
    {"video, layer 2 and layer 3", {kVideo, kLayer2, kLayer3}, true},
};

TEST(SamplesThroughParsers, GiveTarnmuxsStreamWithEitherTiming) {
    TARN_GST_REQUIRE_SYSTEM_PLUGINS();
    tarn::testing::ScopedTempDir dir;
    for (const SAMPLE_CASE& sampleCase : kCases) {
        SCOPED_TRACE(sampleCase.pszName);
        for (const char* pszTiming : {"decoder", "block"}) {
            SCOPED_TRACE(pszTiming);
            std::vector<std::string> args = {"-q", std::string("--timing=") + pszTiming, "-o",
                                             dir.Path() + "/tarnmux.mpg"};
            for (const char* pszSample : sampleCase.samples) {
                args.push_back(tarnmux_e2e::SamplePath(pszSample));
            }
            const tarnmux_e2e::ProcessResult reference = tarnmux_e2e::RunTarnmux(args, dir.Path());
            ASSERT_EQ(reference.nExitCode, 0) << reference.err;
            const std::string output = dir.Path() + "/gst-" + pszTiming + ".mpg";
            const PIPELINE_RUN run =
                RunPipeline(MuxPipeline(sampleCase.samples, pszTiming, output));
            ASSERT_TRUE(run.bEos) << run.error;
            EXPECT_NE(run.summary.find("output-bytes=(guint64)" +
                                       std::to_string(tarnmux_e2e::ReadBytes(output).size())),
                      std::string::npos)
                << run.summary;
            const bool bVideo = std::string(sampleCase.samples[0]) == kVideo;
            if (std::string(pszTiming) == "decoder" && bVideo) {
                ExpectMatch(output, dir.Path() + "/tarnmux.mpg", kSameStreamsAndAPassingCheck,
                            dir.Path());
            } else if (sampleCase.bLayer3) {
                ExpectMatch(output, dir.Path() + "/tarnmux.mpg", kSameButForTicks, dir.Path());
            } else {
                EXPECT_EQ(tarnmux_e2e::ReadBytes(output),
                          tarnmux_e2e::ReadBytes(dir.Path() + "/tarnmux.mpg"));
            }
        }
    }
}

// encodebin picks the muxer by the profile's container caps alone; the parsed samples pass
// through it unchanged into the element.
TEST(SamplesThroughParsers, EncodebinChoosesTheElementForAnMpeg1SystemStream) {
    TARN_GST_REQUIRE_SYSTEM_PLUGINS();
    tarn::testing::ScopedTempDir dir;
    const std::string output = dir.Path() + "/encodebin.mpg";
    const PIPELINE_RUN run = RunPipeline(
        "encodebin name=enc profile=\"video/mpeg,mpegversion=1,systemstream=true:"
        "video/mpeg,mpegversion=1,systemstream=false:audio/mpeg,mpegversion=1,layer=2\" ! "
        "filesink location=\"" +
        output + "\" filesrc location=" + SampleLocation(kVideo) +
        " ! mpegvideoparse ! enc.video_%u filesrc location=" + SampleLocation(kLayer2) +
        " ! mpegaudioparse ! enc.audio_%u");
    ASSERT_TRUE(run.bEos) << run.error;
    EXPECT_NE(run.summary.find("tarn-mux-summary"), std::string::npos);
    const tarnmux_e2e::ProcessResult reference =
        tarnmux_e2e::RunTarnmux({"-q", "--timing=decoder", "-o", dir.Path() + "/tarnmux.mpg",
                                 tarnmux_e2e::SamplePath(kVideo), tarnmux_e2e::SamplePath(kLayer2)},
                                dir.Path());
    ASSERT_EQ(reference.nExitCode, 0) << reference.err;
    ExpectMatch(output, dir.Path() + "/tarnmux.mpg", kSameStreamsAndAPassingCheck, dir.Path());
}

TEST(GstInspect, ShowsTheElementsPadsCapsAndPropertiesWithoutAWarning) {
    TARN_GST_REQUIRE_SYSTEM_PLUGINS();
    tarn::gst::test::InitGstreamer();
    const tarnmux_e2e::ProcessResult inspect =
        tarnmux_e2e::RunProgram({"gst-inspect-1.0", "tarnmpeg1mux"});
    ASSERT_EQ(inspect.nExitCode, 0) << inspect.err;
    EXPECT_EQ(inspect.err, "");
    for (const char* pszPart :
         {"Rank                     primary", "Klass                    Codec/Muxer",
          "SINK template: 'video_%u'", "SINK template: 'audio_%u'", "SRC template: 'src'",
          "systemstream: true", "systemstream: false", "layer: [ 1, 3 ]", "parsed: true",
          "timing              :", "Enum \"GstTarnMuxTiming\" Default: 0, \"decoder\"",
          "summary             :",
          "Filename                 " TARN_GST_PLUGIN_DIR "/libgsttarn.so"}) {
        EXPECT_NE(inspect.out.find(pszPart), std::string::npos) << pszPart;
    }
    EXPECT_EQ(inspect.out.find("WARN"), std::string::npos) << inspect.out;
}

}  // namespace
