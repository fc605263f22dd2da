// The Video CD layout: zero bytes to a sector's end after a pack's packets, sectors of zeros
// and a system header per kind of stream are recognised as such; anything near them that
// breaks the layout is still a violation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "systemstream/system_stream_parser.h"
#include "tests/systemstream/stream_builder.h"

namespace {

constexpr ULONGLONG kSector = 2324;
const std::vector<TestEntry> kVideoOnly = {{0xE0, 1, 46}};
const std::vector<TestEntry> kAudioOnly = {{0xC0, 0, 32}};

// A packet of the stream without time stamps whose last byte is the one before llEnd.
void PacketTo(CStreamBuilder* pBuilder, BYTE bStreamId, ULONGLONG llEnd) {
    pBuilder->Packet(
        {.bStreamId = bStreamId, .payload = Bytes(llEnd - pBuilder->Offset() - 7, 0x55)});
}

struct LayoutStream {
    Bytes bytes;
    ULONGLONG llFill = 0;         // where the zeros after the audio pack begin
    ULONGLONG llAudioHeader = 0;  // the audio pack's system header
};

// Sector 0: a video pack, its system header listing the video stream, full to the sector's
// end. Sector 1: an audio pack with its own system header, then cbFill zero bytes. Then
// nZeroSectors sectors of zeros, a video pack with the video header again, and the end code.
LayoutStream Build(ULONGLONG cbFill, int nZeroSectors) {
    CStreamBuilder b;
    b.Pack(0, 3528).SystemHeader(0, 1, kVideoOnly);
    PacketTo(&b, 0xE0, kSector);
    LayoutStream stream;
    b.Pack(600, 3528);
    stream.llAudioHeader = b.Offset();
    b.SystemHeader(1, 0, kAudioOnly);
    PacketTo(&b, 0xC0, 2 * kSector - cbFill);
    stream.llFill = b.Offset();
    b.Raw(Bytes(cbFill + nZeroSectors * kSector, 0x00));
    b.Pack(1200, 3528).SystemHeader(0, 1, kVideoOnly);
    PacketTo(&b, 0xE0, b.Offset() + 100);
    b.EndCode();
    stream.bytes = b.Data();
    return stream;
}

SYSTEM_STREAM_REPORT Read(const Bytes& bytes) {
    SYSTEM_STREAM_REPORT report;
    EXPECT_EQ(S_OK, ParseSystemStream(bytes, SYSTEM_STREAM_PARSE_OPTIONS{}, &report));
    return report;
}

TEST(VideoCdLayout, ZeroFillSectorsOfZerosAndAHeaderPerKindAreNoViolation) {
    const LayoutStream stream = Build(20, 2);
    const SYSTEM_STREAM_REPORT report = Read(stream.bytes);
    EXPECT_EQ(0u, report.nViolations) << report.violations.at(0).message;
    const VIDEO_CD_LAYOUT& layout = report.videoCd;
    EXPECT_TRUE(layout.Recognised());
    EXPECT_EQ(kSector, layout.cbSector);
    EXPECT_EQ(1u, layout.nFilledPacks);
    EXPECT_EQ(20u, layout.cbFillMin);
    EXPECT_EQ(20u, layout.cbFillMax);
    EXPECT_EQ(2u, layout.nZeroSectors);
    EXPECT_EQ(stream.llFill, layout.llFirstFill);
    EXPECT_EQ(1u, layout.nKindHeaders);
    EXPECT_EQ(stream.llAudioHeader, layout.llFirstKindHeader);
    EXPECT_EQ(3u, report.nPacks);
    EXPECT_EQ(3u, report.nSystemHeaders);
}

struct BrokenLayoutCase {
    const char* pszName;
    std::function<Bytes(LayoutStream*)> build;  // the bytes, from a layout stream built in it
    const char* pszKind;
    std::function<ULONGLONG(const LayoutStream&)> offset;
};

const BrokenLayoutCase kBroken[] = {
    {"zeros that end off the sector grid",
     [](LayoutStream* p) {
         *p = Build(20, 0);
         p->bytes.insert(p->bytes.begin() + static_cast<std::ptrdiff_t>(p->llFill), 0x00);
         return p->bytes;
     },
     violation_kind::kCorruptedData, [](const LayoutStream& s) { return s.llFill; }},
    {"zeros followed by data that is no start code",
     [](LayoutStream* p) {
         *p = Build(20, 0);
         p->bytes[p->llFill + 19] = 0x07;
         return p->bytes;
     },
     violation_kind::kCorruptedData, [](const LayoutStream& s) { return s.llFill; }},
    {"a header of the other kind with another fixed flag",
     [](LayoutStream* p) {
         *p = Build(20, 0);
         p->bytes[p->llAudioHeader + 9] ^= 0x02;
         return p->bytes;
     },
     violation_kind::kSystemHeaderDiffers, [](const LayoutStream& s) { return s.llAudioHeader; }},
    {"a second header of the first one's kind that differs from it",
     [](LayoutStream* p) {
         *p = Build(20, 0);
         // The audio header's entry turned into a video one with another bound.
         p->bytes[p->llAudioHeader + 12] = 0xE0;
         return p->bytes;
     },
     violation_kind::kSystemHeaderDiffers, [](const LayoutStream& s) { return s.llAudioHeader; }},
};

class BrokenVideoCdLayout : public ::testing::TestWithParam<BrokenLayoutCase> {};

TEST_P(BrokenVideoCdLayout, IsAViolationOfItsKindAtItsOffset) {
    LayoutStream stream;
    const Bytes bytes = GetParam().build(&stream);
    const SYSTEM_STREAM_REPORT report = Read(bytes);
    ASSERT_EQ(1u, report.nViolations);
    EXPECT_STREQ(GetParam().pszKind, report.violations[0].pszKind);
    EXPECT_EQ(GetParam().offset(stream), report.violations[0].llOffset);
    ASSERT_EQ(1u, report.violationCounts.size());
    EXPECT_EQ(1u, report.violationCounts[0].nCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenVideoCdLayout, ::testing::ValuesIn(kBroken),
                         [](const auto& param) {
                             std::string name = param.param.pszName;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(Mpeg2ProgramStream, IsNamedAndNotReadAsMpeg1) {
    CStreamBuilder b;
    b.Pack(0).EndCode();
    Bytes bytes = b.Data();
    bytes[4] = 0x44;  // '01' opens an MPEG-2 pack header
    const SYSTEM_STREAM_REPORT report = Read(bytes);
    EXPECT_TRUE(report.bMpeg2Program);
    ASSERT_EQ(1u, report.nViolations);
    EXPECT_STREQ(violation_kind::kMpeg2Program, report.violations[0].pszKind);
    EXPECT_FALSE(report.IsValid());
    EXPECT_EQ(0u, report.nPacks);
    EXPECT_EQ(bytes.size(), report.cbStream);
}

}  // namespace
