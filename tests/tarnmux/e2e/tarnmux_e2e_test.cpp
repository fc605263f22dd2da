// tarnmux end to end, through the real multiplexer module: the bundled samples and many inputs
// muxed and read back, bad inputs refused before anything is written, damaged inputs muxed with
// a warning, and failed writes that leave no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarnmux_e2e {
namespace {

namespace fixtures = tarn::tarnmux::test;

// The tests below state these samples' sizes, frame counts and durations outright, so replacing a
// sample means updating those figures.
const char kVideo[] = "testsrc-352x288-25fps.m1v";
const char kLayer2[] = "sine-48k-stereo-192k.mp2";
const char kLayer3[] = "sine-44k1-stereo-128k.mp3";
// Every frame of the Layer II sample: 144 * 192000 / 48000 bytes, never padded.
constexpr size_t kLayer2FrameBytes = 576;

// GoogleTest builds a new fixture for each test, so every test starts with its own scratch
// directory and can compare the full list of files left in it.
class TarnmuxEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_Dir.Path().empty()); }

    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    ProcessResult Tarnmux(const std::vector<std::string>& args, ProcessOptions options = {}) {
        return RunTarnmux(args, m_Dir.Path(), std::move(options));
    }
    // Every file in the scratch directory, by name.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const std::string& path : m_Dir.Files())
            names.push_back(path.substr(path.rfind('/') + 1));
        // A directory lists its files in no fixed order; sorting lets the tests compare the result
        // with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    tarn::testing::ScopedTempDir m_Dir;
};

TEST_F(TarnmuxEndToEnd, TheSamplesBecomeAWellFormedStreamHoldingEveryInputByteForByte) {
    const std::string output = Path("samples.mpg");
    // Runs without -q, because the report on standard error is what the next checks read.
    const ProcessResult run = Tarnmux(
        {"--verify", "-o", output, SamplePath(kVideo), SamplePath(kLayer2), SamplePath(kLayer3)});
    ASSERT_EQ(0, run.nExitCode) << run.err;
    // The report goes to standard error even when the output is a file, which leaves standard
    // output to the stream itself when "-o -" is given.
    EXPECT_EQ("", run.out);
    // The figures follow from the samples: 100 pictures at 25 fps last 4.000 s, and 167 Layer II
    // frames of 576 bytes make 96192 bytes and last 167 * 1152 / 48000 = 4.008 s.
    for (const char* pszLine :
         {"0xE0 video: MPEG-1 video 352x288 25 fps, 100 pictures, 327963 bytes, 4.000 s",
          "0xC0 audio: MPEG-1 Layer II 48 kHz stereo 192 kb/s, 167 frames, 96192 bytes, 4.008 s",
          "0xC1 audio: MPEG-1 Layer III 44.1 kHz joint stereo 128 kb/s, 155 frames",
          "packs, overhead", "time: ", "verified: every stream's payload equals its input"}) {
        EXPECT_TRUE(Contains(run.err, pszLine)) << "missing: " << pszLine << "\n" << run.err;
    }

    // Has the check command read the file on its own, apart from the --verify pass made while
    // muxing.
    const ProcessResult check = Tarnmux({"check", output});
    EXPECT_EQ(0, check.nExitCode) << check.out;
    EXPECT_TRUE(Contains(check.out, "result: well formed")) << check.out;

    // The bundled samples carry nothing a parser leaves out: each stream's payload is the file.
    const SYSTEM_STREAM_REPORT report = ReadSystemStream(output);
    // Stream ids count up within each kind in command line order: the video gets 0xE0, the first
    // audio input 0xC0 and the second 0xC1.
    EXPECT_EQ(3u, report.streams.size());
    EXPECT_TRUE(PayloadOf(report, 0xE0) == ReadBytes(SamplePath(kVideo)));
    EXPECT_TRUE(PayloadOf(report, 0xC0) == ReadBytes(SamplePath(kLayer2)));
    EXPECT_TRUE(PayloadOf(report, 0xC1) == ReadBytes(SamplePath(kLayer3)));
    // Nothing but the output is left: the temporary file became it.
    EXPECT_EQ(std::vector<std::string>{"samples.mpg"}, Files());
}

