// System streams as tarnmux inputs, made by tarnmux, FFmpeg and mplex of the bundled samples:
// muxed alone they give the bytes their extracted streams give, a movie keeps its streams byte
// for byte when a track is added, start offsets survive, damage is warned of by offset, and the
// stream limit counts streams.
#include <gtest/gtest.h>

#include <filesystem>

#include "systemstream/system_stream_file.h"
#include "tests/tarnmux/e2e/system_stream_makers.h"

namespace tarnmux_e2e {
namespace {

// Runs tarnmux as a child process on system streams made in the fixture's temporary directory, and
// judges it by its exit code, its words on standard error and the bytes it writes.
// MakeSystemStream hands a test the movie's path and a list of pairs, a stream id and the sample
// behind it, and that list drives the comparisons. Outputs are compared as raw bytes where two
// runs must agree, and parsed into a report where streams, payloads or times matter. The damage
// cases take their offsets from the report of the undamaged file and change a copy of its bytes in
// memory.
constexpr const char* kExtraAudio = "sine-44k1-stereo-128k.mp3";

using TarnmuxSystemInputs = CSystemStreamTest;

// Two upper-case digits, as in 0xC0. The extract test builds file names from this, so the case and
// width must match what tarnmux writes.
std::string Hex(unsigned char b) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "0x%02X", b);
    return sz;
}

// For tests that need packets, packs and their offsets. A failed parse is recorded without ending
// the test, since a function that returns a value cannot use ASSERT, so callers check what they
// take from the report.
SYSTEM_STREAM_REPORT ReadWithPackets(const std::string& path) {
    SYSTEM_STREAM_PARSE_OPTIONS options;
    SYSTEM_STREAM_REPORT report;
    EXPECT_EQ(S_OK, ParseSystemStreamFile(path.c_str(), options, &report)) << path;
    return report;
}

// The first stamp in the report's packet order, not the smallest one. Packets of the stream that
// carry no PTS are passed over.
std::optional<ULONGLONG> FirstPts(const SYSTEM_STREAM_REPORT& report, unsigned char bStreamId) {
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.bStreamId == bStreamId && packet.llPts) return packet.llPts;
    }
    return std::nullopt;
}

class TarnmuxSystemInputFrom : public TarnmuxSystemInputs,
                               public ::testing::WithParamInterface<MUXER_CASE> {};

