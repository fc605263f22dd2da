// The first pass in pieces on threads: for every way of cutting a stream into pieces, the same
// scan as one reader's from front to back, with start codes inside payloads, damage, zero bytes
// and end codes where pieces meet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "muxing/parsers/system_stream_split_scan.h"
#include "tests/support/param_name.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/systemstream/stream_builder.h"

namespace tarn::tarnmux {
namespace {

// A pack start code and an MPEG-1 pack header's first bytes, as audio data may hold by chance.
const Bytes kFakePack = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x6F};
const Bytes kMpeg2Pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};

// Steps of 13 keep neighbouring bytes different, so no start code prefix arises by itself; the
// only ones are those put in on request.
Bytes Payload(BYTE bSeed, size_t cb, bool bFakePacks) {
    Bytes bytes(cb);
    for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(bSeed + i * 13);
    if (bFakePacks) {
        // The 97-byte spacing puts several false packs into one payload: 300 bytes hold three, at
        // 5, 102 and 199, as one at 296 would not fit. Payloads of 40 and 61 bytes hold one.
        for (size_t at = 5; at + kFakePack.size() <= cb; at += 97) {
            std::copy(kFakePack.begin(), kFakePack.end(), bytes.begin() + static_cast<long>(at));
        }
    }
    return bytes;
}

// Packs of video, audio (the first audio packet from pack 3 on) and padding, a system header in
// every fifth pack; between the packs the bytes of between.
Bytes Stream(int nPacks, bool bFakePacks, const Bytes& between = {}) {
    CStreamBuilder builder;
    for (int i = 0; i < nPacks; ++i) {
        // Nothing goes in front of the first pack, so every stream made here begins with a pack
        // header.
        builder.Raw(i == 0 ? Bytes{} : between);
        builder.Pack(static_cast<ULONGLONG>(i) * 3600);
        // The system header names 0xC0 while the audio packets carry 0xC1, so the streams listed
        // have to come from packets and not from this header.
        if (i % 5 == 0) builder.SystemHeader(1, 1, {{0xE0, 1, 46}, {0xC0, 0, 32}});
        // Packs 1, 5, 9 and so on carry time stamps, which mixes packet headers of different
        // lengths.
        const std::optional<ULONGLONG> llPts =
            i % 4 == 1 ? std::optional<ULONGLONG>(9000 + i) : std::nullopt;
        builder.Packet(
            {0xE0, Payload(static_cast<BYTE>(i), 700, false), 0, std::nullopt, 0, llPts});
        if (i >= 3) {
            builder.Packet({0xC1, Payload(static_cast<BYTE>(i * 3), 300, bFakePacks), 0,
                            std::nullopt, 0, llPts});
        }
        if (i % 3 == 2) builder.Packet({0xBE, Bytes(50, 0xFF)});
        if (i % 7 == 6) builder.Packet({0xBD, Payload(1, 40, bFakePacks)});
    }
    return builder.EndCode().Data();
}

// Removes cb bytes at offset at; the range must lie within the stream.
void Erase(Bytes* p, size_t at, size_t cb) {
    p->erase(p->begin() + static_cast<long>(at), p->begin() + static_cast<long>(at + cb));
}

struct SplitCase {
    const char* pszName;
    Bytes (*pMake)();
};

const SplitCase kSplitCases[] = {
    {"clean", [] { return Stream(40, false); }},
    {"pack start codes inside audio payload", [] { return Stream(40, true); }},
    {"zero bytes between packs", [] { return Stream(40, true, Bytes(23, 0)); }},
    {"end codes between packs",
     [] {
         return Stream(30, false, {0x00, 0x00, 0x01, 0xB9});
     }},
    {"MPEG-2 packs between packs", [] { return Stream(30, true, kMpeg2Pack); }},
    {"bytes lost in three places",
     [] {
         Bytes stream = Stream(40, true);
         // From back to front, so that each removal leaves the offsets of the ones still to come
         // unchanged.
         Erase(&stream, 20000, 700);
         Erase(&stream, 9000, 30);
         Erase(&stream, 3001, 5);
         return stream;
     }},
    {"cut inside the last packet",
     [] {
         Bytes stream = Stream(40, true);
         // The last pack, number 39, ends with its audio packet and the 4-byte end code. Cutting
         // 200 bytes takes the end code and 196 of the 300 payload bytes.
         stream.resize(stream.size() - 200);
         return stream;
     }},
    {"garbage in front of every pack", [] { return Stream(30, true, Payload(7, 61, true)); }},
};