TEST_F(TarnmuxEndToEnd, EveryRunOfTheSameInputsGivesTheSameBytesAlsoOnStandardOutput) {
    const std::vector<std::string> inputs = {SamplePath(kLayer3), SamplePath(kVideo),
                                             SamplePath(kLayer2)};
    std::vector<std::string> first = {"-q", "-o", Path("first.mpg")};
    std::vector<std::string> second = {"-q", "-o", Path("second.mpg")};
    std::vector<std::string> piped = {"-q", "-o", "-"};
    // All three runs get the same inputs in the same order, since the order decides the stream ids
    // and so the bytes.
    for (auto* pArgs : {&first, &second, &piped})
        pArgs->insert(pArgs->end(), inputs.begin(), inputs.end());
    ASSERT_EQ(0, Tarnmux(first).nExitCode);
    ASSERT_EQ(0, Tarnmux(second).nExitCode);
    ProcessOptions toFile;
    // Standard output goes to a file, so that the stream can be read back and compared like the
    // other two.
    toFile.stdoutPath = Path("piped.mpg");
    const ProcessResult run = Tarnmux(piped, toFile);
    ASSERT_EQ(0, run.nExitCode) << run.err;
    const Bytes bytes = ReadBytes(Path("first.mpg"));
    // Without this, three empty results would compare equal and the test would pass.
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == ReadBytes(Path("second.mpg")));
    EXPECT_TRUE(bytes == ReadBytes(Path("piped.mpg")));
}

TEST_F(TarnmuxEndToEnd, StandardInputAsAnInputGivesTheSameStreamAsTheFile) {
    ASSERT_EQ(0, Tarnmux({"-q", "-o", Path("files.mpg"), SamplePath(kVideo), SamplePath(kLayer3)})
                     .nExitCode);
    ProcessOptions piped;
    piped.stdinPath = SamplePath(kLayer3);
    // The "-" stands where the MP3 file stood in the first run, so both runs number their streams
    // alike. Leaving out -q lets the report show the name given to standard input.
    const ProcessResult run = Tarnmux({"-o", Path("piped.mpg"), SamplePath(kVideo), "-"}, piped);
    ASSERT_EQ(0, run.nExitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, "(standard input)")) << run.err;
    EXPECT_TRUE(ReadBytes(Path("files.mpg")) == ReadBytes(Path("piped.mpg")));
}

TEST_F(TarnmuxEndToEnd, SixteenInputsAreMuxedAndASeventeenthIsRefusedBeforeAnythingIsWritten) {
    std::vector<std::string> args = {"-q", "--verify", "-o", Path("sixteen.mpg")};
    // Alternates video and audio, which gives eight of each: ids 0xE0 to 0xE7 and 0xC0 to 0xC7.
    // The audio inputs take turns between Layer II and Layer III, so a swapped pair of neighbours
    // would show up in the payloads.
    for (int i = 0; i < 8; ++i) {
        args.push_back(SamplePath(kVideo));
        args.push_back(SamplePath(i % 2 == 0 ? kLayer2 : kLayer3));
    }
    const ProcessResult run = Tarnmux(args);
    ASSERT_EQ(0, run.nExitCode) << run.err;
    const SYSTEM_STREAM_REPORT report = ReadSystemStream(Path("sixteen.mpg"));
    EXPECT_TRUE(report.IsValid());
    EXPECT_EQ(16u, report.streams.size());
    for (unsigned char n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(PayloadOf(report, 0xE0 + n) == ReadBytes(SamplePath(kVideo)));
        EXPECT_TRUE(PayloadOf(report, 0xC0 + n) ==
                    ReadBytes(SamplePath(n % 2 == 0 ? kLayer2 : kLayer3)));
    }

    // Index 3 is the output path that follows "-o" in the list above; an option added before it
    // would shift the index. The new name makes any file from the refused run visible in the
    // directory list.
    args[3] = Path("seventeen.mpg");
    args.push_back(SamplePath(kLayer2));
    const ProcessResult refused = Tarnmux(args);
    // These tests expect exit code 2 when the command or an input is refused, and 1 when creating
    // or writing the output fails.
    EXPECT_EQ(2, refused.nExitCode);
    EXPECT_TRUE(Contains(refused.err, "too many inputs: 17 given, at most 16")) << refused.err;
    EXPECT_EQ(std::vector<std::string>{"sixteen.mpg"}, Files());
}