TEST_P(TarnmuxSystemInputFrom, MuxedAloneItGivesTheBytesItsExtractedStreamsGive) {
    const MADE_STREAM made = MakeSystemStream(GetParam().muxer, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    const ProcessResult remux = Tarnmux({"--verify", "-o", Path("remux.mpg"), made.path});
    ASSERT_EQ(0, remux.nExitCode) << remux.err;
    EXPECT_TRUE(Contains(remux.err, "verified")) << remux.err;
    // The elementary files carry no start times, so the two outputs can only agree if the movie's
    // streams start together.
    EXPECT_FALSE(Contains(remux.err, "starts at")) << "an offset that is not 0\n" << remux.err;

    const std::string dir = Path("streams");
    std::filesystem::create_directory(dir);
    ASSERT_EQ(0, Tarnmux({"extract", "-q", "-d", dir, made.path}).nExitCode);
    std::vector<std::string> args = {"-q", "-o", Path("elementary.mpg")};
    const std::string base = dir + "/" + std::filesystem::path(made.path).stem().string();
    for (const auto& [bId, sample] : made.streams) {
        // Rebuilds the name that extract gave the stream: for movie.mpg, id 0xC0 and a sample
        // ending in .mp2 it is movie.0xC0.mp2. The arguments follow the order of made.streams,
        // which decides the order of the inputs.
        args.push_back(base + "." + Hex(bId) + sample.substr(sample.rfind('.')));
    }
    const ProcessResult mux = Tarnmux(args);
    ASSERT_EQ(0, mux.nExitCode) << mux.err;
    EXPECT_TRUE(ReadBytes(Path("remux.mpg")) == ReadBytes(Path("elementary.mpg")));
}

TEST_P(TarnmuxSystemInputFrom, AnAddedTrackKeepsTheMoviesStreamsByteForByte) {
    const MADE_STREAM made = MakeSystemStream(GetParam().muxer, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    const ProcessResult run = Tarnmux({"-o", Path("both.mpg"), made.path, SamplePath(kExtraAudio)});
    ASSERT_EQ(0, run.nExitCode) << run.err;
    const SYSTEM_STREAM_REPORT movie = ReadSystemStream(made.path);
    const SYSTEM_STREAM_REPORT both = ReadSystemStream(Path("both.mpg"));
    ASSERT_EQ(made.streams.size() + 1, both.streams.size());
    // Audio is numbered anew from 0xC0 in input order while video keeps 0xE0. With one audio
    // stream in the movie the loop leaves 0xC1 here, which is the id the added track must have.
    unsigned char bNextAudio = 0xC0;
    for (const auto& [bId, sample] : made.streams) {
        const unsigned char bOut = bId == 0xE0 ? 0xE0 : bNextAudio++;
        EXPECT_TRUE(PayloadOf(both, bOut) == PayloadOf(movie, bId)) << Hex(bId);
    }
    EXPECT_TRUE(PayloadOf(both, bNextAudio) == ReadBytes(SamplePath(kExtraAudio)));
}

INSTANTIATE_TEST_SUITE_P(Muxers, TarnmuxSystemInputFrom, ::testing::ValuesIn(kMuxers),
                         [](const auto& param) { return std::string(param.param.pszName); });

TEST_F(TarnmuxSystemInputs, StreamsWithDifferentFirstTimesKeepTheirOffset) {
    const std::string input = Path("offset.mpg");
    const ProcessResult make = RunProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", SamplePath("testsrc-352x288-25fps.m1v"),
         "-itsoffset", "0.4", "-i", SamplePath("sine-48k-stereo-192k.mp2"), "-map", "0", "-map",
         "1", "-c", "copy", "-f", "mpeg", input});
    ASSERT_EQ(0, make.nExitCode) << make.err;
    const ProcessResult run = Tarnmux({"-o", Path("out.mpg"), input});
    ASSERT_EQ(0, run.nExitCode) << run.err;
    // The whole ending of the line is matched, so this run must not be given -q.
    EXPECT_TRUE(Contains(run.err, "stream 0xC0, starts at 0.400 s)")) << run.err;
    const SYSTEM_STREAM_REPORT before = ReadWithPackets(input);
    const SYSTEM_STREAM_REPORT after = ReadWithPackets(Path("out.mpg"));
    // The values are dereferenced below, so a stream without any stamp has to end the test here.
    ASSERT_TRUE(FirstPts(before, 0xE0) && FirstPts(before, 0xC0));
    ASSERT_TRUE(FirstPts(after, 0xE0) && FirstPts(after, 0xC0));
    // The stamps are unsigned: if audio came first the difference would wrap, and the cast turns
    // it back into a negative number.
    const auto llBefore = static_cast<long long>(*FirstPts(before, 0xC0) - *FirstPts(before, 0xE0));
    const auto llAfter = static_cast<long long>(*FirstPts(after, 0xC0) - *FirstPts(after, 0xE0));
    // 0.4 s at 90000 ticks a second is 36000. This checks the input itself, so that a wrong offset
    // from FFmpeg is not blamed on tarnmux.
    EXPECT_EQ(36000, llBefore);
    // One tick is allowed for rounding when the times are converted on the way through.
    EXPECT_NEAR(llBefore, llAfter, 1);
}

TEST_F(TarnmuxSystemInputs, TheStreamLimitCountsStreamsBeforeAnythingIsWritten) {
    const MADE_STREAM made = MakeSystemStream(Muxer::Tarnmux, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    // Named as video: a system stream is told by its content.
    const std::string movie = Path("movie.m1v");
    std::filesystem::rename(made.path, movie);
    std::vector<std::string> args = {"-o", Path("out.mpg")};
    // The movie holds three streams, so five copies give 15 and the extra audio makes 16, the most
    // allowed. Counting inputs instead would give only 6.
    for (int i = 0; i < 5; ++i) args.push_back(movie);
    args.push_back(SamplePath(kExtraAudio));
    const ProcessResult sixteen = Tarnmux(args);
    EXPECT_EQ(0, sixteen.nExitCode) << sixteen.err;
    EXPECT_EQ(16u, ReadSystemStream(Path("out.mpg")).streams.size());

    // A new output name, since out.mpg exists from the run before and would hide whether this run
    // wrote anything.
    args[1] = Path("out17.mpg");
    args.push_back(SamplePath(kExtraAudio));
    const ProcessResult seventeen = Tarnmux(args);
    EXPECT_EQ(2, seventeen.nExitCode);
    EXPECT_EQ("tarnmux: too many streams: the inputs hold 17, at most 16 can be muxed\n",
              seventeen.err);
    EXPECT_FALSE(Exists(Path("out17.mpg")));
}

TEST_F(TarnmuxSystemInputs, ASystemStreamThroughAPipeOrStandardInputIsMuxedAsFromItsFile) {
    const MADE_STREAM made = MakeSystemStream(Muxer::Ffmpeg, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    ASSERT_EQ(0, Tarnmux({"-q", "-o", Path("from-file.mpg"), made.path}).nExitCode);
    const Bytes expected = ReadBytes(Path("from-file.mpg"));

    ProcessOptions redirected;
    redirected.stdinPath = made.path;
    const ProcessResult fromStandardInput =
        Tarnmux({"-o", Path("from-stdin.mpg"), "-"}, redirected);
    ASSERT_EQ(0, fromStandardInput.nExitCode) << fromStandardInput.err;
    EXPECT_TRUE(Contains(fromStandardInput.err, "(standard input stream 0xE0)"))
        << fromStandardInput.err;
    EXPECT_TRUE(ReadBytes(Path("from-stdin.mpg")) == expected);

    ProcessOptions registry;
    // RunProgram is called directly for the pipeline, so the registry path is set here to keep it
    // in the test's directory.
    registry.environment.emplace_back("TARN_REGISTRY", Path("registry"));
    // The word after the script becomes $0, so the movie is $1, the program $2 and the output $3.
    // The shell returns the status of the last command in the pipe, which is tarnmux.
    const ProcessResult fromPipe =
        RunProgram({"sh", "-c", "cat \"$1\" | \"$2\" -q -o \"$3\" -", "pipe", made.path,
                    TARNMUX_PATH, Path("from-pipe.mpg")},
                   registry);
    ASSERT_EQ(0, fromPipe.nExitCode) << fromPipe.err;
    EXPECT_TRUE(ReadBytes(Path("from-pipe.mpg")) == expected);
    // The copy the streams read has no name: nothing is left in the temporary directory.
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path())) {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
    }
}

