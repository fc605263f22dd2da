// `tarnmux extract` on system streams that tarnmux, FFmpeg and mplex made of the bundled
// samples: every stream comes back byte for byte under its own name, one stream can go to
// standard output, and a run that fails leaves no file under a final name; it writes neither onto
// its input nor to a terminal, and names each track it leaves out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "systemstream/system_stream_file.h"
#include "tests/tarnmux/e2e/system_stream_makers.h"

namespace tarnmux_e2e {
namespace {

// Gives a test a scratch directory with an empty subdirectory to extract into, and lists what
// ended up there. The tests share one pattern: make a system stream with a muxer, run tarnmux on
// it as a separate process, then compare exit code, standard error and extracted bytes with the
// source samples or with an independent parse of the stream. Comparing the whole directory
// listing, not just the expected files, is what exposes leftovers of a failed run. Tests that pass
// m_Out to the stream maker put the input itself there, so its name is then the only one allowed.
class TarnmuxExtract : public CSystemStreamTest {
protected:
    void SetUp() override {
        CSystemStreamTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        m_Out = Path("out");
        std::filesystem::create_directory(m_Out);
    }

    // The names in the output directory, sorted.
    std::vector<std::string> OutputNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_Out)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator yields entries in an unspecified order; callers compare the list with
        // ==, so it must be sorted.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Lies below m_Dir, so files written directly into m_Dir do not show up in OutputNames.
    std::string m_Out;
};

// Two upper-case digits, as tarnmux writes stream ids in file names and messages: 192 gives
// "0xC0", 5 of the 8 bytes with the terminator.
std::string Hex(unsigned char b) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "0x%02X", b);
    return sz;
}

// Without the dot: "a.b.mp2" gives "mp2". With no dot, rfind returns npos, npos + 1 wraps to 0 and
// the whole path comes back.
std::string ExtensionOf(const std::string& path) { return path.substr(path.rfind('.') + 1); }

// Runs its tests once for each entry of kMuxers.
class TarnmuxExtractFrom : public TarnmuxExtract,
                           public ::testing::WithParamInterface<MUXER_CASE> {};

