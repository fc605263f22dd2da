/*
 * Damages small streams in one way at a time and checks that the reader reports the damage at the
 * right offset and in the right words. Most cases start from FirstPack, whose layout is fixed, and
 * patch or cut bytes at known offsets before ReportedByOffset parses them. The number of
 * violations must match too, so a case also fails when one defect sets off further reports. Two
 * more tests check what the reader still delivers around the damage.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "systemstream/system_stream_parser.h"
#include "tests/systemstream/stream_builder.h"

namespace {

struct ExpectedViolation {
    ULONGLONG llOffset;
    std::string words;  // a phrase the message must contain
};

// The expected violations stand in the order in which the reader reports them, because they are
// compared index by index.
struct BuiltStream {
    Bytes bytes;
    std::vector<ExpectedViolation> expected;
};

struct ViolationCase {
    const char* pszName;
    std::function<BuiltStream()> build;
};

const std::vector<TestEntry> kEntries = {{0xC0, 0, 32}, {0xE0, 1, 64}};
// Takes 48 bytes: 6 up to the end of packet_length, 2 for the STD fields, 10 for both time stamps
// and 30 of payload. Changing a field here moves kVideoPacket.
const TestPacket kAudio = {.bStreamId = 0xC0,
                           .payload = Bytes(30, 0xAA),
                           .bStdScale = 0,
                           .wStdSize = 32,
                           .llPts = 900,
                           .llDts = 900};
// Takes 59 bytes: 6 + 2, one byte 0x0F in place of time stamps, and 50 of payload.
const TestPacket kVideo = {
    .bStreamId = 0xE0, .payload = Bytes(50, 0x55), .bStdScale = 1, .wStdSize = 64};

// Offsets in the first pack: pack header 0, system header 12, audio packet 30, video packet 78.
constexpr ULONGLONG kSystemHeader = 12, kAudioPacket = 30, kVideoPacket = 78;

// Returns 137 bytes: 12 for the pack header, 18 for the system header (6 + 6 + 2 entries of 3), 48
// for audio and 59 for video. There is no end code, so a case can append its own continuation.
CStreamBuilder FirstPack() {
    CStreamBuilder b;
    b.Pack(0).SystemHeader(1, 1, kEntries).Packet(kAudio).Packet(kVideo);
    return b;
}

const ViolationCase kCases[] = {
    {"empty stream",
     [] {
         return BuiltStream{{}, {{0, "empty stream"}}};
     }},
    {"missing end code",
     [] {
         CStreamBuilder b = FirstPack();
         // Reported at the stream's length, where the end code would have stood.
         return BuiltStream{b.Data(), {{b.Offset(), "missing end code"}}};
     }},
    {"data after the end code",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         const ULONGLONG llAfter = b.Offset();
         // Begins like a pack header on purpose: after the end code even a pack start code counts
         // as plain data.
         b.Raw({0x00, 0x00, 0x01, 0xBA, 0x21});
         return BuiltStream{b.Data(), {{llAfter, "5 bytes of data after the end code"}}};
     }},
    {"truncated pack header",
     [] {
         CStreamBuilder b = FirstPack();
         const ULONGLONG llPack = b.Offset();
         b.Pack(1);
         b.Data().resize(b.Data().size() - 4);
         return BuiltStream{b.Data(), {{llPack, "truncated pack header: 8 of its 12"}}};
     }},
    {"truncated system header",
     [] {
         CStreamBuilder b;
         b.Pack(0).SystemHeader(1, 1, kEntries);
         // Leaves 10 of the header's 18 bytes. As in the other truncation cases, the cut is the
         // only violation, with no missing end code on top.
         b.Data().resize(kSystemHeader + 10);
         return BuiltStream{b.Data(), {{kSystemHeader, "truncated system header"}}};
     }},
    {"truncated start code",
     [] {
         CStreamBuilder b = FirstPack();
         b.Raw({0x00, 0x00, 0x01});
         return BuiltStream{b.Data(), {{b.Offset() - 3, "truncated stream: 3 bytes"}}};
     }},
    {"packet length running past the end",
     [] {
         CStreamBuilder b = FirstPack();
         b.Data().resize(b.Data().size() - 20);
         return BuiltStream{b.Data(), {{kVideoPacket, "runs 20 bytes past the end"}}};
     }},
    {"truncated packet header",
     [] {
         CStreamBuilder b = FirstPack();
         // Keeps the packet's start code but nothing of its packet_length.
         b.Data().resize(kVideoPacket + 4);
         return BuiltStream{b.Data(), {{kVideoPacket, "truncated packet header"}}};
     }},
    {"corrupted start code between packets",
     [] {
         CStreamBuilder b = FirstPack();
         // Spoils the last byte of the start code prefix. The pack appended next gives the reader
         // a place to resume, so the end code is found and no second violation follows.
         b.Data()[kVideoPacket + 2] = 0x02;
         b.Pack(1).EndCode();
         return BuiltStream{b.Data(), {{kVideoPacket, "corrupted data: 00 00 02 E0"}}};
     }},
    {"unexpected start code inside a pack",
     [] {
         CStreamBuilder b;
         b.Pack(0).SystemHeader(1, 1, kEntries).Packet(kAudio);
         b.Raw({0x00, 0x00, 0x01, 0xB3, 0x14, 0x00});
         b.Pack(1).EndCode();
         return BuiltStream{b.Data(), {{kVideoPacket, "unexpected start code 00 00 01 B3"}}};
     }},
    {"system header after a packet",
     [] {
         CStreamBuilder b;
         // A system header belongs directly behind the pack header. Here the 48-byte audio packet
         // comes first, which puts the header at 60.
         b.Pack(0).Packet(kAudio).SystemHeader(1, 1, kEntries).Pack(1).EndCode();
         return BuiltStream{b.Data(), {{12 + 48, "unexpected system header start code"}}};
     }},
    {"stream not beginning with a pack",
     [] {
         CStreamBuilder b;
         b.Packet(kVideo).Pack(0).EndCode();
         return BuiltStream{b.Data(), {{0, "does not begin with a pack start code"}}};
     }},
    {"no pack after the damage",
     [] {
         CStreamBuilder b = FirstPack();
         b.Raw({0x12, 0x34, 0x56, 0x78, 0x9A});
         // No pack follows the damage, so the search runs to the end of the data and the missing
         // end code is reported as well.
         return BuiltStream{b.Data(),
                            {{b.Offset() - 5, "corrupted data"}, {b.Offset(), "missing end code"}}};
     }},
    {"SCR marker bits",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         // The SCR occupies bytes 4 to 8, and its markers are the lowest bits of bytes 4, 6 and 8.
         // Reading goes on after a cleared marker, so the three are reported one by one.
         b.Data()[4] &= 0xFE;
         b.Data()[6] &= 0xFE;
         b.Data()[8] &= 0xFE;
         return BuiltStream{b.Data(),
                            {{4, "marker bit after SCR bits 32..30"},
                             {6, "marker bit after SCR bits 29..15"},
                             {8, "marker bit after SCR bits 14..0"}}};
     }},
    {"mux_rate marker bits",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         // mux_rate lies between the top bit of byte 9 and the lowest bit of byte 11, both
         // markers.
         b.Data()[9] &= 0x7F;
         b.Data()[11] &= 0xFE;
         return BuiltStream{b.Data(),
                            {{9, "marker bit before mux_rate"}, {11, "marker bit after mux_rate"}}};
     }},
    {"zero mux_rate",
     [] {
         CStreamBuilder b;
         b.Pack(0, 0).EndCode();
         return BuiltStream{b.Data(), {{9, "mux_rate is 0"}}};
     }},
    {"system header marker bits",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         b.Data()[kSystemHeader + 6] &= 0x7F;
         b.Data()[kSystemHeader + 8] &= 0xFE;
         // Byte 10 holds two lock flags, then the marker 0x20, then five bits of video_bound; the
         // mask clears just the marker.
         b.Data()[kSystemHeader + 10] &= 0xDF;
         // Byte 12 is the first entry's stream id, and byte 13 must begin with the bits 11.
         b.Data()[kSystemHeader + 13] &= 0x7F;
         return BuiltStream{b.Data(),
                            {{kSystemHeader + 6, "marker bit before rate_bound"},
                             {kSystemHeader + 8, "marker bit after rate_bound"},
                             {kSystemHeader + 10, "marker bit before video_bound"},
                             {kSystemHeader + 13, "bits '11' are missing"}}};
     }},
    {"PTS and DTS marker bits",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         // The PTS follows the 6 bytes up to packet_length and 2 for the STD fields. It takes 5
         // bytes, so llPts + 9 is the last byte of the DTS.
         const ULONGLONG llPts = kAudioPacket + 8;
         b.Data()[llPts + 2] &= 0xFE;
         b.Data()[llPts + 9] &= 0xFE;
         return BuiltStream{b.Data(),
                            {{llPts + 2, "marker bit after PTS bits 29..15"},
                             {llPts + 9, "marker bit after DTS bits 14..0"}}};
     }},
    {"bad SCR prefix",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         // Replaces the upper four bits only, so the SCR bits and the marker in the lower half
         // stay correct.
         b.Data()[4] = static_cast<BYTE>((b.Data()[4] & 0x0F) | 0x30);
         return BuiltStream{b.Data(), {{4, "prefix of the SCR: 0011, expected 0010"}}};
     }},
    {"bad DTS prefix",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         const ULONGLONG llDts = kAudioPacket + 8 + 5;
         b.Data()[llDts] = static_cast<BYTE>((b.Data()[llDts] & 0x0F) | 0x20);
         return BuiltStream{b.Data(), {{llDts, "prefix of the DTS: 0010, expected 0001"}}};
     }},
    {"neither time stamps nor 0x0F",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         // The video packet has no time stamps, so the byte after its STD fields was 0x0F.
         b.Data()[kVideoPacket + 8] = 0x0E;
         return BuiltStream{b.Data(), {{kVideoPacket + 8, "byte 0x0E is neither a PTS"}}};
     }},
    {"too many stuffing bytes",
     [] {
         CStreamBuilder b;
         b.Pack(0).Packet({.bStreamId = 0xC0, .payload = {1, 2}, .nStuffing = 17}).EndCode();
         return BuiltStream{b.Data(), {{12 + 6, "17 stuffing bytes, more than the 16"}}};
     }},
    {"packet header longer than packet_length",
     [] {
         CStreamBuilder b;
         // 0x40 0x20 are STD fields and 0x21 opens a PTS, so the header needs 2 + 5 = 7 bytes
         // where packet_length grants 4. The offset is that of the length field.
         b.Pack(0).Raw({0x00, 0x00, 0x01, 0xC0, 0x00, 0x04, 0x40, 0x20, 0x21, 0x00}).EndCode();
         return BuiltStream{b.Data(), {{12 + 4, "does not fit in packet_length 4"}}};
     }},
    {"system header length too long",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         // Changes the low byte of header_length; the violation is placed at the field's first
         // byte.
         b.Data()[kSystemHeader + 5] = 15;
         return BuiltStream{b.Data(),
                            {{kSystemHeader + 4,
                              "header_length 15, but its fields and 2 stream "
                              "entries take 12 bytes"}}};
     }},
    {"system header length too short",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         // 9 would fit 6 fixed bytes and one entry, but two entries follow.
         b.Data()[kSystemHeader + 5] = 9;
         return BuiltStream{b.Data(), {{kSystemHeader + 4, "header_length 9, but"}}};
     }},
    {"system header reserved byte",
     [] {
         CStreamBuilder b = FirstPack();
         b.EndCode();
         b.Data()[kSystemHeader + 11] = 0x7F;
         return BuiltStream{b.Data(), {{kSystemHeader + 11, "reserved byte is 0x7F"}}};
     }},
    {"repeated system header that differs",
     [] {
         CStreamBuilder b = FirstPack();
         const ULONGLONG llSecond = b.Offset() + 12;
         // Only the video bound differs, 65 instead of 64. The second header starts at 137 + 12 =
         // 149.
         b.Pack(1).SystemHeader(1, 1, {{0xC0, 0, 32}, {0xE0, 1, 65}}).EndCode();
         return BuiltStream{b.Data(), {{llSecond, "differs from the first one at offset 12"}}};
     }},
};

TEST(SystemStreamViolations, ReportedByOffset) {
    for (const ViolationCase& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const BuiltStream built = c.build();
        SYSTEM_STREAM_REPORT report;
        ASSERT_EQ(ParseSystemStream(built.bytes, {}, &report), S_OK);
        // Asserted before the loop indexes both lists; a mismatch ends the whole test, so later
        // cases do not run.
        ASSERT_EQ(report.violations.size(), built.expected.size());
        EXPECT_EQ(report.nViolations, built.expected.size());
        for (size_t i = 0; i < built.expected.size(); ++i) {
            EXPECT_EQ(report.violations[i].llOffset, built.expected[i].llOffset)
                << report.violations[i].message;
            EXPECT_NE(report.violations[i].message.find(built.expected[i].words), std::string::npos)
                << report.violations[i].message;
        }
    }
}

// After damage the reader resumes at the next pack and still delivers what follows.
TEST(SystemStreamViolations, ResumesAtTheNextPack) {
    CStreamBuilder b = FirstPack();
    // Changes the start code's last byte so that it no longer names a packet. The reader then
    // skips to the next pack, passing over the intact video packet, which is why one packet
    // remains.
    b.Data()[kAudioPacket + 3] = 0xB0;
    const ULONGLONG llPack = b.Offset();
    b.Pack(5).Packet({.bStreamId = 0xC0, .payload = {9, 8, 7}}).EndCode();
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(ParseSystemStream(b.Data(), {}, &report), S_OK);
    ASSERT_EQ(report.violations.size(), 1u);
    EXPECT_EQ(report.violations[0].llOffset, kAudioPacket);
    ASSERT_EQ(report.packs.size(), 2u);
    EXPECT_EQ(report.packs[1].llOffset, llPack);
    ASSERT_EQ(report.packets.size(), 1u);
    EXPECT_EQ(report.FindStream(0xC0)->payload, (Bytes{9, 8, 7}));
    EXPECT_TRUE(report.llEndCodeOffset);
}

// A packet cut short still reports the payload bytes it holds.
TEST(SystemStreamViolations, TruncatedPacketKeepsItsPayloadPrefix) {
    CStreamBuilder b = FirstPack();
    // Keeps 6 bytes up to packet_length, 3 header bytes (STD fields and 0x0F) and 20 of the 50
    // payload bytes.
    b.Data().resize(kVideoPacket + 6 + 3 + 20);
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(ParseSystemStream(b.Data(), {}, &report), S_OK);
    ASSERT_EQ(report.packets.size(), 2u);
    EXPECT_EQ(report.packets[1].cbPayload, 20u);
    EXPECT_EQ(report.FindStream(0xE0)->payload, Bytes(20, 0x55));
    EXPECT_FALSE(report.llEndCodeOffset);
}

}  // namespace