struct DamageCase {
    const char* pszName;
    // Damages the stream; the offset that the warning must name.
    size_t (*pDamage)(Bytes* pStream, const SYSTEM_STREAM_REPORT& report);
    const char* pszWords;
};

const DamageCase kDamage[] = {
    {"cut_inside_a_packet",
     [](Bytes* p, const SYSTEM_STREAM_REPORT& report) {
         // The report describes the stream before the cut. The end falls 100 bytes into the
         // payload, so the packet chosen must hold more than that; the warning names the packet's
         // start, not the place of the cut.
         const PACKET_INFO& middle = report.packets[report.packets.size() / 2];
         p->resize(middle.llPayloadOffset + 100);
         return static_cast<size_t>(middle.llOffset);
     },
     "the input ends inside a packet"},
    {"a_pack_lost_its_header",
     [](Bytes* p, const SYSTEM_STREAM_REPORT& report) {
         const PACK_INFO& middle = report.packs[report.packs.size() / 2];
         const auto iPack = static_cast<std::ptrdiff_t>(middle.llOffset);
         // Erasing from the pack's own offset leaves all earlier bytes in place, so that offset is
         // still where the damage begins.
         p->erase(p->begin() + iPack, p->begin() + iPack + 14);
         return static_cast<size_t>(middle.llOffset);
     },
     "bytes that begin no pack were skipped"},
};

class TarnmuxDamagedInput : public TarnmuxSystemInputs,
                            public ::testing::WithParamInterface<DamageCase> {};

TEST_P(TarnmuxDamagedInput, IsWarnedOfByOffsetAndThePayloadAroundItIsKept) {
    const MADE_STREAM made = MakeSystemStream(Muxer::Ffmpeg, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    Bytes stream = ReadBytes(made.path);
    const size_t iDamage = GetParam().pDamage(&stream, ReadWithPackets(made.path));
    const std::string damaged = Path("damaged.mpg");
    WriteBytes(damaged, stream);
    const ProcessResult run = Tarnmux({"-o", Path("out.mpg"), damaged});
    // Damage is only warned of: the run must still succeed and write its output.
    ASSERT_EQ(0, run.nExitCode) << run.err;
    const std::string warning =
        "tarnmux: " + damaged + ": warning: at offset " + std::to_string(iDamage) + ": ";
    ASSERT_TRUE(Contains(run.err, warning)) << run.err;
    const std::string words = run.err.substr(run.err.find(warning) + warning.size());
    // Only the rest of the warning's own line is searched, so that words from a later message
    // cannot satisfy the check.
    EXPECT_TRUE(Contains(words.substr(0, words.find('\n')), GetParam().pszWords)) << run.err;
    // The output holds the payload before the damage: the muxed video is a prefix of the
    // sample up to the damaged packet at least.
    const Bytes video = PayloadOf(ReadSystemStream(Path("out.mpg")), 0xE0);
    const Bytes sample = ReadBytes(made.streams[0].second);
    size_t cbSame = 0;
    while (cbSame < video.size() && cbSame < sample.size() && video[cbSame] == sample[cbSame])
        ++cbSame;
    // Both cases damage the middle of the list of packets or packs, so about half of the video
    // comes before it. A third leaves room for an uneven spread.
    EXPECT_GT(cbSame, sample.size() / 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, TarnmuxDamagedInput, ::testing::ValuesIn(kDamage),
                         [](const auto& param) { return std::string(param.param.pszName); });

}  // namespace
}  // namespace tarnmux_e2e