TEST_P(TarnmuxExtractFrom, EveryStreamComesBackByteForByteUnderItsOwnName) {
    const MADE_STREAM made = MakeSystemStream(GetParam().muxer, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    // Run without -q, because the summary on standard error is checked below for each file's name
    // and size.
    const ProcessResult run = RunTarnmux({"extract", "-d", m_Out, made.path}, m_Dir.Path());
    ASSERT_EQ(0, run.nExitCode) << run.err;
    // extract names its files after the input's stem: made-1.mpg with stream 0xC0 and an .mp2
    // sample gives made-1.0xC0.mp2.
    const std::string base = std::filesystem::path(made.path).stem().string();
    std::vector<std::string> expectedNames;
    for (const auto& [bId, sample] : made.streams) {
        const std::string name = base + "." + Hex(bId) + "." + ExtensionOf(sample);
        expectedNames.push_back(name);
        const Bytes expected = ReadBytes(sample);
        EXPECT_TRUE(ReadBytes(m_Out + "/" + name) == expected) << name << " differs";
        EXPECT_TRUE(Contains(run.err, name + ", " + std::to_string(expected.size()) + " bytes"))
            << run.err;
    }
    // The names were gathered in the order of made.streams, while OutputNames sorts; equality then
    // also rules out extra files.
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(expectedNames, OutputNames());
}

// What check finds in each muxer's stream is recorded with the test; its JSON must say what
// the stream holds.
TEST_P(TarnmuxExtractFrom, CheckReportsTheStreamsAsJson) {
    const MADE_STREAM made = MakeSystemStream(GetParam().muxer, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    const ProcessResult run = RunTarnmux({"check", "--json", made.path}, m_Dir.Path());
    // Exit code 1 is allowed, since a muxer's stream may have violations; anything higher stops
    // here, before the parser throws on output that may not be JSON.
    ASSERT_LE(run.nExitCode, 1) << run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    for (const auto& [bId, sample] : made.streams) {
        bool bFound = false;
        for (const nlohmann::json& stream : report["streams"]) {
            // The JSON holds the id as a number, so 0xC0 is compared as 192.
            if (stream["id"].get<int>() != bId) continue;
            bFound = true;
            // The payload must add up to the whole sample, so a packet missed or counted twice
            // shows here.
            EXPECT_EQ(ReadBytes(sample).size(), stream["payload_bytes"].get<size_t>());
            EXPECT_FALSE(stream["format"].is_null());
        }
        // Without this, a stream absent from the report would pass, as the inner loop would simply
        // check nothing.
        EXPECT_TRUE(bFound) << Hex(bId);
    }
    // The counts differ between muxers, so they are recorded as test properties and not compared
    // with fixed values.
    RecordProperty("violations", report["violations"]["count"].dump());
    RecordProperty("notes", report["notes"]["counts"].dump());
    // Ties the two answers together: exit code 0 exactly when the report calls the stream well
    // formed.
    EXPECT_EQ(report["well_formed"].get<bool>(), run.nExitCode == 0);
}

// The muxer's name becomes the test's suffix; GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Muxers, TarnmuxExtractFrom, ::testing::ValuesIn(kMuxers),
                         [](const auto& param) { return std::string(param.param.pszName); });

// The bytes of an MPEG-1 Layer III stream that tarnmux muxes: without its ID3v2 tag in front,
// the encoder's Info frame behind it and the ID3v1 tag at the end.
Bytes WithoutTagsAndInfoFrame(const Bytes& mp3) {
    // In kbit/s, indexed by the upper four bits of the header's third byte. Both tables hold for
    // MPEG-1 Layer III only, so the input must be such a stream.
    static const unsigned kBitRates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                         112, 128, 160, 192, 224, 256, 320};
    static const unsigned kSampleRates[] = {44100, 48000, 32000};
    size_t iFirst = 0;
    if (mp3.size() > 10 && mp3[0] == 'I' && mp3[1] == 'D' && mp3[2] == '3') {
        // An ID3v2 size has 7 bits in each of its four bytes and leaves out the 10-byte tag
        // header: bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the first frame is at 267.
        iFirst = 10 + (size_t{mp3[6]} << 21 | size_t{mp3[7]} << 14 | size_t{mp3[8]} << 7 | mp3[9]);
    }
    // The first frame is dropped without looking for the Info mark, so the caller must pass a
    // stream that has one; otherwise a frame of audio would go.
    const unsigned char* pInfo = mp3.data() + iFirst;
    // Multiplies before dividing, and the division rounds down: 128 kbit/s at 44100 Hz gives
    // 18432000 / 44100 = 417 bytes, or 418 with the padding bit set.
    const size_t cbInfo =
        144 * 1000 * kBitRates[pInfo[2] >> 4] / kSampleRates[(pInfo[2] >> 2) & 3] +
        ((pInfo[2] >> 1) & 1);
    size_t iEnd = mp3.size();
    // An ID3v1 tag is always the last 128 bytes and begins with "TAG"; the size check keeps the
    // offsets from wrapping on a short file.
    if (iEnd >= 128 && mp3[iEnd - 128] == 'T' && mp3[iEnd - 127] == 'A' && mp3[iEnd - 126] == 'G') {
        iEnd -= 128;
    }
    return Bytes(mp3.begin() + static_cast<std::ptrdiff_t>(iFirst + cbInfo),
                 mp3.begin() + static_cast<std::ptrdiff_t>(iEnd));
}

TEST_F(TarnmuxExtract, ATaggedLameStreamComesBackWithoutItsTagsAndInfoFrameOnly) {
    // Only this test needs lame here, so its absence skips this one alone.
    if (!OnPath("lame")) GTEST_SKIP() << "lame is missing; scripts/install-deps installs it";
    const std::string wav = Path("tone.wav");
    const std::string mp3 = Path("tagged.mp3");
    ASSERT_EQ(0, RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=44100", "-t", "3", "-ac", "2", wav})
                     .nExitCode);
    // The title gives the tags something to hold and --add-id3v2 forces the one in front, so the
    // input has parts to lose at the start as well as the Info frame.
    ASSERT_EQ(0,
              RunProgram({"lame", "--quiet", "-b", "128", "--add-id3v2", "--tt", "Tone", wav, mp3})
                  .nExitCode);
    ASSERT_EQ(0, Tarnmux({"-q", "-o", Path("tagged.mpg"), mp3}).nExitCode);
    const ProcessResult run = Tarnmux({"extract", "-q", "-d", m_Out, Path("tagged.mpg")});
    ASSERT_EQ(0, run.nExitCode) << run.err;
    const Bytes input = ReadBytes(mp3);
    const Bytes extracted = ReadBytes(m_Out + "/tagged.0xC0.mp3");
    EXPECT_LT(extracted.size(), input.size());
    // The expected bytes are cut from the MP3 by the test's own header arithmetic, independently
    // of tarnmux's parser.
    EXPECT_TRUE(extracted == WithoutTagsAndInfoFrame(input));
}

