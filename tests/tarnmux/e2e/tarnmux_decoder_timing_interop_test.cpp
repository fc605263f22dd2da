// Decoder timing on streams real encoders made (FFmpeg's mpeg1video at every frame rate, with
// and without B-pictures, open and closed GOPs, CBR and VBR; mpeg2enc; FFmpeg's mp2, LAME and
// twolame): `tarnmux check --strict` finds nothing, FFmpeg decodes every stream to the same
// pictures and samples as the elementary stream (the checksums of framemd5, its times left
// out: they are the system stream's), libmpeg2's mpeg2dec decodes each video stream of it to the
// pictures of the elementary stream, and GStreamer plays the stream without an error.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {
namespace {

struct ENCODED {
    const char* pszName;
    std::vector<std::vector<std::string>> videos;  // FFmpeg's options after the test source
    std::vector<std::vector<std::string>> audios;  // a command; "OUT" is the file it writes
    bool bMpeg2encVideo = false;
    const char* pszPattern = "testsrc=size=352x288";  // FFmpeg's test pattern
};

void PrintTo(const ENCODED& c, std::ostream* os) { *os << c.pszName; }

std::vector<std::string> Cbr(const char* pszRate, const char* pszKbps) {
    const std::string kbps = std::string(pszKbps) + "k";
    return {"-r", pszRate, "-b:v", kbps, "-minrate", kbps, "-maxrate", kbps, "-bufsize", "327680"};
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kMp2 = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                       "sine=f=440:r=48000", "-t", "6", "-ac", "2", "-c:a", "mp2",
                                       "-b:a", "192k", "-f", "mp2", "OUT"};

std::vector<ENCODED> Cases() {
    const std::vector<std::string> b2 = {"-bf", "2", "-g", "12"};
    return {
        {"Film23_976ThreeB", {With(Cbr("24000/1001", "1500"), {"-bf", "3", "-g", "15"})}, {kMp2}},
        {"Film24", {With(Cbr("24", "1200"), b2)}, {kMp2}},
        {"Pal25ClosedGops", {With(Cbr("25", "1150"), {"-bf", "2", "-g", "15", "-flags", "+cgop",
                                                         "-sc_threshold", "1000000000"})},
         {kMp2}},
        {"Ntsc29_97OneB", {With(Cbr("30000/1001", "2000"), {"-bf", "1", "-g", "18"})}, {kMp2}},
        {"Thirty", {With(Cbr("30", "1000"), {"-bf", "0", "-g", "30"})}, {kMp2}},
        {"Fifty", {With(Cbr("50", "3000"), b2)}, {kMp2}},
        {"Sixty59_94LongGop", {With(Cbr("60000/1001", "3000"), {"-bf", "2", "-g", "60"})}, {kMp2}},
        {"SixtyIntraOnly", {With(Cbr("60", "6000"), {"-g", "1"})}, {kMp2}},
        {"VbrQuality", {{"-r", "25", "-q:v", "4", "-bf", "2", "-g", "12"}}, {kMp2}},
        // FFmpeg's defaults declare no rate and a 6 KiB buffer for pictures of 40 to 140 KiB.
        {"Defaults720x576", {{"-r", "25"}}, {kMp2}, false, "testsrc2=size=720x576"},
        {"Defaults1920x1088", {{"-r", "25"}}, {kMp2}, false, "testsrc2=size=1920x1088"},
        {"LameCbrAndVbr",
         {With(Cbr("25", "1150"), b2)},
         {{"sh", "-c",
           "ffmpeg -nostdin -v error -f lavfi -i sine=f=330:r=44100 -t 6 -f wav - | lame --quiet "
           "-b 128 - OUT"},
          {"sh", "-c",
           "ffmpeg -nostdin -v error -f lavfi -i sine=f=550:r=32000 -t 6 -f wav - | lame --quiet "
           "-V 2 - OUT"}}},
        {"Twolame", {With(Cbr("25", "1150"), b2)},
         {{"sh", "-c",
           "ffmpeg -nostdin -v error -f lavfi -i sine=f=660:r=48000 -t 6 -ac 2 -f s16le - | "
           "twolame --quiet -r -s 48000 -N 2 -b 256 - OUT"}}},
        {"Mpeg2enc", {}, {kMp2}, true},
        {"TwoVideosThreeAudios",
         {With(Cbr("25", "800"), b2), With(Cbr("25", "600"), {"-bf", "0", "-g", "25"})},
         {kMp2, kMp2, {"sh", "-c",
                       "ffmpeg -nostdin -v error -f lavfi -i sine=f=220:r=24000 -t 6 -f wav - | "
                       "lame --quiet -b 64 - OUT"}}},
    };
}

class TarnmuxDecoderTimingInterop : public ::testing::TestWithParam<ENCODED> {
protected:
    void SetUp() override {
        TARNMUX_E2E_REQUIRE_TOOLS("ffmpeg", "lame", "twolame", "mpeg2enc");
        ASSERT_FALSE(m_Dir.Path().empty());
    }
    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    void Make(const std::vector<std::string>& argv, ProcessOptions options = {}) {
        const ProcessResult run = RunProgram(argv, options);
        ASSERT_EQ(0, run.nExitCode) << argv[0] << ": " << run.err;
    }
    // framemd5's checksums of one stream, one per decoded picture or audio frame.
    std::vector<std::string> Checksums(const std::string& path, const std::string& map) {
        const ProcessResult run = RunProgram(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", map, "-f", "framemd5", "-"});
        EXPECT_EQ(0, run.nExitCode) << run.err;
        EXPECT_EQ("", run.err) << path << " " << map;
        std::vector<std::string> sums;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') continue;
            sums.push_back(line.substr(line.rfind(',') + 1));
        }
        return sums;
    }
    tarn::testing::ScopedTempDir m_Dir;
};

TEST_P(TarnmuxDecoderTimingInterop, ChecksCleanAndDecodesToTheSamePicturesAndSamples) {
    const ENCODED& c = GetParam();
    std::vector<std::string> videos, audios;
    for (size_t i = 0; i < c.videos.size(); ++i) {
        videos.push_back(Path("v" + std::to_string(i) + ".m1v"));
        Make(With(With({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        std::string(c.pszPattern) + ":rate=60", "-t", "6", "-c:v",
                        "mpeg1video"},
                       c.videos[i]),
                  {"-f", "mpeg1video", videos.back()}));
    }
    if (c.bMpeg2encVideo) {
        const std::string y4m = Path("v.y4m");
        Make({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=25",
              "-t", "6", "-f", "yuv4mpegpipe", "-pix_fmt", "yuv420p", y4m});
        videos.push_back(Path("mpeg2enc.m1v"));
        ProcessOptions fromY4m;
        fromY4m.stdinPath = y4m;
        Make({"mpeg2enc", "-v", "0", "-f", "0", "-o", videos.back()}, fromY4m);
    }
    for (size_t i = 0; i < c.audios.size(); ++i) {
        audios.push_back(Path("a" + std::to_string(i) + (c.audios[i][0] == "sh" ? ".mp3" : ".mp2")));
        std::vector<std::string> argv = c.audios[i];
        for (std::string& arg : argv) {
            for (size_t at = arg.find("OUT"); at != std::string::npos; at = arg.find("OUT")) {
                arg.replace(at, 3, audios.back());
            }
        }
        Make(argv);
    }
    if (HasFatalFailure()) return;
    const std::string output = Path("out.mpg");
    std::vector<std::string> args = {"-q", "--timing=decoder", "-o", output};
    args.insert(args.end(), videos.begin(), videos.end());
    args.insert(args.end(), audios.begin(), audios.end());
    const ProcessResult mux = RunTarnmux(args, m_Dir.Path());
    ASSERT_EQ(0, mux.nExitCode) << mux.err;
    EXPECT_EQ("", mux.err);
    const ProcessResult check = RunTarnmux({"check", "--strict", output}, m_Dir.Path());
    EXPECT_EQ(0, check.nExitCode) << check.out;

    // The streams' own bytes decoded alone: the inputs, but for LAME's header frame, which
    // tarnmux leaves out and FFmpeg would read as gapless trimming.
    const SYSTEM_STREAM_REPORT report = ReadSystemStream(output);
    auto expectSame = [&](const char* pszKind, size_t i, BYTE bStreamId, const char* pszExt) {
        const std::string alone = Path("alone" + std::to_string(bStreamId) + pszExt);
        WriteBytes(alone, PayloadOf(report, bStreamId));
        const std::vector<std::string> muxed =
            Checksums(output, std::string("0:") + pszKind + ":" + std::to_string(i));
        EXPECT_FALSE(muxed.empty());
        EXPECT_EQ(Checksums(alone, std::string("0:") + pszKind + ":0"), muxed) << alone;
    };
    for (size_t i = 0; i < videos.size(); ++i) {
        EXPECT_TRUE(PayloadOf(report, BYTE(0xE0 + i)) == ReadBytes(videos[i])) << videos[i];
        expectSame("v", i, BYTE(0xE0 + i), ".m1v");
        if (!OnPath("mpeg2dec")) continue;
        // The checksum of every picture mpeg2dec decodes, from the system stream's track i
        // and from the elementary stream.
        const ProcessResult muxed =
            RunProgram({"mpeg2dec", "-s" + std::to_string(i), "-o", "md5", output});
        const ProcessResult alone = RunProgram({"mpeg2dec", "-o", "md5", videos[i]});
        EXPECT_EQ(0, muxed.nExitCode) << muxed.err;
        EXPECT_FALSE(muxed.out.empty());
        EXPECT_EQ(alone.out, muxed.out) << videos[i];
    }
    for (size_t i = 0; i < audios.size(); ++i) {
        expectSame("a", i, BYTE(0xC0 + i), audios[i].ends_with(".mp3") ? ".mp3" : ".mp2");
    }
    if (OnPath("gst-launch-1.0")) {
        // playbin decodes a video and an audio stream as fast as it can; any error fails it.
        const ProcessResult play = RunProgram(
            {"timeout", "120", "gst-launch-1.0", "-q", "playbin", "uri=file://" + output,
             "video-sink=fakesink sync=false", "audio-sink=fakesink sync=false"});
        EXPECT_EQ(0, play.nExitCode) << play.out << play.err;
        EXPECT_FALSE(Contains(play.out + play.err, "WARNING")) << play.out << play.err;
    }
}

std::string Label(const ::testing::TestParamInfo<ENCODED>& param) { return param.param.pszName; }

INSTANTIATE_TEST_SUITE_P(Encoders, TarnmuxDecoderTimingInterop, ::testing::ValuesIn(Cases()),
                         Label);

}  // namespace
}  // namespace tarnmux_e2e