// Compares streams, totals and damage entry by entry, in order, down to the damage text. A wrong
// list size ends just this helper, before the loops index both lists, and the caller goes on with
// its next piece count.
void ExpectSameScan(const SystemStreamScan& expected, const SystemStreamScan& got) {
    ASSERT_EQ(expected.streams.size(), got.streams.size());
    for (size_t i = 0; i < expected.streams.size(); ++i) {
        const ScannedStream& e = expected.streams[i];
        const ScannedStream& g = got.streams[i];
        EXPECT_EQ(e.bStreamId, g.bStreamId) << i;
        EXPECT_EQ(e.nPackets, g.nPackets) << i;
        EXPECT_EQ(e.cbPayload, g.cbPayload) << i;
    }
    EXPECT_EQ(expected.padding.nPackets, got.padding.nPackets);
    EXPECT_EQ(expected.padding.cbPayload, got.padding.cbPayload);
    EXPECT_EQ(expected.other.nPackets, got.other.nPackets);
    EXPECT_EQ(expected.other.cbPayload, got.other.cbPayload);
    EXPECT_EQ(expected.nPacks, got.nPacks);
    EXPECT_EQ(expected.bEndCode, got.bEndCode);
    EXPECT_EQ(expected.nDamage, got.nDamage);
    ASSERT_EQ(expected.damage.size(), got.damage.size());
    for (size_t i = 0; i < expected.damage.size(); ++i) {
        EXPECT_EQ(expected.damage[i].llOffset, got.damage[i].llOffset) << i;
        EXPECT_EQ(expected.damage[i].text, got.damage[i].text) << i;
    }
}

class SystemStreamSplitScanTest : public ::testing::TestWithParam<SplitCase> {};

// One reader's scan from memory is the reference, and the file scan must match it for each piece
// count from 1 to 32. No expected numbers are written down, so a new case needs only a way to make
// its stream.
TEST_P(SystemStreamSplitScanTest, EveryCutIntoPiecesScansAsOneReaderDoes) {
    const Bytes stream = GetParam().pMake();
    CMemoryByteSource whole(stream.data(), stream.size());
    SystemStreamScan expected;
    ASSERT_EQ(S_OK, ScanSystemStream(&whole, &expected));
    // Without this, two empty scans would compare equal and the case would prove nothing.
    ASSERT_FALSE(expected.streams.empty());

    tarn::testing::ScopedTempDir dir(tarn::testing::TmpDirUse::LeaveTmpDir);
    const std::string path = dir.Path() + "/stream.mpg";
    const int fdWrite = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fdWrite, 0);
    // The file must hold the whole stream, since its size is passed to the scan separately below.
    ASSERT_EQ(static_cast<ssize_t>(stream.size()), write(fdWrite, stream.data(), stream.size()));
    close(fdWrite);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const LONGLONG llSize = static_cast<LONGLONG>(stream.size());
    // A single piece is included, so the file path is also compared with the reader when nothing
    // is cut.
    for (unsigned nPieces = 1; nPieces <= 32; ++nPieces) {
        SCOPED_TRACE("pieces: " + std::to_string(nPieces));
        SystemStreamScan got;
        // One descriptor serves all the scans with no seek between them, so the result must not
        // depend on where an earlier scan left the file position.
        ASSERT_EQ(S_OK, ScanSystemStreamFile(fd, llSize, &got, {nPieces, 1}));
        ExpectSameScan(expected, got);
    }
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemStreamSplitScanTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& param) {
                             return tarn::testing::CaseName(param.param.pszName);
                         });

TEST(SystemStreamSplitScanTest, AFailedReadIsReported) {
    SystemStreamScan scan;
    // Descriptor -1 makes every read fail. The size claims 100 MiB, so there is something to read,
    // and the failure must come back instead of an empty scan.
    EXPECT_TRUE(FAILED(ScanSystemStreamFile(-1, LONGLONG{100} << 20, &scan)));
}

}  // namespace
}  // namespace tarn::tarnmux