TEST_F(TarnmuxExtract, OneChosenStreamGoesToStandardOutputAndNothingElseIsWritten) {
    const MADE_STREAM made = MakeSystemStream(Muxer::Ffmpeg, m_Out);
    ASSERT_FALSE(made.path.empty());
    ProcessOptions options;
    // Outside m_Out, so the captured output does not count as a file that extract wrote.
    options.stdoutPath = m_Dir.Path() + "/audio.out";
    const ProcessResult run =
        RunTarnmux({"extract", "--stream", "0xC0", "-o", "-", made.path}, m_Dir.Path(), options);
    ASSERT_EQ(0, run.nExitCode) << run.err;
    // Relies on the second entry of made.streams being the audio stream 0xC0 chosen above.
    EXPECT_TRUE(ReadBytes(options.stdoutPath) == ReadBytes(made.streams[1].second));
    EXPECT_EQ(std::vector<std::string>{"made-1.mpg"}, OutputNames());
}

TEST_F(TarnmuxExtract, AStreamTheFileLacksIsRefusedAndNoFileIsLeft) {
    const MADE_STREAM made = MakeSystemStream(Muxer::Tarnmux, m_Out);
    ASSERT_FALSE(made.path.empty());
    // 0xE0 exists and 0xC5 does not: one missing stream must refuse the whole request, without
    // first writing the one that is there.
    const ProcessResult run =
        RunTarnmux({"extract", "--stream", "0xE0", "--stream", "0xC5", made.path}, m_Dir.Path());
    EXPECT_EQ(2, run.nExitCode);
    EXPECT_TRUE(Contains(run.err, "it holds no stream 0xC5")) << run.err;
    EXPECT_EQ(std::vector<std::string>{"made-0.mpg"}, OutputNames());
}

TEST_F(TarnmuxExtract, AFailedWriteLeavesNoFileUnderAFinalName) {
    const MADE_STREAM made = MakeSystemStream(Muxer::Tarnmux, m_Out);
    ASSERT_FALSE(made.path.empty());
    ProcessOptions options;
    // Enough for the audio streams, not for the video.
    options.llFileSizeLimit = 200000;
    const ProcessResult run =
        RunTarnmux({"extract", "-d", m_Out, made.path}, m_Dir.Path(), options);
    // A write that fails during the run ends with 1, whereas requests refused outright end with 2
    // in these tests.
    EXPECT_EQ(1, run.nExitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, "made-0.0xE0.m1v: cannot write")) << run.err;
    // The audio files that fit under the limit must be gone too: the run leaves either its full
    // set of files or none.
    EXPECT_EQ(std::vector<std::string>{"made-0.mpg"}, OutputNames());
}

