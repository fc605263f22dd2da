// tarnmux on streams other tools made (FFmpeg's muxers, mpeg2enc, LAME, twolame) and on
// damaged or misnamed ones: each comes out right or is refused in words, never muxed wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {
namespace {

const char kVideo[] = "testsrc-352x288-25fps.m1v";
const char kLayer2[] = "sine-48k-stereo-192k.mp2";

// Offsets of every occurrence of the start code 00 00 01 code in bytes.
std::vector<size_t> StartCodes(const Bytes& bytes, unsigned char code) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) {
            offsets.push_back(i);
        }
    }
    return offsets;
}

// The length of the Layer III frame at p, from its header (MPEG-1, MPEG-2 or 2.5).
size_t LayerThreeFrameBytes(const unsigned char* p) {
    static const unsigned kMpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const unsigned kMpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const unsigned kSampleRates[] = {44100, 48000, 32000};
    const bool bMpeg1 = (p[1] & 0x18) == 0x18;
    const unsigned uDivisor = (p[1] & 0x18) == 0 ? 4 : bMpeg1 ? 1 : 2;
    const unsigned uKbps = (bMpeg1 ? kMpeg1Rates : kMpeg2Rates)[p[2] >> 4];
    const unsigned uRate = kSampleRates[(p[2] >> 2) & 3] / uDivisor;
    return (bMpeg1 ? 144000 : 72000) * uKbps / uRate + ((p[2] >> 1) & 1);
}

// Where the first frame begins: behind an ID3v2 tag when there is one.
size_t FirstFrameOffset(const Bytes& bytes) {
    if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return 0;
    return 10 + (size_t{bytes[6]} << 21 | size_t{bytes[7]} << 14 | size_t{bytes[8]} << 7 | bytes[9]);
}

class TarnmuxEncoders : public ::testing::Test {
protected:
    void SetUp() override {
        TARNMUX_E2E_REQUIRE_TOOLS("ffmpeg", "lame", "twolame", "mpeg2enc");
        ASSERT_FALSE(m_Dir.Path().empty());
    }

    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    ProcessResult Tarnmux(const std::vector<std::string>& args, ProcessOptions options = {}) {
        return RunTarnmux(args, m_Dir.Path(), std::move(options));
    }
    // tarnmux's stream meets the standard's decoder model: check --strict finds nothing.
    void ExpectStrictCheck(const std::string& output) {
        const ProcessResult check = Tarnmux({"check", "--strict", output});
        EXPECT_EQ(0, check.nExitCode) << check.out;
    }
    // Runs a tool that must succeed.
    void Make(const std::vector<std::string>& argv, ProcessOptions options = {}) {
        const ProcessResult run = RunProgram(argv, options);
        ASSERT_EQ(0, run.nExitCode) << argv[0] << ": " << run.err;
    }
    // A short MPEG-1 stream from mpeg2enc: FFmpeg's test pattern as YUV4MPEG frames.
    std::string Mpeg2encVideo(const std::string& name, int nFrames,
                              const std::string& size = "176x144") {
        const std::string y4m = Path(name + ".y4m");
        Make({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
              "testsrc=size=" + size + ":rate=25", "-frames:v", std::to_string(nFrames), "-f",
              "yuv4mpegpipe", "-pix_fmt", "yuv420p", y4m});
        const std::string video = Path(name);
        ProcessOptions fromY4m;
        fromY4m.stdinPath = y4m;
        Make({"mpeg2enc", "-v", "0", "-f", "0", "-o", video}, fromY4m);
        return video;
    }

    tarn::testing::ScopedTempDir m_Dir;
};

struct SystemStreamCase {
    const char* pszName;
    std::vector<std::string> ffmpegFormat;
    const char* pszWords;
};

// An MPEG-1 system stream is muxed as one whatever its name (tarnmux_system_inputs tests); an
// MPEG-2 program stream is refused.
TEST_F(TarnmuxEncoders, AProgramStreamIsRefusedWhateverItsName) {
    const std::vector<SystemStreamCase> cases = {
        {"ffmpeg-vob.mpv", {"-f", "vob"}, "an MPEG-2 program stream, not an elementary stream"},
        {"ffmpeg-vob.mp2", {"-f", "vob"}, "an MPEG-2 program stream, not an elementary stream"},
    };
    for (const SystemStreamCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string input = Path(c.pszName);
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i",
                                         SamplePath(kVideo), "-c", "copy"};
        argv.insert(argv.end(), c.ffmpegFormat.begin(), c.ffmpegFormat.end());
        argv.push_back(input);
        Make(argv);
        const ProcessResult run = Tarnmux({"-o", Path("out.mpg"), input, SamplePath(kLayer2)});
        EXPECT_EQ(2, run.nExitCode);
        EXPECT_EQ("tarnmux: " + input + ": cannot be muxed: " + c.pszWords + "\n", run.err);
        EXPECT_FALSE(Exists(Path("out.mpg")));
    }
}

