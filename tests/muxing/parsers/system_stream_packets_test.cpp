// The system-stream packet reader on hand-built streams: every packet with its payload and time
// stamp in order, damage placed by offset and read past with the payload around it kept, and a
// stream's payload as one byte source, however the input's reads are cut.
#include "muxing/parsers/system_stream_packets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "muxing/parsers/stream_payload_source.h"
#include "muxing/parsers/system_stream_scan.h"
#include "tests/support/param_name.h"
#include "tests/systemstream/stream_builder.h"

namespace tarn::tarnmux {
namespace {

// Bytes that count up from bFirst and wrap after 0xFF. Neighbouring bytes always differ, so the
// start code prefix 00 00 01 cannot occur inside, and a reader looking for the next start code
// finds none in such a payload.
Bytes Counting(BYTE bFirst, size_t cb) {
    Bytes bytes(cb);
    for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(bFirst + i);
    return bytes;
}

// Hands out at most cbStep bytes per read, to cut packets at every place.
class CSteppedSource final : public IByteSource {
public:
    CSteppedSource(const Bytes& bytes, size_t cbStep) : m_Bytes(bytes), m_cbStep(cbStep) {}
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override {
        // The smallest of the room asked for, the step and what is left. At the end this is 0, so
        // the end of input is S_OK with no bytes, not a failure code.
        const size_t n = std::min({cb, m_cbStep, m_Bytes.size() - m_cbRead});
        std::copy_n(m_Bytes.begin() + static_cast<std::ptrdiff_t>(m_cbRead), n, pBuffer);
        m_cbRead += n;
        *pcbRead = n;
        return S_OK;
    }

private:
    // A copy, not a reference, so a test may pass a temporary such as builder.Data().
    Bytes m_Bytes;
    size_t m_cbStep;
    size_t m_cbRead = 0;
};

// What one run of the reader gave. ids, payloads and pts run in parallel, one entry per packet, so
// an index means the same packet in all three.
struct ReadBack {
    std::vector<BYTE> ids;
    std::vector<Bytes> payloads;
    std::vector<std::optional<ULONGLONG>> pts;
    std::vector<LONGLONG> damageOffsets;
    ULONGLONG nPacks = 0;
    bool bEndCode = false;
};

// Reads the stream to its end through a source that cuts it every cbStep bytes, and gathers
// packets first, then the reader's totals. The totals are taken after the loop because they cover
// the stream only once Next has reached the end.
ReadBack ReadAll(const Bytes& stream, size_t cbStep) {
    CSteppedSource source(stream, cbStep);
    CSystemStreamPacketReader reader(&source);
    ReadBack back;
    SystemStreamPacket packet;
    HRESULT hr;
    while ((hr = reader.Next(&packet)) == S_OK) {
        back.ids.push_back(packet.bStreamId);
        // The packet holds just a pointer and a length, and the same variable is filled again by
        // the next call, so the bytes are copied out here.
        back.payloads.emplace_back(packet.pPayload, packet.pPayload + packet.cbPayload);
        back.pts.push_back(packet.llPts);
    }
    // Damage must not end the reading with an error: even the damaged streams have to finish with
    // S_FALSE.
    EXPECT_EQ(S_FALSE, hr);
    for (const SystemStreamDamage& damage : reader.Damage()) {
        back.damageOffsets.push_back(damage.llOffset);
    }
    // The count is kept apart from the list. The streams read here have at most one place of
    // damage, so the two must agree.
    EXPECT_EQ(reader.DamageCount(), reader.Damage().size());
    back.nPacks = reader.Packs();
    back.bEndCode = reader.EndCodeSeen();
    return back;
}

// The four packets differ in their headers on purpose: video has stuffing, buffer fields and a PTS
// of 9000, audio has both a PTS of 12345 and a DTS of 12000, and the last video packet has no time
// stamp at all.
const TestPacket kVideo{0xE0, Counting(0x10, 900), 2, BYTE{1}, 46, 9000};
const TestPacket kAudio{0xC0, Counting(0x80, 300), 0, std::nullopt, 0, 12345, 12000};
const TestPacket kPadding{0xBE, Bytes(40, 0xFF)};
const TestPacket kVideoMore{0xE0, Counting(0x40, 500)};

// Two packs, the first with a system header; video, audio, padding, video.
CStreamBuilder CleanStart() {
    CStreamBuilder builder;
    builder.Pack(100).SystemHeader(1, 1, {{0xE0, 1, 46}, {0xC0, 0, 32}});
    builder.Packet(kVideo).Packet(kAudio);
    builder.Pack(200).Packet(kPadding).Packet(kVideoMore);
    return builder;
}

TEST(SystemStreamPacketReaderTest, ReadsEveryPacketWithPayloadAndTimeStampAtEveryReadSize) {
    Bytes stream = CleanStart().EndCode().Data();
    // A step of 1 splits every start code, length and time stamp across reads, 7 cuts them at
    // shifting places, and 4096 gives the whole stream in one read.
    for (size_t cbStep : {size_t{1}, size_t{7}, size_t{4096}}) {
        const ReadBack back = ReadAll(stream, cbStep);
        EXPECT_EQ((std::vector<BYTE>{0xE0, 0xC0, 0xBE, 0xE0}), back.ids) << cbStep;
        ASSERT_EQ(4u, back.payloads.size());
        EXPECT_EQ(kVideo.payload, back.payloads[0]);
        EXPECT_EQ(kAudio.payload, back.payloads[1]);
        EXPECT_EQ(kVideoMore.payload, back.payloads[3]);
        EXPECT_EQ(std::optional<ULONGLONG>(9000), back.pts[0]);
        EXPECT_EQ(std::optional<ULONGLONG>(12345), back.pts[1]);
        // A packet without a time stamp must give none, rather than keep the 9000 of the video
        // packet before it.
        EXPECT_EQ(std::nullopt, back.pts[3]);
        EXPECT_EQ(2u, back.nPacks);
        EXPECT_TRUE(back.bEndCode);
        EXPECT_TRUE(back.damageOffsets.empty());
    }
}

TEST(SystemStreamPacketReaderTest, ZeroBytesBetweenPacksAsOnVideoCdsAreNoDamage) {
    CStreamBuilder builder;
    builder.Pack(100).Packet(kVideo).Raw(Bytes(20, 0)).Pack(200).Packet(kAudio);
    builder.Raw(Bytes(20, 0)).EndCode().Raw(Bytes(3, 0));
    // Reads of 5 bytes split the 20-byte runs, so a run of zeros must be followed across reads.
    CSteppedSource source(builder.Data(), 5);
    CSystemStreamPacketReader reader(&source);
    SystemStreamPacket packet;
    std::vector<BYTE> ids;
    while (reader.Next(&packet) == S_OK) ids.push_back(packet.bStreamId);
    EXPECT_EQ((std::vector<BYTE>{0xE0, 0xC0}), ids);
    EXPECT_EQ(0u, reader.DamageCount());
    // 20 between the packs, 20 before the end code and 3 after it: zeros behind the end code count
    // too.
    EXPECT_EQ(43u, reader.ZeroBytes());
}

// One way to damage a stream, with what must still come out of it. Each case causes exactly one
// damage entry and leaves the first video packet whole, as the test relies on both.
struct DamageCase {
    const char* pszName;
    // Damages a clean stream; returns the offset where the damage is to be found.
    LONGLONG (*pDamage)(Bytes* pStream);
    std::vector<BYTE> expectedIds;
    // The last packet's payload as it comes out.
    size_t cbLastPayload;
};

const DamageCase kDamageCases[] = {
    {"bytes lost inside the second pack",
     [](Bytes* p) {
         CStreamBuilder builder;
         builder.Pack(100).Packet(kVideo).Packet(kAudio);
         // Taken before the second pack is added, so it is that pack's offset, and the place where
         // the bytes go missing.
         const size_t iLost = builder.Offset();
         builder.Pack(200).Packet(kPadding).Packet(kVideoMore);
         // The third pack is where reading picks up again. The video packet of the second pack is
         // intact but comes after the damage and before a pack header, so it is not among the
         // expected ids.
         builder.Pack(300).Packet(kAudio).EndCode();
         *p = builder.Data();
         // The pack header and the start of the padding packet are gone.
         p->erase(p->begin() + static_cast<std::ptrdiff_t>(iLost),
                  p->begin() + static_cast<std::ptrdiff_t>(iLost + 20));
         return static_cast<LONGLONG>(iLost);
     },
     {0xE0, 0xC0, 0xC0},
     300},
    {"the input cut inside the last packet",
     [](Bytes* p) {
         CStreamBuilder builder = CleanStart();
         *p = builder.Data();
         // The last packet is 6 bytes of start code and length, 1 header byte as it has no time
         // stamp, and 500 of payload. CleanStart adds no end code, so counting back from the end
         // gives the packet's first byte.
         const LONGLONG llLastPacket = static_cast<LONGLONG>(p->size() - 6 - 1 - 500);
         // The length field still says 500, but only 377 payload bytes remain. They are delivered,
         // and the damage is placed at the packet's start, not at the cut.
         p->resize(p->size() - 123);
         return llLastPacket;
     },
     {0xE0, 0xC0, 0xBE, 0xE0},
     500 - 123},
    {"a packet header with a bad time-stamp prefix",
     [](Bytes* p) {
         CStreamBuilder builder = CleanStart();
         // The offset of the pack about to be added. Its header takes 12 bytes, so the audio
         // packet starts at llBad + 12, and its time stamp, behind 6 bytes of start code and
         // length, at llBad + 12 + 6.
         const LONGLONG llBad = static_cast<LONGLONG>(builder.Offset());
         builder.Pack(300).Packet(kAudio).EndCode();
         *p = builder.Data();
         // The audio packet's PTS prefix 0011 becomes 0101.
         (*p)[static_cast<size_t>(llBad) + 12 + 6] = 0x51;
         // The damage belongs to the start of the packet, not to the bad byte 6 further on. The
         // packet is dropped, so the last payload is the 500 bytes of video before it.
         return llBad + 12;
     },
     {0xE0, 0xC0, 0xBE, 0xE0},
     500},
};

class SystemStreamDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Runs each case with single-byte and large reads, since the offset and the kept payload must not
// depend on how the input is cut.
TEST_P(SystemStreamDamageTest, DamageIsPlacedAndThePayloadAroundItKept) {
    Bytes stream;
    const LONGLONG llDamage = GetParam().pDamage(&stream);
    for (size_t cbStep : {size_t{1}, size_t{4096}}) {
        const ReadBack back = ReadAll(stream, cbStep);
        EXPECT_EQ(GetParam().expectedIds, back.ids) << cbStep;
        // Stops here if nothing was read, because front and back of an empty vector must not be
        // touched.
        ASSERT_FALSE(back.payloads.empty());
        EXPECT_EQ(kVideo.payload, back.payloads[0]);
        EXPECT_EQ(GetParam().cbLastPayload, back.payloads.back().size());
        ASSERT_EQ(1u, back.damageOffsets.size());
        EXPECT_EQ(llDamage, back.damageOffsets[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemStreamDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& param) {
                             return tarn::testing::CaseName(param.param.pszName);
                         });

TEST(SystemStreamPacketReaderTest, AProgramStreamIsRefusedByName) {
    const Bytes mpeg1 = CStreamBuilder().Pack(0).Data();
    // The byte after the pack start code tells the two apart: 0x44 begins with the bits 01 of an
    // MPEG-2 pack header, where MPEG-1 has 0010.
    const Bytes mpeg2 = {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    EXPECT_EQ(nullptr, SystemStreamRefusal(mpeg1.data(), mpeg1.size()));
    EXPECT_NE(std::string::npos,
              std::string(SystemStreamRefusal(mpeg2.data(), mpeg2.size())).find("MPEG-2"));
    // Bytes that do not begin with a pack are refused as well; a null pointer is the answer for a
    // stream that is accepted.
    EXPECT_NE(nullptr, SystemStreamRefusal(kVideo.payload.data(), kVideo.payload.size()));
}

TEST(StreamPayloadSourceTest, DeliversOneStreamsPayloadInOrderAndNothingElse) {
    const Bytes stream = CleanStart().Pack(300).Packet(kAudio).EndCode().Data();
    Bytes expected = kVideo.payload;
    expected.insert(expected.end(), kVideoMore.payload.begin(), kVideoMore.payload.end());
    // One byte at a time, a size that does not divide the packets evenly, and one larger than the
    // whole 1400 bytes of video, so that reads end both inside and across packets.
    for (size_t cbRead : {size_t{1}, size_t{333}, size_t{1} << 16}) {
        CStreamPayloadSource source(std::make_unique<CSteppedSource>(stream, 1000), 0xE0);
        Bytes got;
        Bytes buffer(cbRead);
        size_t cb = 0;
        // A failure and the end both leave the loop; a failure before the end shows as missing
        // bytes in the comparison.
        while (SUCCEEDED(source.Read(buffer.data(), buffer.size(), &cb)) && cb != 0) {
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cb));
        }
        EXPECT_EQ(expected, got) << cbRead;
    }
}

TEST(SystemStreamScanTest, ListsStreamsInOrderOfFirstPacketsAndWhatIsLeftOutByStream) {
    CStreamBuilder builder;
    // 0xC1 comes first although its number is higher than 0xC0, so sorting by id would fail the
    // test. Its second packet, further on, must add to the same entry and not make a new one.
    builder.Pack(0).Packet({0xC1, Counting(0, 100)}).Packet({0xBD, Counting(0, 10)});
    builder.Packet(kAudio).Packet({0xC1, Counting(0, 50), 0, std::nullopt, 0, 777});
    builder.Packet(kVideo).Packet(kPadding).EndCode();
    CSteppedSource source(builder.Data(), 4096);
    SystemStreamScan scan;
    ASSERT_EQ(S_OK, ScanSystemStream(&source, &scan));
    ASSERT_EQ(3u, scan.streams.size());
    EXPECT_EQ(0xC1, scan.streams[0].bStreamId);
    EXPECT_EQ(0xC0, scan.streams[1].bStreamId);
    EXPECT_EQ(0xE0, scan.streams[2].bStreamId);
    EXPECT_EQ(2u, scan.streams[0].nPackets);
    EXPECT_EQ(1u, scan.padding.nPackets);
    // 0xBD is neither audio nor video: it stays out of streams and is counted both in the total
    // and under its own id. Padding has a count of its own and does not add to this one.
    EXPECT_EQ(1u, scan.other.nPackets);
    EXPECT_EQ(10u, scan.other.cbPayload);
    ASSERT_EQ(1u, scan.otherStreams.size());
    EXPECT_EQ(0xBD, scan.otherStreams[0].bStreamId);
    EXPECT_EQ(1u, scan.otherStreams[0].packets.nPackets);
    EXPECT_EQ(10u, scan.otherStreams[0].packets.cbPayload);
}

}  // namespace
}  // namespace tarn::tarnmux

namespace tarn::tarnmux {
namespace {

// Streams joined end to end: a pack after an end code, or one whose SCR goes back, begins the
// next part; equal SCRs (packs that share a time) do not.
TEST(SystemStreamPacketReaderTest, NumbersThePartsOfStreamsJoinedEndToEnd) {
    CStreamBuilder builder;
    builder.Pack(100).Packet(kVideo).Pack(100).Packet(kAudio).EndCode();
    // The end code makes 5000 start part 1, though the SCR goes up. The step back to 40 starts
    // part 2 without an end code, and 90 goes on in it.
    builder.Pack(5000).Packet(kVideo).Pack(40).Packet(kAudio).Pack(90).Packet(kVideoMore);
    CSteppedSource source(builder.Data(), 4096);
    CSystemStreamPacketReader reader(&source);
    std::vector<ULONG> parts;
    SystemStreamPacket packet;
    while (reader.Next(&packet) == S_OK) parts.push_back(packet.uPart);
    EXPECT_EQ((std::vector<ULONG>{0, 0, 1, 2, 2}), parts);
    EXPECT_EQ(3u, reader.Parts());
}

// A pack behind other bytes is found when a system header or, after its packets, the next
// pack confirms it; pack start codes inside the bytes in front do not count without that.
TEST(FindLeadingPackTest, FindsAConfirmedPackBehindLeadingBytes) {
    const Bytes stream = CleanStart().EndCode().Data();
    Bytes header(100, 0x47);
    const Bytes lonePack = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x03};
    struct Case {
        const char* pszName;
        Bytes front;
        std::optional<size_t> expected;
    };
    // The expected offset is the length of the bytes in front: 100 for the plain header, and 104
    // once the 4 bytes of a false start code are put into it. In the last case the real pack lies
    // just past the range searched.
    const std::vector<Case> cases = {
        {"a header of its own", header, 100},
        {"a pack start code in the header, followed by nothing of a pack",
         [&] {
             Bytes b = header;
             b.insert(b.begin() + 10, lonePack.begin(), lonePack.begin() + 4);
             return b;
         }(),
         104},
        {"no pack within reach", Bytes(kLeadingBytesSearched, 0x47), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Bytes bytes = c.front;
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        EXPECT_EQ(c.expected, FindLeadingPack(bytes.data(), bytes.size()));
    }
    // A stream cut inside its first pack: the second pack is confirmed by the third.
    Bytes cut = CleanStart().Pack(300).Packet(kAudio).Data();
    // The 20 bytes removed are the 12 of the first pack header and the first 8 of the system
    // header, so neither can be used to confirm a pack.
    const Bytes tail(cut.begin() + 20, cut.end());
    const std::optional<size_t> found = FindLeadingPack(tail.data(), tail.size());
    ASSERT_TRUE(found);
    // The offset found must point at the pack header itself for the kind to be recognised there.
    EXPECT_EQ(DetectPackStream(tail.data() + *found, tail.size() - *found),
              PackStreamKind::Mpeg1System);
}

}  // namespace
}  // namespace tarn::tarnmux