TEST_F(TarnmuxExtract, AStreamCutInsideAPacketIsWarnedWithItsOffsetAndItsBytesKept) {
    const MADE_STREAM made = MakeSystemStream(Muxer::Tarnmux, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    SYSTEM_STREAM_PARSE_OPTIONS options;
    // Only the packet offsets are needed to choose the cut.
    options.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStreamFile(made.path.c_str(), options, &report));
    // Cut 100 bytes into the payload of the middle packet.
    const PACKET_INFO& middle = report.packets[report.packets.size() / 2];
    Bytes stream = ReadBytes(made.path);
    // Keeps the packet's header and 100 bytes of its payload; the packet must carry more than that
    // for the cut to fall inside it.
    stream.resize(middle.llPayloadOffset + 100);
    const std::string cut = m_Dir.Path() + "/cut.mpg";
    WriteBytes(cut, stream);
    const ProcessResult run = RunTarnmux({"extract", "-d", m_Out, cut}, m_Dir.Path());
    ASSERT_EQ(0, run.nExitCode) << run.err;
    // The offset named is where the cut packet starts, not where the file ends.
    EXPECT_TRUE(Contains(run.err, "warning: at offset " + std::to_string(middle.llOffset) +
                                      ": the input ends inside a packet"))
        << run.err;
    // Every stream is a prefix of its sample, and together they hold every payload byte left.
    size_t cbAll = 0;
    for (const auto& [bId, sample] : made.streams) {
        const Bytes expected = ReadBytes(sample);
        const Bytes got = ReadBytes(m_Out + "/cut." + Hex(bId) + "." + ExtensionOf(sample));
        // Must come before std::equal, which reads got.size() bytes from expected without a bound
        // of its own.
        ASSERT_LE(got.size(), expected.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << Hex(bId);
        cbAll += got.size();
    }
    const SYSTEM_STREAM_REPORT cutReport = ReadSystemStream(cut);
    size_t cbPayload = 0;
    for (const STREAM_PAYLOAD_INFO& info : cutReport.streams) cbPayload += info.payload.size();
    // The prefix check alone would accept empty or short files; the total shows that the bytes of
    // the cut packet were written as well.
    EXPECT_EQ(cbPayload, cbAll);
}

TEST_F(TarnmuxExtract, AnMpeg2ProgramStreamIsRefusedByName) {
    const std::string vob = m_Dir.Path() + "/program.vob";
    const ProcessResult make =
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i",
                    SamplePath("testsrc-352x288-25fps.m1v"), "-c", "copy", "-f", "vob", vob});
    ASSERT_EQ(0, make.nExitCode) << make.err;
    const ProcessResult run = RunTarnmux({"extract", "-d", m_Out, vob}, m_Dir.Path());
    EXPECT_EQ(2, run.nExitCode);
    EXPECT_TRUE(Contains(run.err, "an MPEG-2 program stream")) << run.err;
    EXPECT_TRUE(OutputNames().empty());
}

}  // namespace
}  // namespace tarnmux_e2e

