/*
 * Checks what the reader extracts from well-formed streams, and that shortened ones are noticed.
 * Streams are built with CStreamBuilder, whose Offset() is noted before a part is appended and
 * later compared with the offset in the report. Parse runs the reader and expects S_OK even for
 * damaged input, since damage shows up as violations in the report and not in the return code.
 */
#include <gtest/gtest.h>

#include "systemstream/system_stream_parser.h"
#include "tests/systemstream/stream_builder.h"

namespace {

// Gives consecutive values that wrap after 0xFF, so payload that is shifted, swapped or joined in
// the wrong order does not compare equal.
Bytes Filled(size_t cb, BYTE bFirst) {
    Bytes bytes(cb);
    for (size_t i = 0; i < cb; ++i) {
        bytes[i] = static_cast<BYTE>(bFirst + i);
    }
    return bytes;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
SYSTEM_STREAM_REPORT Parse(const Bytes& bytes, const SYSTEM_STREAM_PARSE_OPTIONS& options = {}) {
    SYSTEM_STREAM_REPORT report;
    EXPECT_EQ(ParseSystemStream(bytes, options, &report), S_OK);
    return report;
}

// One line per violation, shown when a stream that should be valid is not.
std::string ViolationsText(const SYSTEM_STREAM_REPORT& report) {
    std::string text;
    for (const auto& v : report.violations) {
        text += std::to_string(v.llOffset) + ": " + v.message + "\n";
    }
    return text;
}

// Several packets per pack, stuffing, padding, private and reserved streams, optional STD
// fields, every time-stamp form and a repeated system header.
TEST(SystemStreamSyntax, GeneralStream) {
    // The streams 0xBE, 0xBF, 0xBC and 0xF0 used below are not listed here, and the report must
    // still be valid.
    const std::vector<TestEntry> entries = {{0xC0, 0, 32}, {0xE0, 1, 46}, {0xBD, 1, 8}};
    const Bytes audio1 = Filled(40, 0x10), video1 = Filled(100, 0x80), audio2 = Filled(7, 0x01);
    const Bytes private1 = Filled(9, 0x40), private2 = {0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x01};
    const Bytes reserved = Filled(3, 0x20), data = Filled(5, 0x30), padding(20, 0xFF);

    CStreamBuilder b;
    const ULONGLONG pack0 = b.Offset();
    b.Pack(3600).SystemHeader(1, 1, entries);
    const ULONGLONG packet0 = b.Offset();
    b.Packet({.bStreamId = 0xC0,
              .payload = audio1,
              .nStuffing = 2,
              .bStdScale = 0,
              .wStdSize = 32,
              .llPts = 3600});
    const ULONGLONG packet1 = b.Offset();
    b.Packet({.bStreamId = 0xE0,
              .payload = video1,
              .bStdScale = 1,
              .wStdSize = 46,
              .llPts = 7200,
              .llDts = 3600});
    const ULONGLONG packet2 = b.Offset();
    b.Packet({.bStreamId = 0xBE, .payload = padding});
    const ULONGLONG pack1 = b.Offset();
    // Limit values: the SCR is the largest 33-bit number, 1 is the smallest mux_rate that is no
    // violation, and 16 is the highest permitted number of stuffing bytes.
    b.Pack(0x1FFFFFFFFull, 1).Packet({.bStreamId = 0xBD, .payload = private1, .nStuffing = 16});
    const ULONGLONG packet4 = b.Offset();
    b.Packet({.bStreamId = 0xBF, .payload = private2});
    // This time stamp is 2^32, so only bit 32 is set; it would become 0 if the value passed
    // through 32 bits.
    b.Packet({.bStreamId = 0xBC, .payload = reserved, .llPts = 0x100000000ull});
    // 8191 sets all 13 bits of the STD size field.
    b.Packet({.bStreamId = 0xF0, .payload = data, .bStdScale = 0, .wStdSize = 8191});
    const ULONGLONG pack2 = b.Offset();
    // The header equals the first one, as a repeat must. The SCR falls back from its maximum to
    // 7200, which the reader is expected to accept.
    b.Pack(7200).SystemHeader(1, 1, entries).Packet({.bStreamId = 0xC0, .payload = audio2});
    const ULONGLONG end = b.Offset();
    b.EndCode();

    const SYSTEM_STREAM_REPORT r = Parse(b.Data());
    ASSERT_TRUE(r.IsValid()) << ViolationsText(r);
    EXPECT_EQ(r.cbStream, b.Data().size());
    EXPECT_EQ(r.llEndCodeOffset, end);

    ASSERT_EQ(r.packs.size(), 3u);
    EXPECT_EQ(r.packs[0].llOffset, pack0);
    EXPECT_EQ(r.packs[0].llScr, 3600u);
    EXPECT_EQ(r.packs[0].dwMuxRate, 14062u);
    ASSERT_TRUE(r.packs[0].systemHeader);
    const SYSTEM_HEADER_INFO& sh = *r.packs[0].systemHeader;
    // A pack header takes 12 bytes: 4 for the start code, 5 for the SCR and 3 for mux_rate with
    // its markers.
    EXPECT_EQ(sh.llOffset, pack0 + 12);
    // header_length counts what follows it: 6 bytes of fixed fields and 3 for each of the 3
    // entries.
    EXPECT_EQ(sh.cbHeaderLength, 15);
    EXPECT_EQ(sh.dwRateBound, 14062u);
    EXPECT_EQ(sh.nAudioBound, 1);
    EXPECT_EQ(sh.nVideoBound, 1);
    EXPECT_TRUE(sh.bFixed);
    EXPECT_FALSE(sh.bCsps);
    EXPECT_TRUE(sh.bAudioLock);
    EXPECT_TRUE(sh.bVideoLock);
    EXPECT_EQ(sh.streams,
              (std::vector<SYSTEM_HEADER_STREAM>{{0xC0, 0, 32}, {0xE0, 1, 46}, {0xBD, 1, 8}}));
    EXPECT_EQ(r.packs[1].llOffset, pack1);
    EXPECT_EQ(r.packs[1].llScr, 0x1FFFFFFFFull);
    EXPECT_EQ(r.packs[1].dwMuxRate, 1u);
    EXPECT_FALSE(r.packs[1].systemHeader);
    EXPECT_EQ(r.packs[2].llOffset, pack2);
    EXPECT_TRUE(r.packs[2].systemHeader);

    ASSERT_EQ(r.packets.size(), 8u);
    const PACKET_INFO& a = r.packets[0];
    EXPECT_EQ(a.llOffset, packet0);
    EXPECT_EQ(a.nPack, 0u);
    EXPECT_EQ(a.bStreamId, 0xC0);
    // 2 stuffing bytes, 2 for the STD fields, 5 for the PTS and the 40 payload bytes make 49; the
    // start code and the length field are not counted.
    EXPECT_EQ(a.cbPacketLength, 2 + 2 + 5 + 40);
    EXPECT_EQ(a.nStuffingBytes, 2);
    EXPECT_EQ(a.bStdScale, 0);
    EXPECT_EQ(a.wStdSize, 32);
    EXPECT_EQ(a.llPts, 3600u);
    EXPECT_FALSE(a.llDts);
    EXPECT_EQ(a.llPayloadOffset, packet0 + 6 + 9);
    EXPECT_EQ(a.cbPayload, 40u);

    const PACKET_INFO& v = r.packets[1];
    EXPECT_EQ(v.llOffset, packet1);
    EXPECT_EQ(v.bStdScale, 1);
    EXPECT_EQ(v.wStdSize, 46);
    EXPECT_EQ(v.llPts, 7200u);
    EXPECT_EQ(v.llDts, 3600u);
    // The 6 bytes up to the end of packet_length, then 2 for the STD fields and 5 for each of the
    // two time stamps.
    EXPECT_EQ(v.llPayloadOffset, packet1 + 6 + 12);

    EXPECT_EQ(r.packets[2].llOffset, packet2);
    EXPECT_EQ(r.packets[2].bStreamId, 0xBE);
    EXPECT_FALSE(r.packets[2].bStdScale);
    EXPECT_FALSE(r.packets[2].llPts);
    EXPECT_EQ(r.packets[2].cbPayload, 20u);

    EXPECT_EQ(r.packets[3].nPack, 1u);
    EXPECT_EQ(r.packets[3].nStuffingBytes, 16);
    // Private stream 2 has no header fields: its payload starts right after packet_length,
    // even when it begins with bytes that look like stuffing or a start code.
    EXPECT_EQ(r.packets[4].llOffset, packet4);
    EXPECT_EQ(r.packets[4].llPayloadOffset, packet4 + 6);
    EXPECT_EQ(r.packets[4].cbPayload, private2.size());
    EXPECT_EQ(r.packets[5].llPts, 0x100000000ull);
    EXPECT_EQ(r.packets[6].wStdSize, 8191);
    EXPECT_EQ(r.packets[7].nPack, 2u);

    // Eight packets but seven streams, because 0xC0 occurs in the first and the last pack; its
    // payloads are joined in stream order below.
    ASSERT_EQ(r.streams.size(), 7u);
    const STREAM_PAYLOAD_INFO* pAudio = r.FindStream(0xC0);
    ASSERT_NE(pAudio, nullptr);
    EXPECT_EQ(pAudio->nPackets, 2u);
    Bytes audio = audio1;
    audio.insert(audio.end(), audio2.begin(), audio2.end());
    EXPECT_EQ(pAudio->payload, audio);
    EXPECT_EQ(pAudio->cbPayload, audio.size());
    EXPECT_EQ(r.FindStream(0xE0)->payload, video1);
    EXPECT_EQ(r.FindStream(0xBD)->payload, private1);
    EXPECT_EQ(r.FindStream(0xBF)->payload, private2);
    EXPECT_EQ(r.FindStream(0xBC)->payload, reserved);
    EXPECT_EQ(r.FindStream(0xF0)->payload, data);
    EXPECT_EQ(r.FindStream(0xBE)->payload, padding);
    EXPECT_EQ(r.FindStream(0xC1), nullptr);
}

// Every proper prefix of a valid stream is reported as damaged, and reading it stays in bounds.
TEST(SystemStreamSyntax, EveryCutIsReported) {
    CStreamBuilder b;
    b.Pack(0).SystemHeader(1, 1, {{0xC0, 0, 32}, {0xE0, 1, 46}});
    b.Packet({.bStreamId = 0xC0,
              .payload = Filled(3, 0),
              .nStuffing = 1,
              .bStdScale = 0,
              .wStdSize = 32,
              .llPts = 1,
              .llDts = 1});
    b.Packet({.bStreamId = 0xBF, .payload = Filled(2, 0)});
    b.Packet({.bStreamId = 0xE0, .payload = Filled(2, 0), .llPts = 2}).EndCode();
    ASSERT_TRUE(Parse(b.Data()).IsValid());
    // Starts with the empty stream and stops one byte short of the whole one, which was found
    // valid above.
    for (size_t cb = 0; cb < b.Data().size(); ++cb) {
        // A separate copy, so that a read past the cut leaves the buffer and does not find the
        // rest of the valid stream.
        const Bytes prefix(b.Data().begin(), b.Data().begin() + static_cast<std::ptrdiff_t>(cb));
        const SYSTEM_STREAM_REPORT r = Parse(prefix);
        ASSERT_FALSE(r.violations.empty()) << "cut at " << cb;
        // An offset equal to cb is allowed, since a missing end code is reported at the very end
        // of the data.
        EXPECT_LE(r.violations.back().llOffset, cb) << "cut at " << cb;
    }
}

TEST(SystemStreamSyntax, StreamOfPacksWithoutPackets) {
    CStreamBuilder b;
    b.Pack(0).SystemHeader(0, 0, {}).Pack(1).EndCode();
    const SYSTEM_STREAM_REPORT r = Parse(b.Data());
    EXPECT_TRUE(r.IsValid()) << ViolationsText(r);
    EXPECT_EQ(r.packs.size(), 2u);
    EXPECT_TRUE(r.packets.empty());
    // Pack header, a system header without entries (6 + 6 bytes), and the second pack header.
    EXPECT_EQ(r.llEndCodeOffset, 12u + 12u + 12u);
}

TEST(SystemStreamSyntax, OptionsLimitWhatIsKept) {
    CStreamBuilder b;
    b.Pack(0).Packet({.bStreamId = 0xC0, .payload = Filled(10, 0)});
    // Two separate stretches of damage, each followed by a pack at which reading resumes. With
    // nMaxViolations = 1 both are counted but only the first is kept.
    b.Raw({0x12, 0x34, 0x56, 0x78}).Pack(1).Raw({0x12, 0x34, 0x56, 0x78});
    b.Pack(2).Packet({.bStreamId = 0xC0, .payload = Filled(5, 0)}).EndCode();
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bRecordPacks = false;
    options.bRecordPackets = false;
    options.bCollectPayload = false;
    options.nMaxViolations = 1;
    const SYSTEM_STREAM_REPORT r = Parse(b.Data(), options);
    EXPECT_TRUE(r.packs.empty());
    EXPECT_TRUE(r.packets.empty());
    EXPECT_EQ(r.nPacks, 3u);
    EXPECT_EQ(r.nPackets, 2u);
    ASSERT_EQ(r.streams.size(), 1u);
    // Payload sizes are still added up (10 + 5) when the bytes themselves are not collected.
    EXPECT_EQ(r.streams[0].cbPayload, 15u);
    EXPECT_TRUE(r.streams[0].payload.empty());
    EXPECT_EQ(r.nViolations, 2u);
    ASSERT_EQ(r.violations.size(), 1u);
    // The damage starts after the 12-byte pack header and a packet of 6 bytes, the single byte
    // that stands for no time stamps, and 10 payload bytes.
    EXPECT_EQ(r.violations[0].llOffset, 12u + 6 + 1 + 10);
}

TEST(SystemStreamSyntax, NullReportIsRefused) {
    EXPECT_EQ(ParseSystemStream({}, {}, nullptr), E_POINTER);
}

}  // namespace