TEST_F(TarnmuxEncoders, APackInsideVideoIsKeptWithAWarning) {
    Bytes video = ReadBytes(SamplePath(kVideo));
    const std::vector<size_t> gops = StartCodes(video, 0xB8);
    ASSERT_GE(gops.size(), 3u);
    const size_t iPack = gops[2];
    // An MPEG-1 pack header: SCR 0, mux rate 1.
    const Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x03};
    video.insert(video.begin() + static_cast<long>(iPack), pack.begin(), pack.end());
    WriteBytes(Path("joined.m1v"), video);

    const ProcessResult run = Tarnmux({"-q", "-o", Path("out.mpg"), Path("joined.m1v")});
    ASSERT_EQ(0, run.nExitCode) << run.err;
    ExpectStrictCheck(Path("out.mpg"));
    EXPECT_EQ("tarnmux: " + Path("joined.m1v") +
                  ": warning: 1 system start code inside the video (the first: 0xBA at offset " +
                  std::to_string(iPack) +
                  "), which no picture holds; they were kept as picture data\n",
              run.err);
    EXPECT_TRUE(PayloadOf(ReadSystemStream(Path("out.mpg")), 0xE0) == video);
}

struct CutPictureCase {
    const char* pszSize;
    unsigned uMacroblocks;  // of a picture
    bool bMpeg2enc;
};

// Whole streams of every size say nothing, however their slices span the rows (FFmpeg's span
// several); cut at 30, 60 and 90 % of the last picture, the warning names the last macroblock
// read whole, further on the more is kept.
TEST_F(TarnmuxEncoders, OnlyAVideoCutInsideItsLastPictureIsWarnedOf) {
    const std::vector<CutPictureCase> cases = {
        {"16x16", 1, false},      {"176x144", 99, false},   {"352x288", 396, false},
        {"640x480", 1200, false}, {"720x576", 1620, false}, {"1280x720", 3600, false},
        {"1920x1088", 8160, false}, {"176x144", 99, true},  {"720x576", 1620, true},
    };
    for (const CutPictureCase& c : cases) {
        const std::string name = std::string(c.bMpeg2enc ? "mpeg2enc-" : "ffmpeg-") + c.pszSize;
        SCOPED_TRACE(name);
        const std::string source = Path(name + ".m1v");
        if (c.bMpeg2enc) {
            Mpeg2encVideo(name + ".m1v", 6, c.pszSize);
        } else {
            Make({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                  std::string("testsrc2=size=") + c.pszSize + ":rate=25", "-t", "0.5", "-c:v",
                  "mpeg1video", "-bf", "2", "-g", "12", "-f", "mpeg1video", source});
            // The same video in FFmpeg's system stream: remuxed, it says nothing either.
            Make({"ffmpeg", "-nostdin", "-v", "error", "-i", source, "-c", "copy", "-f", "mpeg",
                  Path(name + ".mpg")});
            const ProcessResult remux = Tarnmux({"-q", "-o", Path("out.mpg"), Path(name + ".mpg")});
            EXPECT_EQ(0, remux.nExitCode);
            EXPECT_EQ("", remux.err);
            ExpectStrictCheck(Path("out.mpg"));
        }
        const Bytes whole = ReadBytes(source);
        const ProcessResult clean = Tarnmux({"-q", "-o", Path("out.mpg"), source});
        EXPECT_EQ(0, clean.nExitCode);
        EXPECT_EQ("", clean.err);
        // FFmpeg's streams here (no rate asked for) declare none and a 6 KiB buffer: decoder
        // timing's estimate holds for them at every size.
        ExpectStrictCheck(Path("out.mpg"));

        const std::vector<size_t> pictures = StartCodes(whole, 0x00);
        ASSERT_FALSE(pictures.empty());
        // The last picture's slices: from its first slice start code.
        size_t iSlices = whole.size();
        for (unsigned char code = 0x01; code <= 0xAF; ++code) {
            for (const size_t i : StartCodes(whole, code)) {
                if (i > pictures.back()) iSlices = std::min(iSlices, i);
            }
        }
        ASSERT_LT(iSlices, whole.size());
        unsigned uKeptBefore = 0;
        for (const size_t nPercent : {30, 60, 90}) {
            SCOPED_TRACE(nPercent);
            const size_t cbKept = iSlices + (whole.size() - iSlices) * nPercent / 100;
            const Bytes input(whole.begin(), whole.begin() + static_cast<long>(cbKept));
            const std::string cut = Path(name + "-cut.m1v");
            WriteBytes(cut, input);
            const ProcessResult run = Tarnmux({"-q", "-o", Path("out.mpg"), cut});
            ASSERT_EQ(0, run.nExitCode) << run.err;
            ExpectStrictCheck(Path("out.mpg"));
            const std::string head = "tarnmux: " + cut + ": warning: the last picture (number " +
                                     std::to_string(pictures.size()) +
                                     ") is cut short: it ends after macroblock ";
            const std::string tail =
                " of " + std::to_string(c.uMacroblocks) + "; its bytes were kept\n";
            ASSERT_EQ(0u, run.err.rfind(head, 0)) << run.err;
            ASSERT_GT(run.err.size(), head.size() + tail.size());
            EXPECT_EQ(tail, run.err.substr(run.err.size() - tail.size()));
            const unsigned uKept = static_cast<unsigned>(
                std::stoul(run.err.substr(head.size(), run.err.size() - head.size() - tail.size())));
            EXPECT_LT(uKept, c.uMacroblocks);
            if (c.uMacroblocks > 1 && nPercent > 30) {
                EXPECT_GT(uKept, uKeptBefore);
            }
            uKeptBefore = uKept;
            EXPECT_TRUE(PayloadOf(ReadSystemStream(Path("out.mpg")), 0xE0) == input);
        }
    }
}