namespace tarnmux_e2e {
namespace {

// extract guards what it reads and writes as muxing does, and names what it leaves out.
TEST_F(TarnmuxExtract, NeitherItsInputNorATerminalIsWrittenAndNoTrackGoesUnnamed) {
    const MADE_STREAM made = MakeSystemStream(Muxer::Ffmpeg, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    // Taken before the run, to prove afterwards that the refusal came before the file was opened
    // for truncation or written.
    const Bytes movie = ReadBytes(made.path);

    const ProcessResult onto =
        RunTarnmux({"extract", "--stream", "0xC0", "-o", made.path, made.path}, m_Dir.Path());
    EXPECT_EQ(2, onto.nExitCode);
    EXPECT_EQ("tarnmux: " + made.path + ": the output is the same file as the input '" +
                  made.path + "'; writing it would destroy that input\n",
              onto.err);
    EXPECT_TRUE(ReadBytes(made.path) == movie) << "the input was changed";

    // A pseudo-terminal gives the child a real terminal as standard output even when the tests run
    // without one; O_NOCTTY keeps it from becoming this process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt have to succeed before the slave side, named by ptsname, can be opened.
    ASSERT_EQ(0, ::grantpt(master));
    ASSERT_EQ(0, ::unlockpt(master));
    ProcessOptions terminal;
    terminal.stdoutPath = ::ptsname(master);
    // The master stays open until the run is over, since the slave side hangs up once it closes.
    const ProcessResult toTerminal =
        RunTarnmux({"extract", "--stream", "0xC0", "-o", "-", made.path}, m_Dir.Path(), terminal);
    ::close(master);
    EXPECT_EQ(2, toTerminal.nExitCode);
    EXPECT_EQ("tarnmux: standard output: is a terminal; tarnmux writes no binary stream there. "
              "Redirect it (tarnmux extract --stream ID -o - FILE > stream.bin) or give -o FILE\n",
              toTerminal.err);

    // A private track (AC-3 in private stream 1) and a header in front of the first pack.
    const std::string privateTrack = Path("ac3.mpg");
    // The second input is mapped twice, once copied as MPEG audio and once encoded to AC-3, so one
    // file has both a track that extract takes by default and one it leaves out.
    ASSERT_EQ(0, RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i",
                             SamplePath("testsrc-352x288-25fps.m1v"), "-i",
                             SamplePath("sine-48k-stereo-192k.mp2"), "-map", "0", "-map", "1",
                             "-map", "1", "-c:v", "copy", "-c:a:0", "copy", "-c:a:1", "ac3", "-f",
                             "mpeg", Path("plain.mpg")})
                     .nExitCode);
    // A run of 'H' contains no start code, so the first pack is found at exactly 100.
    Bytes withHeader(100, 'H');
    const Bytes plain = ReadBytes(Path("plain.mpg"));
    withHeader.insert(withHeader.end(), plain.begin(), plain.end());
    WriteBytes(privateTrack, withHeader);
    // Parsed without the added header, which holds no packets, so payloads and packet counts are
    // those expected of the longer file too.
    const SYSTEM_STREAM_REPORT report = ReadSystemStream(Path("plain.mpg"));
    const Bytes ac3 = PayloadOf(report, 0xBD);
    ASSERT_FALSE(ac3.empty());
    ULONGLONG nPackets = 0;
    for (const STREAM_PAYLOAD_INFO& stream : report.streams) {
        if (stream.bStreamId == 0xBD) nPackets = stream.nPackets;
    }
    // The part of the warning that extract and mux share; only the advice after it differs.
    const std::string leftOut = "(private stream 1, " + std::to_string(nPackets) + " packets, " +
                                std::to_string(ac3.size()) + " bytes) is left out: ";
    const std::string header = "tarnmux: " + privateTrack +
                               ": warning: skipped 100 bytes in front of its first pack (a stream "
                               "cut inside a pack, or a header of its own)\n";
    // -q drops the summary but not the warnings, so standard error can be compared as a whole.
    const ProcessResult all =
        RunTarnmux({"extract", "-q", "-d", m_Out, privateTrack}, m_Dir.Path());
    EXPECT_EQ(0, all.nExitCode);
    EXPECT_EQ(header + "tarnmux: " + privateTrack + ": warning: stream 0xBD " + leftOut +
                  "only MPEG-1 video and MPEG audio are extracted unless chosen; 'tarnmux "
                  "extract --stream 0xBD' writes it out\n",
              all.err);
    EXPECT_TRUE(ReadBytes(m_Out + "/ac3.0xE0.m1v") == PayloadOf(report, 0xE0));
    const ProcessResult chosen =
        RunTarnmux({"extract", "-q", "--stream", "0xBD", "-d", m_Out, privateTrack}, m_Dir.Path());
    // Once a stream is chosen, the tracks not asked for are no longer reported; only the warning
    // about the skipped header remains.
    EXPECT_EQ(header, chosen.err);
    EXPECT_TRUE(ReadBytes(m_Out + "/ac3.0xBD.bin") == ac3);
    const ProcessResult mux = RunTarnmux({"-q", "-o", Path("out.mpg"), privateTrack}, m_Dir.Path());
    EXPECT_EQ(0, mux.nExitCode);
    EXPECT_EQ(header + "tarnmux: " + privateTrack + ": warning: stream 0xBD " + leftOut +
                  "only MPEG-1 video and MPEG audio are muxed; 'tarnmux extract --stream 0xBD' "
                  "writes it out\n",
              mux.err);

    // MPEG-2 video in an MPEG-1 system stream is named for what it is.
    ASSERT_EQ(0, RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=size=176x144:rate=25", "-t", "1", "-c:v", "mpeg2video", "-f",
                             "mpeg", Path("mpeg2.mpg")})
                     .nExitCode);
    ASSERT_EQ(
        0, RunTarnmux({"extract", "-q", "-d", m_Out, Path("mpeg2.mpg")}, m_Dir.Path()).nExitCode);
    // The id 0xE0 is the same as for MPEG-1 video, so the .m2v extension has to come from the
    // video's content.
    EXPECT_TRUE(ReadBytes(m_Out + "/mpeg2.0xE0.m2v") ==
                PayloadOf(ReadSystemStream(Path("mpeg2.mpg")), 0xE0));
}

}  // namespace
}  // namespace tarnmux_e2e
