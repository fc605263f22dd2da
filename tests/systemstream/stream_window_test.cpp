// Reading a system stream through a window of a file gives the same findings as reading it
// from memory, also where packets, damage and resynchronisation straddle the window's refills.
#include "systemstream/stream_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "systemstream/system_stream_parser.h"
#include "platform/win32/error_codes.h"
#include "tests/support/param_name.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/systemstream/stream_builder.h"

namespace {

// Just above what the reader keeps within reach, so that nearly every large packet refills it.
constexpr size_t kSmallWindow = 70 * 1024;

// How a stream finishes. Build turns the value into bytes, and the test expects a valid report
// only for EndCode without damage.
enum class Ending { EndCode, DataAfterEndCode, CutInPacket, NoEndCode };

struct WindowCase {
    const char* pszName;
    int nPacks;
    size_t cbDamage;  // random bytes after every seventh pack, for resynchronisation
    Ending ending;
};

const WindowCase kCases[] = {
    {"clean stream", 120, 0, Ending::EndCode},
    {"damage between packs", 120, 90 * 1024, Ending::EndCode},
    {"data after the end code", 60, 0, Ending::DataAfterEndCode},
    {"cut inside a packet", 60, 0, Ending::CutInPacket},
    {"no end code", 60, 5000, Ending::NoEndCode},
};

// Keeps the low eight bits of one generator value per byte. The caller's generator moves on, so
// the order of calls in Build decides what a stream holds.
Bytes RandomBytes(std::mt19937* pRandom, size_t cb) {
    Bytes bytes(cb);
    for (BYTE& b : bytes) b = static_cast<BYTE>((*pRandom)());
    return bytes;
}

Bytes Build(const WindowCase& c) {
    // The fixed seed gives the same bytes in each run, so a failing case can be repeated.
    std::mt19937 random(7);
    CStreamBuilder b;
    for (int i = 0; i < c.nPacks; ++i) {
        b.Pack(ULONGLONG(i) * 3000);
        // The repeated header must stay identical: one that differs from the first is a violation,
        // and the clean stream has to be valid.
        if (i % 10 == 0) b.SystemHeader(1, 1, {{0xC0, 0, 32}, {0xE0, 1, 46}});
        for (int k = 0; k < 1 + i % 3; ++k) {
            // Spreads the payload sizes over 0 to 64999; for i = 1, k = 1 it gives (7919 + 104729)
            // % 65000 = 47648. The limit leaves room for the packet's header fields within the
            // 16-bit packet_length.
            const size_t cb = (i * 7919 + k * 104729) % 65000;
            TestPacket packet{.bStreamId = BYTE(k == 0 ? 0xE0 : 0xC0),
                              .payload = RandomBytes(&random, cb)};
            if (i % 4 == 0) packet.llPts = ULONGLONG(i) * 3600 + 9000;
            b.Packet(packet);
        }
        // Hits packs 3, 10, 17 and so on. 90 KiB of damage is more than the small window's 70 KiB,
        // so the search for the next pack has to go on across a refill. With 60 packs the last one
        // is hit too (59 % 7 = 3), so the stream without an end code finishes in random bytes.
        if (c.cbDamage != 0 && i % 7 == 3) b.Raw(RandomBytes(&random, c.cbDamage));
    }
    if (c.ending == Ending::CutInPacket) {
        b.Pack(ULONGLONG(c.nPacks) * 3000);
        b.Packet({.bStreamId = 0xE0, .payload = RandomBytes(&random, 60000)});
        // The payload is the last thing in the buffer, so the packet keeps its header and the
        // first 30000 of the 60000 bytes it announces.
        b.Data().resize(b.Data().size() - 30000);
        return b.Data();
    }
    if (c.ending != Ending::NoEndCode) b.EndCode();
    if (c.ending == Ending::DataAfterEndCode) b.Raw(RandomBytes(&random, 200 * 1024));
    return b.Data();
}

void ExpectSameReport(const SYSTEM_STREAM_REPORT& want, const SYSTEM_STREAM_REPORT& got) {
    EXPECT_EQ(want.cbStream, got.cbStream);
    EXPECT_EQ(want.nPacks, got.nPacks);
    EXPECT_EQ(want.nPackets, got.nPackets);
    EXPECT_EQ(want.nSystemHeaders, got.nSystemHeaders);
    EXPECT_EQ(want.llEndCodeOffset, got.llEndCodeOffset);
    // The total and the kept list are compared separately because an option can limit how many
    // violations are kept. The sizes are asserted before the loops, which index both reports.
    ASSERT_EQ(want.nViolations, got.nViolations);
    ASSERT_EQ(want.violations.size(), got.violations.size());
    for (size_t i = 0; i < want.violations.size(); ++i) {
        EXPECT_EQ(want.violations[i].llOffset, got.violations[i].llOffset) << i;
        EXPECT_EQ(want.violations[i].message, got.violations[i].message) << i;
    }
    ASSERT_EQ(want.packets.size(), got.packets.size());
    for (size_t i = 0; i < want.packets.size(); ++i) {
        EXPECT_EQ(want.packets[i].llOffset, got.packets[i].llOffset) << i;
        EXPECT_EQ(want.packets[i].cbPayload, got.packets[i].cbPayload) << i;
        EXPECT_EQ(want.packets[i].llPts, got.packets[i].llPts) << i;
    }
    ASSERT_EQ(want.streams.size(), got.streams.size());
    for (size_t i = 0; i < want.streams.size(); ++i) {
        EXPECT_EQ(want.streams[i].payload, got.streams[i].payload) << i;
        EXPECT_EQ(want.streams[i].start, got.streams[i].start) << i;
        EXPECT_EQ(want.streams[i].llLastPts, got.streams[i].llLastPts) << i;
    }
}

class StreamWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(StreamWindowTest, AFileReadThroughTheWindowGivesTheFindingsOfTheBytesInMemory) {
    const Bytes bytes = Build(GetParam());
    // More than 280 KiB, so the small window cannot hold the stream at once and must be refilled
    // several times.
    ASSERT_GT(bytes.size(), 4 * kSmallWindow);
    const tarn::testing::ScopedTempDir dir(tarn::testing::TmpDirUse::LeaveTmpDir);
    const std::string path = dir.Path() + "/stream.mpg";
    {
        // The inner scope closes the file, which writes out its buffered bytes before the file is
        // opened for reading.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.good());
    }
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.cbStreamStart = 100 * 1024;
    SYSTEM_STREAM_REPORT fromMemory;
    ASSERT_EQ(S_OK, ParseSystemStream(bytes, options, &fromMemory));
    EXPECT_EQ(GetParam().ending == Ending::EndCode && GetParam().cbDamage == 0,
              fromMemory.IsValid());
    for (const size_t cbWindow : {kSmallWindow, CStreamWindow::kDefaultCapacity}) {
        SCOPED_TRACE(cbWindow);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        CStreamWindow window(fd, cbWindow);
        SYSTEM_STREAM_REPORT fromFile;
        // Not an ASSERT, which would return from the test before the descriptor is closed.
        EXPECT_EQ(S_OK, ParseSystemStream(&window, options, &fromFile));
        close(fd);
        ExpectSameReport(fromMemory, fromFile);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StreamWindowTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WindowCase>& param) {
                             return tarn::testing::CaseName(param.param.pszName);
                         });

TEST(StreamWindowFailure, AFailedReadEndsTheReadingWithItsCode) {
    const tarn::testing::ScopedTempDir dir(tarn::testing::TmpDirUse::LeaveTmpDir);
    // Reading a directory's descriptor fails with EISDIR.
    const int fd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CStreamWindow window(fd);
    SYSTEM_STREAM_REPORT report;
    // The caller gets EISDIR as an access-denied HRESULT, while the window keeps the original
    // errno for a closer diagnosis.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ParseSystemStream(&window, {}, &report));
    EXPECT_EQ(EISDIR, window.ReadErrno());
    close(fd);
}

}  // namespace