// Joins n copies of one frame, so that the input has the run of frames by which audio is
// recognised.
fixtures::Bytes Repeat(const fixtures::Bytes& frame, int n) {
    fixtures::Bytes bytes;
    for (int i = 0; i < n; ++i) fixtures::Append(&bytes, frame);
    return bytes;
}

// The sequence extension is what marks the stream as MPEG-2. It directly follows the 12-byte
// sequence header, which is the offset 12 that the expected message names.
fixtures::Bytes Mpeg2Video() {
    fixtures::Bytes bytes = fixtures::SequenceHeader();
    fixtures::Append(&bytes, fixtures::SequenceExtension());
    fixtures::Append(&bytes, fixtures::GopHeader(true));
    fixtures::Append(&bytes, fixtures::Picture(0, 1));
    fixtures::Append(&bytes, fixtures::Picture(1, 2));
    return bytes;
}

// A linear congruential generator with a fixed seed: every run of the test gets the same bytes, so
// the outcome cannot change by chance. The state wraps at 32 bits, which is well defined for
// unsigned numbers, and each byte comes from bits 16 to 23.
fixtures::Bytes NoiseBytes(size_t cb) {
    fixtures::Bytes bytes;
    unsigned state = 12345;
    for (size_t i = 0; i < cb; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<unsigned char>(state >> 16));
    }
    return bytes;
}

// One refused input and the message it earns.
struct BadInput {
    const char* pszName;
    fixtures::Bytes bytes;
    // False when the test must not write the file, because it is to be missing or is already there
    // as a directory; the bytes are then ignored.
    bool bCreate;
    // The message after the program name and the path, without the newline at its end.
    const char* pszWords;
};