struct EncoderCase {
    const char* pszName;
    std::vector<std::string> encode;  // the encoder's arguments before the input and output
    const char* pszTag;               // the header frame the encoder writes; nullptr for none
};

// LAME's header frame (CBR too) holds no audio: the stream muxes exactly as without it, and the
// summary says what was skipped. Streams without one are muxed as they always were.
TEST_F(TarnmuxEncoders, AnEncodersHeaderFrameIsSkippedAndTheAudioStartsAtZero) {
    const std::string wav = Path("tone.wav");
    Make({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=1:sample_rate=44100", "-ac", "2", wav});
    const std::vector<EncoderCase> cases = {
        {"lame-cbr.mp3", {"lame", "--quiet", "-b", "128"}, "Info"},
        {"lame-vbr.mp3", {"lame", "--quiet", "-V", "4"}, "Xing"},
        {"lame-mono-crc.mp3", {"lame", "--quiet", "-m", "m", "-p", "-b", "64"}, "Info"},
        {"lame-22k.mp3", {"lame", "--quiet", "--resample", "22.05", "-b", "64"}, "Info"},
        {"lame-id3.mp3", {"lame", "--quiet", "--add-id3v2", "--tt", "tone", "-b", "128"}, "Info"},
        {"lame-no-tag.mp3", {"lame", "--quiet", "-t", "-b", "128"}, nullptr},
        {"twolame.mp2", {"twolame", "--quiet", "-b", "192"}, nullptr},
    };
    for (const EncoderCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string input = Path(c.pszName);
        std::vector<std::string> argv = c.encode;
        argv.push_back(wav);
        argv.push_back(input);
        Make(argv);
        const Bytes bytes = ReadBytes(input);
        const size_t iFirst = FirstFrameOffset(bytes);
        ASSERT_LT(iFirst + 4, bytes.size());
        // The same stream with the header frame cut out by hand.
        Bytes audio = bytes;
        size_t cbHeader = 0;
        if (c.pszTag != nullptr) {
            cbHeader = LayerThreeFrameBytes(&bytes[iFirst]);
            audio.erase(audio.begin() + static_cast<long>(iFirst),
                        audio.begin() + static_cast<long>(iFirst + cbHeader));
        }
        WriteBytes(Path("audio-only.mp3"), audio);

        const ProcessResult run = Tarnmux({"--verify", "-o", Path("out.mpg"), input});
        ASSERT_EQ(0, run.nExitCode) << run.err;
        ExpectStrictCheck(Path("out.mpg"));
        const ProcessResult plain = Tarnmux({"-o", Path("plain.mpg"), Path("audio-only.mp3")});
        ASSERT_EQ(0, plain.nExitCode) << plain.err;
        EXPECT_TRUE(ReadBytes(Path("out.mpg")) == ReadBytes(Path("plain.mpg")));
        const std::string note = c.pszTag == nullptr
                                     ? std::string("header frame")
                                     : std::string("\n       the encoder's ") + c.pszTag +
                                           " header frame (" + std::to_string(cbHeader) +
                                           " bytes) was skipped: it holds no audio\n";
        EXPECT_EQ(c.pszTag != nullptr, Contains(run.err, note)) << run.err;
        // The frame count and duration are those of the audio alone.
        const std::string streamLine = plain.err.substr(plain.err.find("0xC0"));
        EXPECT_TRUE(Contains(run.err, streamLine.substr(0, streamLine.find(" ("))))
            << run.err << plain.err;
    }
}

}  // namespace
}  // namespace tarnmux_e2e
