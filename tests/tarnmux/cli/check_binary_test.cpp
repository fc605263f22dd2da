// `tarnmux check` on streams built byte by byte: what it prints, what it flags and where.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/systemstream/stream_builder.h"
#include "tests/tarnmux/cli/tarnmux_process.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Two packs: a video packet and a padding packet in the first, an audio packet in the second.
// Offsets of the parts the damaged variants below cut or overwrite are kept.
struct WellFormedStream {
    Bytes bytes;
    // The offsets count from the first byte of the stream, so they serve both to cut the bytes and
    // as the positions the report should print.
    ULONGLONG llSecondPack = 0;
    ULONGLONG llAudioPacket = 0;
    ULONGLONG llEndCode = 0;
};

// Each offset is read from the builder just before its part is appended, so it marks that part's
// first byte. The expected report lines and the damaged variants depend on these payloads, times
// and sizes, so a change here must be carried into them.
WellFormedStream BuildWellFormed() {
    CStreamBuilder b;
    // In each triple the bound's scale precedes its size: scale 1 counts 1024 bytes, so 46 gives
    // the 47104 expected for 0xE0, and scale 0 counts 128, so 32 gives 4096 for 0xC0.
    b.Pack(0).SystemHeader(1, 1, {{0xE0, 1, 46}, {0xC0, 0, 32}});
    b.Packet({.bStreamId = 0xE0, .payload = {0, 0, 1, 0xB3, 1, 2, 3, 4}, .llPts = 45000});
    // PTS and DTS differ here, so the expected end of the range, 48600 / 90000 = 0.54 s, shows
    // that the report follows the PTS.
    b.Packet({.bStreamId = 0xE0, .payload = {5, 6, 7, 8}, .llPts = 48600, .llDts = 45000});
    b.Packet({.bStreamId = 0xBE, .payload = {0xFF, 0xFF, 0xFF}});
    WellFormedStream stream;
    stream.llSecondPack = b.Offset();
    b.Pack(3600);
    stream.llAudioPacket = b.Offset();
    // Five bytes of PTS and 40 of payload make the packet_length of 45 quoted in the cut variant's
    // message.
    b.Packet({.bStreamId = 0xC0, .payload = Bytes(40, 0x55), .llPts = 47160});
    stream.llEndCode = b.Offset();
    b.EndCode();
    stream.bytes = b.Data();
    return stream;
}

TEST(TarnmuxCheck, WellFormedStreamIsDescribedAndAccepted) {
    const CScratchDirectory dir;
    const WellFormedStream stream = BuildWellFormed();
    const std::string path = dir.Write("good.mpg", stream.bytes);
    const TarnmuxRun run = RunTarnmuxBinary({"check", path});
    EXPECT_EQ(run.nExitCode, 0) << run.out << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    // The rate bound counts 50 bytes/s, so 14062 gives 703100. Video payload is 8 + 4 = 12 bytes.
    // Padding counts as a packet and as a stream, hence 4 packets in 3 streams.
    const std::string expected[] = {
        "file: " + path + " (" + std::to_string(stream.bytes.size()) + " bytes)\n",
        "packs: 2\n",
        "packets: 4\n",
        "end code: at offset " + std::to_string(stream.llEndCode) + "\n",
        "system header: 1 in the stream, the first at offset 12\n",
        "rate bound 14062 (703100 bytes/s), audio bound 1, video bound 1\n",
        "  stream 0xE0 (MPEG video): buffer bound 47104 bytes\n",
        "  stream 0xC0 (MPEG audio): buffer bound 4096 bytes\n",
        "streams: 3\n",
        "  0xE0 MPEG video: 2 packets, 12 payload bytes, PTS 0.500000 s to 0.540000 s\n",
        "  0xBE padding: 1 packet, 3 payload bytes, no PTS\n",
        "  0xC0 MPEG audio: 1 packet, 40 payload bytes, PTS 0.524000 s to 0.524000 s\n",
        "violations: 0\n",
        "result: well formed; --strict passes\n",
    };
    for (const std::string& line : expected) {
        EXPECT_TRUE(Contains(run.out, line)) << "missing: " << line << "in:\n" << run.out;
    }
}

TEST(TarnmuxCheck, StandardInputIsRead) {
    const CScratchDirectory dir;
    const std::string path = dir.Write("good.mpg", BuildWellFormed().bytes);
    const TarnmuxRun run = RunTarnmuxBinary({"check", "-"}, path);
    EXPECT_EQ(run.nExitCode, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("file: standard input (")) << run.out;
    EXPECT_TRUE(Contains(run.out, "result: well formed; --strict passes\n"));
}

struct DamageCase {
    const char* pszName;
    Bytes bytes;
    ULONGLONG llOffset;
    std::string message;  // the start of the violation's text
};