TEST_F(TarnmuxEndToEnd, InputsThatCannotBeMuxedAreRefusedByNameAndNothingIsWritten) {
    // An MPEG-2.5 Layer III stream. Its frames below are 72 * 32000 / 8000 = 288 bytes long, so
    // they follow one another without gaps and the sample rate is the only ground for refusal.
    fixtures::AudioFields mpeg25At8k;
    mpeg25At8k.uVersionBits = 0;
    mpeg25At8k.uLayerBits = 1;
    mpeg25At8k.uBitRateIndex = 4;     // 32 kb/s
    mpeg25At8k.uSampleRateIndex = 2;  // 8000 Hz
    // With bit rate index 0 the header does not tell the frame's length, so the 500 bytes used
    // below are a free choice.
    fixtures::AudioFields freeFormat;
    freeFormat.uBitRateIndex = 0;
    const Bytes mpeg2Pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                             0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    // Has the name of an audio file, so that only opening or reading it can show that it is a
    // directory.
    std::filesystem::create_directory(Path("directory.mp2"));
    // Each message a refused input can earn, word for word.
    const std::vector<BadInput> cases = {
        {"missing.mp2", {}, false, "cannot read: No such file or directory"},
        {"directory.mp2", {}, false, "cannot read: Is a directory"},
        {"empty.mp2", {}, true, "cannot be muxed: the input is empty"},
        {"noise.bin", NoiseBytes(20000), true,
         "cannot be muxed: neither MPEG-1 video nor MPEG audio: it begins with no video sequence "
         "header and no run of MPEG audio frames"},
        {"pack.m1v", {0x00, 0x00, 0x01, 0xBA, 0x00, 0x00}, true,
         "cannot be muxed: a system stream (it opens with a pack start code), not an "
         "elementary stream"},
        {"program.mpv", mpeg2Pack, true,
         "cannot be muxed: an MPEG-2 program stream, not an elementary stream"},
        {"mpeg2.m2v", Mpeg2Video(), true,
         "cannot be muxed: MPEG-2 video (a sequence extension at offset 12): only MPEG-1 video "
         "can be muxed"},
        {"low-rate.mp3", Repeat(fixtures::AudioFrame(mpeg25At8k, 288), 12), true,
         "cannot be muxed: audio at 8000 Hz is below the 16000 Hz the multiplexer accepts"},
        {"free-format.mp2", Repeat(fixtures::AudioFrame(freeFormat, 500), 12), true,
         "cannot be muxed: free-format MPEG audio (bit rate index 0 at offset 0): only streams "
         "with a standard bit rate can be muxed"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string input = Path(c.pszName);
        if (c.bCreate) WriteBytes(input, c.bytes);
        // A good input beside the bad one: still nothing may be written.
        const ProcessResult run = Tarnmux({"-o", Path("out.mpg"), SamplePath(kVideo), input});
        EXPECT_EQ(2, run.nExitCode);
        // Compares the whole of standard error, so a second message or a stray warning also fails
        // the case.
        EXPECT_EQ("tarnmux: " + input + ": " + c.pszWords + "\n", run.err);
        EXPECT_FALSE(Exists(Path("out.mpg")));
        // Inputs of earlier cases stay in the directory, so a fixed list would not do. Any name
        // beginning with "out" counts as a leftover, which also catches a temporary file named
        // after the output.
        for (const std::string& name : Files()) EXPECT_NE("out", name.substr(0, 3)) << name;
    }
}

TEST_F(TarnmuxEndToEnd, TheOutputCannotBeAnInputUnderAnotherName) {
    const Bytes video = ReadBytes(SamplePath(kVideo));
    WriteBytes(Path("video.m1v"), video);
    // The two paths differ as text but lead to the same file, so comparing the strings would not
    // be enough to notice it.
    const ProcessResult run =
        Tarnmux({"-o", Path("./video.m1v"), Path("video.m1v"), SamplePath(kLayer2)});
    EXPECT_EQ(2, run.nExitCode);
    EXPECT_TRUE(Contains(run.err, "the output is the same file as the input")) << run.err;
    // The input must survive: writing the output would have replaced the very bytes being read.
    EXPECT_TRUE(ReadBytes(Path("video.m1v")) == video);
    EXPECT_EQ(std::vector<std::string>{"video.m1v"}, Files());
}

// A named pipe or a device gives nothing back to read: --verify is refused before anything is
// opened, where it once waited for ever for the pipe's writer after the run.
TEST_F(TarnmuxEndToEnd, VerifyOntoAPipeOrADeviceIsRefusedBeforeAnythingIsWritten) {
    const std::string fifo = Path("out.fifo");
    // No process opens the other end, so a run that opened the pipe would block here instead of
    // failing.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const std::string& output : {fifo, std::string("/dev/null")}) {
        const ProcessResult run =
            Tarnmux({"--verify", "-o", output, SamplePath(kVideo), SamplePath(kLayer2)});
        EXPECT_EQ(2, run.nExitCode) << output;
        EXPECT_EQ("tarnmux: " + output +
                      ": --verify reads the output back, which a pipe or a device does not allow\n",
                  run.err);
    }
    // The refused runs left the pipe in place and added no temporary file beside it.
    EXPECT_EQ(std::vector<std::string>{"out.fifo"}, Files());
}

