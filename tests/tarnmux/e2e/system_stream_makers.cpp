/*
 * Makes one system stream from the bundled samples with a chosen muxer and records which sample
 * each stream id should carry, so that tests can compare what they read back. CommandFor picks the
 * command line and MakeSystemStream runs it; the inputs in the first must agree with the id table
 * in the second. The fixture's SetUp checks for the outside tools before any test body runs.
 */
#include "tests/tarnmux/e2e/system_stream_makers.h"

#include <cstdlib>

namespace tarnmux_e2e {

namespace {

constexpr const char* kVideo = "testsrc-352x288-25fps.m1v";
constexpr const char* kAudio48k = "sine-48k-stereo-192k.mp2";
constexpr const char* kAudio44k = "sine-44k1-stereo-128k.mp3";

std::vector<std::string> CommandFor(Muxer muxer, const std::string& output) {
    const std::string video = SamplePath(kVideo);
    switch (muxer) {
        case Muxer::Tarnmux:
            // The audio order matters: MakeSystemStream expects the 48 kHz sample in 0xC0 and the
            // 44.1 kHz one in 0xC1.
            return {TARNMUX_PATH,         "-q", "-o", output, video, SamplePath(kAudio48k),
                    SamplePath(kAudio44k)};
        case Muxer::TarnmuxBlock:
            return {TARNMUX_PATH, "-q", "--timing=block", "-o", output, video,
                    SamplePath(kAudio48k), SamplePath(kAudio44k)};
        case Muxer::Ffmpeg:
            // Stream copy keeps FFmpeg from re-encoding, so the output carries the samples' own
            // coded data.
            return {"ffmpeg", "-nostdin", "-v",
                    "error",  "-y",       "-i",
                    video,    "-i",       SamplePath(kAudio48k),
                    "-map",   "0",        "-map",
                    "1",      "-c",       "copy",
                    "-f",     "mpeg",     output};
        case Muxer::MplexGeneric:
            return {"mplex", "-v", "0", "-f", "0", "-o", output, video, SamplePath(kAudio48k)};
        case Muxer::MplexVcd:
            return {"mplex", "-v", "0", "-f", "1", "-o", output, video, SamplePath(kAudio44k)};
    }
    return {};
}

}  // namespace

// TarnmuxBlock has no entry, so tests over this table do not cover it and must name it themselves.
const MUXER_CASE kMuxers[4] = {
    {"tarnmux", Muxer::Tarnmux},
    {"ffmpeg", Muxer::Ffmpeg},
    {"mplex_f0", Muxer::MplexGeneric},
    {"mplex_f1_vcd", Muxer::MplexVcd},
};

MADE_STREAM MakeSystemStream(Muxer muxer, const std::string& dir) {
    MADE_STREAM made;
    // The enumerator's number keeps muxers apart in one directory: Ffmpeg is 1 and writes
    // made-1.mpg. A second call with the same muxer and directory uses the same path again.
    const std::string output = dir + "/made-" + std::to_string(static_cast<int>(muxer)) + ".mpg";
    ProcessOptions options;
    options.environment.emplace_back("TARN_REGISTRY", dir + "/registry");
    const ProcessResult run = RunProgram(CommandFor(muxer, output), options);
    EXPECT_EQ(0, run.nExitCode) << run.err;
    if (run.nExitCode != 0) return made;
    made.path = output;
    made.streams.emplace_back(0xE0, SamplePath(kVideo));
    if (muxer == Muxer::Tarnmux || muxer == Muxer::TarnmuxBlock) {
        made.streams.emplace_back(0xC0, SamplePath(kAudio48k));
        made.streams.emplace_back(0xC1, SamplePath(kAudio44k));
    } else {
        // The Video CD command is given the 44.1 kHz sample, the other two outside muxers the 48
        // kHz one.
        made.streams.emplace_back(0xC0,
                                  SamplePath(muxer == Muxer::MplexVcd ? kAudio44k : kAudio48k));
    }
    return made;
}

void CSystemStreamTest::SetUp() {
    if (!OnPath("ffmpeg") || !OnPath("mplex")) {
        const char* pszCi = std::getenv("CI");
        if (pszCi != nullptr && std::string(pszCi) == "true") {
            // FAIL and GTEST_SKIP both return from SetUp, and GoogleTest then does not run the
            // test body.
            FAIL() << "ffmpeg or mplex is missing; scripts/install-deps installs them";
        }
        GTEST_SKIP() << "ffmpeg or mplex is missing; scripts/install-deps installs them";
    }
    ASSERT_FALSE(m_Dir.Path().empty());
}

}  // namespace tarnmux_e2e
