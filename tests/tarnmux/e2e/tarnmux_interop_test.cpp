// tarnmux's output as FFmpeg sees it: ffprobe finds the right streams and durations, and
// `ffmpeg -c copy` extracts every stream byte for byte as it went in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {
namespace {

struct Input {
    const char* pszFile;
    const char* pszCodec;  // as ffprobe names it
    double dDuration;      // seconds, from the stream itself
    double dTolerance;
    const char* pszMap;     // the stream in ffmpeg's numbering
    const char* pszFormat;  // the raw format it is copied into
};

// Only the I-pictures of the video carry time stamps, so ffprobe estimates the video's
// duration from the last one: up to a GOP (12 pictures, 0.48 s) short.
const Input kInputs[] = {
    {"testsrc-352x288-25fps.m1v", "mpeg1video", 4.0, 0.5, "0:v:0", "mpeg1video"},
    {"sine-48k-stereo-192k.mp2", "mp2", 4.008, 0.03, "0:a:0", "mp2"},
    {"sine-44k1-stereo-128k.mp3", "mp3", 4.049, 0.03, "0:a:1", "mp3"},
};

class TarnmuxInterop : public ::testing::Test {
protected:
    void SetUp() override {
        TARNMUX_E2E_REQUIRE_TOOLS("ffmpeg", "ffprobe");
        ASSERT_FALSE(m_Dir.Path().empty());
    }

    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }

    tarn::testing::ScopedTempDir m_Dir;
};

// ffprobe's "codec_name,codec_type,duration" lines, one per stream.
std::vector<std::vector<std::string>> ProbeStreams(const std::string& path) {
    const ProcessResult probe = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                            "stream=codec_name,duration", "-of", "csv=p=0", path});
    EXPECT_EQ(0, probe.nExitCode) << probe.err;
    EXPECT_EQ("", probe.err);
    std::vector<std::vector<std::string>> streams;
    std::istringstream lines(probe.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ',')) fields.push_back(field);
        streams.push_back(fields);
    }
    return streams;
}

TEST_F(TarnmuxInterop, FfmpegReadsTheSamplesOutputAndCopiesEveryStreamBackByteForByte) {
    const std::string output = Path("samples.mpg");
    std::vector<std::string> args = {"--verify", "-o", output};
    for (const Input& input : kInputs) args.push_back(SamplePath(input.pszFile));
    const ProcessResult run = RunTarnmux(args, m_Dir.Path());
    ASSERT_EQ(0, run.nExitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, "verified")) << run.err;
    const ProcessResult check = RunTarnmux({"check", "--strict", output}, m_Dir.Path());
    EXPECT_EQ(0, check.nExitCode) << check.out;

    const auto streams = ProbeStreams(output);
    ASSERT_EQ(std::size(kInputs), streams.size());
    for (size_t i = 0; i < std::size(kInputs); ++i) {
        const Input& input = kInputs[i];
        SCOPED_TRACE(input.pszFile);
        ASSERT_EQ(2u, streams[i].size());
        EXPECT_EQ(input.pszCodec, streams[i][0]);
        EXPECT_NEAR(input.dDuration, std::atof(streams[i][1].c_str()), input.dTolerance);

        const std::string extracted = Path(std::string("extracted-") + input.pszFile);
        const ProcessResult copy = RunProgram(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-map", input.pszMap, "-c", "copy",
             "-f", input.pszFormat, "-write_xing", "0", "-id3v2_version", "0", extracted});
        ASSERT_EQ(0, copy.nExitCode) << copy.err;
        EXPECT_TRUE(ReadBytes(extracted) == ReadBytes(SamplePath(input.pszFile)))
            << "differs after the round trip";
    }
}

TEST_F(TarnmuxInterop, FfprobeFindsAllSixteenStreamsOfAFullRun) {
    std::vector<std::string> args = {"-q", "-o", Path("sixteen.mpg")};
    for (int i = 0; i < 8; ++i) {
        args.push_back(SamplePath(kInputs[0].pszFile));
        args.push_back(SamplePath(kInputs[1 + i % 2].pszFile));
    }
    const ProcessResult run = RunTarnmux(args, m_Dir.Path());
    ASSERT_EQ(0, run.nExitCode) << run.err;
    const ProcessResult check =
        RunTarnmux({"check", "--strict", Path("sixteen.mpg")}, m_Dir.Path());
    EXPECT_EQ(0, check.nExitCode) << check.out;
    const auto streams = ProbeStreams(Path("sixteen.mpg"));
    ASSERT_EQ(16u, streams.size());
    int nVideo = 0;
    for (const auto& stream : streams) nVideo += !stream.empty() && stream[0] == "mpeg1video";
    EXPECT_EQ(8, nVideo);
}

}  // namespace
}  // namespace tarnmux_e2e