TEST_F(TarnmuxEndToEnd, JunkBetweenFramesAndACutLastFrameAreLeftOutWithAWarning) {
    const Bytes layer2 = ReadBytes(SamplePath(kLayer2));
    // The first ten frames are 5760 bytes, so the junk lands exactly between two frames. Its bytes
    // are 0x20, which cannot begin a frame, since a frame header starts with 0xFF.
    Bytes junk(layer2.begin(), layer2.begin() + 10 * kLayer2FrameBytes);
    junk.insert(junk.end(), 37, 0x20);
    junk.insert(junk.end(), layer2.begin() + 10 * kLayer2FrameBytes, layer2.end());
    WriteBytes(Path("junk.mp2"), junk);
    // Takes 100 bytes off the last frame, so 576 - 100 = 476 bytes of it remain; that is the
    // number the warning must give.
    const Bytes cut(layer2.begin(), layer2.end() - 100);
    WriteBytes(Path("cut.mp2"), cut);

    // The -q option silences the report but not the warnings, which the checks below rely on.
    const ProcessResult run = Tarnmux({"-q", "--verify", "-o", Path("out.mpg"), SamplePath(kVideo),
                                       Path("junk.mp2"), Path("cut.mp2")});
    ASSERT_EQ(0, run.nExitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, Path("junk.mp2") + ": warning: skipped 37 bytes")) << run.err;
    EXPECT_TRUE(Contains(run.err, Path("cut.mp2") + ": warning: the last frame is cut short; its " +
                                      std::to_string(kLayer2FrameBytes - 100) + " bytes"))
        << run.err;
    const SYSTEM_STREAM_REPORT report = ReadSystemStream(Path("out.mpg"));
    // Once the 37 bytes are skipped, the payload is the original sample again.
    EXPECT_TRUE(PayloadOf(report, 0xC0) == layer2);
    // The cut frame is left out whole, not just its missing part: 166 of the 167 frames remain.
    EXPECT_TRUE(PayloadOf(report, 0xC1) == Bytes(layer2.begin(), layer2.end() - kLayer2FrameBytes));
}

TEST_F(TarnmuxEndToEnd, AWriteStoppedByAFileSizeLimitLeavesTheEarlierFileIntact) {
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteBytes(Path("out.mpg"), earlier);
    ProcessOptions limited;
    // 64 KiB is far below the 327,963 bytes of the video alone, so the limit is certain to be
    // reached while the output is being written.
    limited.llFileSizeLimit = 64 * 1024;
    const ProcessResult run =
        Tarnmux({"-o", Path("out.mpg"), SamplePath(kVideo), SamplePath(kLayer2)}, limited);
    EXPECT_EQ(1, run.nExitCode);
    EXPECT_TRUE(Contains(run.err, "tarnmux: " + Path("out.mpg") + ": cannot write: File too large\n"))
        << run.err;
    // The earlier file keeps its content because the new stream goes to a temporary file, which
    // takes the output's name only on success.
    EXPECT_TRUE(ReadBytes(Path("out.mpg")) == earlier);
    EXPECT_EQ(std::vector<std::string>{"out.mpg"}, Files());
}

TEST_F(TarnmuxEndToEnd, AnOutputThatCannotBeCreatedLeavesNoFile) {
    // An ordinary file in place of the parent directory makes creation fail for every user,
    // whereas a directory without write permission would not stop root.
    WriteBytes(Path("plain-file"), {'x'});
    const std::string output = Path("plain-file/out.mpg");
    const ProcessResult run = Tarnmux({"-o", output, SamplePath(kVideo)});
    EXPECT_EQ(1, run.nExitCode);
    EXPECT_TRUE(Contains(run.err, "tarnmux: " + output + ": cannot create the output: "))
        << run.err;
    EXPECT_TRUE(Contains(run.err, ": Not a directory\n")) << run.err;
    EXPECT_EQ(std::vector<std::string>{"plain-file"}, Files());
}

TEST_F(TarnmuxEndToEnd, ARegisteredMultiplexerIsCreatedThroughItsRegistration) {
    // The file the register command is expected to write, inside the scratch directory that is
    // handed to every run.
    const std::string registry = m_Dir.Path() + "/registry";
    const ProcessResult registered = Tarnmux({"register", InstalledModulePath()});
    ASSERT_EQ(0, registered.nExitCode) << registered.err;
    const Bytes entries = ReadBytes(registry);
    EXPECT_TRUE(Contains(std::string(entries.begin(), entries.end()),
                         "A3ADE547-B67E-4B97-B804-32C7BEA85814"));
    // Runs with the same scratch directory, so the registration made above is in force. Comparing
    // the payload shows that the multiplexer created this way really works.
    const ProcessResult run = Tarnmux({"-q", "-o", Path("out.mpg"), SamplePath(kLayer2)});
    EXPECT_EQ(0, run.nExitCode) << run.err;
    EXPECT_TRUE(PayloadOf(ReadSystemStream(Path("out.mpg")), 0xC0) ==
                ReadBytes(SamplePath(kLayer2)));
}

}  // namespace
}  // namespace tarnmux_e2e