std::vector<DamageCase> DamagedStreams() {
    const WellFormedStream good = BuildWellFormed();
    std::vector<DamageCase> cases;

    // The range stops at the end code's own offset, which is therefore where the code is reported
    // missing.
    Bytes withoutEnd(good.bytes.begin(), good.bytes.begin() + good.llEndCode);
    cases.push_back({"end code missing", withoutEnd, good.llEndCode, "missing end code"});

    // Five bytes of a third pack header follow where the end code was, so this violation falls on
    // the same offset as the previous one.
    Bytes truncated = withoutEnd;
    const Bytes nextPack = CStreamBuilder().Pack(7200).Data();
    truncated.insert(truncated.end(), nextPack.begin(), nextPack.begin() + 5);
    cases.push_back({"truncated inside a pack header", truncated, good.llEndCode,
                     "truncated pack header: 5 of its 12 bytes"});

    // Byte 2 of the second pack's start code turns 00 00 01 BA into 00 00 02 BA.
    Bytes corrupted = good.bytes;
    corrupted[good.llSecondPack + 2] = 0x02;
    cases.push_back({"corrupted start code", corrupted, good.llSecondPack,
                     "corrupted data: 00 00 02 BA where a start code was expected"});

    // The cut takes the last 3 payload bytes along with the end code, yet the violation belongs to
    // the start of the audio packet, whose length field no longer fits.
    Bytes pastEnd(good.bytes.begin(), good.bytes.begin() + good.llEndCode - 3);
    cases.push_back({"packet length past the end", pastEnd, good.llAudioPacket,
                     "truncated packet: packet_length 45 runs 3 bytes past the end"});
    return cases;
}

TEST(TarnmuxCheck, DamageIsFlaggedAtItsOffset) {
    const CScratchDirectory dir;
    for (const DamageCase& c : DamagedStreams()) {
        SCOPED_TRACE(c.pszName);
        const TarnmuxRun run = RunTarnmuxBinary({"check", dir.Write("damaged.mpg", c.bytes)});
        EXPECT_EQ(run.nExitCode, 1) << run.err;
        const std::string line = "  at offset " + std::to_string(c.llOffset) + ": " + c.message;
        EXPECT_TRUE(Contains(run.out, line)) << "missing: " << line << "\nin:\n" << run.out;
        EXPECT_TRUE(Contains(run.out, "result: not well formed, ")) << run.out;
    }
}

TEST(TarnmuxCheck, ShowsTheFirstViolationsAndCountsAll) {
    const CScratchDirectory dir;
    CStreamBuilder b;
    b.Pack(0);
    // Each round adds a stray code 00 00 01 42 and a bare pack start code interrupted by the next
    // pack. The number of violations per round is left open; it only has to exceed 20 in total.
    for (int i = 0; i < 30; ++i) b.Raw({0x00, 0x00, 0x01, 0x42, 0x00, 0x00, 0x01, 0xBA}).Pack(0);
    b.EndCode();
    const TarnmuxRun run = RunTarnmuxBinary({"check", dir.Write("noisy.mpg", b.Data())});
    EXPECT_EQ(run.nExitCode, 1);
    const size_t first = run.out.find("violations: ");
    ASSERT_NE(first, std::string::npos) << run.out;
    // 12 is the length of "violations: "; stoull stops at the first character after the digits.
    const unsigned long long nTotal = std::stoull(run.out.substr(first + 12));
    ASSERT_GT(nTotal, 20u);
    size_t nShown = 0;
    // The leading newline ties a match to the start of a line. Resuming at the next character
    // cannot skip a line, because the newline that opens the next match ends the current one.
    for (size_t at = run.out.find("\n  at offset "); at != std::string::npos;
         at = run.out.find("\n  at offset ", at + 1)) {
        ++nShown;
    }
    EXPECT_EQ(nShown, 20u);
    EXPECT_TRUE(Contains(run.out, "  and " + std::to_string(nTotal - 20) + " more\n")) << run.out;
}

TEST(TarnmuxCheck, UnreadableFileExitsWithTwoAndSaysWhy) {
    const CScratchDirectory dir;
    const std::string missing = dir.Path("missing.mpg");
    const TarnmuxRun run = RunTarnmuxBinary({"check", missing});
    EXPECT_EQ(run.nExitCode, 2);
    EXPECT_EQ(run.err, "tarnmux: " + missing + ": cannot read: No such file or directory\n");
    EXPECT_TRUE(run.out.empty());

    // A directory exists but cannot be read as a stream, so it gives exit code 2 with a different
    // reason.
    const TarnmuxRun directory = RunTarnmuxBinary({"check", dir.Path("")});
    EXPECT_EQ(directory.nExitCode, 2);
    EXPECT_TRUE(Contains(directory.err, ": cannot read: Is a directory\n")) << directory.err;
}

}  // namespace
