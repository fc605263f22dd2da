// Past 4 GiB. The storage alone: extents straddling and beyond 2^32 in its temporary file read
// back what was written. The whole filter: one stream spills more than 4 GiB into the temporary
// file while the other holds the interleaving back, then both are written out into a stream of
// more than 4 GiB, stamped with byte positions past 2^32, written to a file and read back with
// the system stream parser; the packets past 4 GiB carry the bytes of the samples they came from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "systemstream/system_stream_parser.h"
#include "storage/disk_allocator.h"
#include "storage/disk_or_memory_allocator.h"
#include "tests/muxrig/mux_rig.h"
#include "tests/support/scoped_temp_dir.h"

namespace {

constexpr LONGLONG k4GiB = 1LL << 32;
constexpr DWORD kBlock = 61440;
// Enough blocks of 61440 bytes to pass 4 GiB by about 100 MB.
constexpr LONG kBlocksPast4GiB = static_cast<LONG>(k4GiB / kBlock) + 1700;
constexpr REFERENCE_TIME kVideoFrame = 400000;
constexpr REFERENCE_TIME kAudioFrame = 240000;
constexpr LONG kAudioBytes = 4096;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes of block n: its number up front, then a pattern that shifts with it.
void FillBlock(std::vector<BYTE>* pBytes, LONG n) {
    std::memcpy(pBytes->data(), &n, sizeof n);
    for (size_t i = sizeof n; i < pBytes->size(); ++i) {
        (*pBytes)[i] = static_cast<BYTE>(i + static_cast<size_t>(n) * 3);
    }
}

bool BlockMatches(const BYTE* pbData, size_t cb, LONG n) {
    std::vector<BYTE> expected(cb);
    FillBlock(&expected, n);
    return std::memcmp(pbData, expected.data(), cb) == 0;
}

// The size of the largest file this process holds open in directory (the storage's file is
// unlinked, so only /proc shows it).
LONGLONG LargestOpenFileSize(const std::string& directory) {
    LONGLONG llLargest = -1;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind(directory + "/", 0) != 0) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) llLargest = std::max<LONGLONG>(llLargest, st.st_size);
    }
    return llLargest;
}

TEST(Past4GiBTest, TemporaryFileExtentsPast4GiBReadBack) {
    tarn::testing::ScopedTempDir dir;
    const auto start = std::chrono::steady_clock::now();
    {
        HRESULT hr = S_OK;
        CDiskOrMemoryAllocator storage(&hr, 1024 * 1024);
        std::vector<STORAGEITEM> items(kBlocksPast4GiB);
        for (STORAGEITEM& item : items) ASSERT_TRUE(SUCCEEDED(storage.AllocBuffer(&item, kBlock)));
        // Written sparsely: the blocks around 2^32 and the last ones, each with its number.
        std::vector<LONG> written;
        for (LONG n = 0; n < kBlocksPast4GiB; ++n) {
            const STORAGEITEM& item = items[n];
            if (item.pDisk == nullptr) continue;
            const bool bNear4GiB = item.llOffset + kBlock > k4GiB - 4 * kBlock &&
                                   item.llOffset < k4GiB + 4 * kBlock;
            if (bNear4GiB || n >= kBlocksPast4GiB - 8 || n % 4096 == 0) written.push_back(n);
        }
        std::vector<BYTE> bytes(kBlock);
        for (LONG n : written) {
            FillBlock(&bytes, n);
            ASSERT_EQ(S_OK, items[n].pDisk->WriteAt(items[n].llOffset, bytes.data(), kBlock));
        }
        bool bStraddles = false;
        for (LONG n : written) {
            const STORAGEITEM& item = items[n];
            bStraddles |= item.llOffset < k4GiB && item.llOffset + kBlock > k4GiB;
            ASSERT_EQ(S_OK, item.pDisk->ReadAt(item.llOffset, bytes.data(), kBlock));
            EXPECT_TRUE(BlockMatches(bytes.data(), kBlock, n)) << "block " << n;
        }
        EXPECT_TRUE(bStraddles) << "no extent crosses 2^32";
        EXPECT_GT(items.back().llOffset, k4GiB);
        EXPECT_GT(LargestOpenFileSize(dir.Path()), k4GiB);
        for (STORAGEITEM& item : items) FreeStorage(&item);
    }
    EXPECT_TRUE(dir.Files().empty());
    std::printf("temporary file past 4 GiB: %.1f s\n", SecondsSince(start));
}

TEST(Past4GiBTest, StreamPast4GiBThroughTheTemporaryFileReadsBack) {
    tarn::testing::ScopedTempDir dir;
    const std::string outputPath = dir.Path() + "/../tarn-long-output.mpg";
    const int fd = ::open(outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::unlink(outputPath.c_str());
    const auto start = std::chrono::steady_clock::now();

    LONGLONG cbStream = 0;
    LONGLONG llTempFile = 0;
    {
        CMuxRig rig;
        MUX_RIG_OPTIONS options;
        options.majorTypes = {MEDIATYPE_Video, MEDIATYPE_Audio};
        options.uMemoryLimit = 64 * 1024 * 1024;
        options.inputBuffers = {2, kBlock, 1, 0};
        options.fdOutput = fd;
        ASSERT_EQ(S_OK, rig.Build(options));
        ASSERT_EQ(S_OK, rig.Run());

        // The audio stream sends nothing yet, so every video block waits in the storage.
        std::vector<BYTE> bytes(kBlock);
        for (LONG n = 0; n < kBlocksPast4GiB; ++n) {
            FillBlock(&bytes, n);
            MANUAL_SAMPLE sample{bytes.data(), static_cast<LONG>(kBlock), true, true,
                                 n * kVideoFrame, (n + 1) * kVideoFrame, true, false};
            ASSERT_EQ(S_OK, rig.Send(0, sample)) << "video sample " << n;
        }
        llTempFile = LargestOpenFileSize(dir.Path());
        ASSERT_EQ(S_OK, rig.EndOfStream(0));
        std::printf("video queued: %.1f s, temporary file %lld bytes\n", SecondsSince(start),
                    static_cast<long long>(llTempFile));

        const REFERENCE_TIME rtEnd = kBlocksPast4GiB * kVideoFrame;
        std::vector<BYTE> audio(kAudioBytes, 0xA5);
        for (REFERENCE_TIME rt = 0; rt < rtEnd; rt += kAudioFrame) {
            MANUAL_SAMPLE sample{audio.data(), kAudioBytes, true, true, rt, rt + kAudioFrame,
                                 true, false};
            ASSERT_EQ(S_OK, rig.Send(1, sample)) << "audio at " << rt;
        }
        ASSERT_EQ(S_OK, rig.EndOfStream(1));
        const std::vector<STREAM_SINK_RUN> runs = rig.Sink()->Runs();
        ASSERT_EQ(1u, runs.size());
        EXPECT_EQ(1, runs[0].nEndOfStreams);
        EXPECT_FALSE(runs[0].bBadStamp) << "positions past 2^32 must follow on";
        EXPECT_FALSE(runs[0].bLostBytes);
        cbStream = runs[0].cbReceived;
        ASSERT_EQ(S_OK, rig.Stop());
    }
    EXPECT_GT(llTempFile, k4GiB);
    ASSERT_GT(cbStream, k4GiB);
    EXPECT_TRUE(dir.Files().empty());
    std::printf("stream of %lld bytes written: %.1f s\n", static_cast<long long>(cbStream),
                SecondsSince(start));

    void* pMap = ::mmap(nullptr, static_cast<size_t>(cbStream), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(MAP_FAILED, pMap);
    const auto* pbStream = static_cast<const BYTE*>(pMap);
    SYSTEM_STREAM_PARSE_OPTIONS parseOptions;
    parseOptions.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStream({pbStream, static_cast<size_t>(cbStream)}, parseOptions,
                                      &report));
    for (const STREAM_VIOLATION& v : report.violations) ADD_FAILURE() << v.llOffset << ": " << v.message;
    ASSERT_TRUE(report.llEndCodeOffset.has_value());
    EXPECT_EQ(static_cast<ULONGLONG>(cbStream), *report.llEndCodeOffset + 4);
    const STREAM_PAYLOAD_INFO* pVideo = report.FindStream(0xE0);
    ASSERT_NE(nullptr, pVideo);
    EXPECT_EQ(static_cast<ULONGLONG>(kBlocksPast4GiB) * kBlock, pVideo->cbPayload);
    EXPECT_EQ(static_cast<ULONGLONG>(kBlocksPast4GiB), pVideo->nPackets);

    // Each video packet is one sample: its number leads its payload, past 4 GiB too.
    LONG nVideo = 0;
    LONG nCheckedPast4GiB = 0;
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.bStreamId != 0xE0) continue;
        if (packet.llPayloadOffset > static_cast<ULONGLONG>(k4GiB) || nVideo % 1024 == 0) {
            EXPECT_TRUE(BlockMatches(pbStream + packet.llPayloadOffset, kBlock, nVideo))
                << "video packet " << nVideo << " at " << packet.llPayloadOffset;
            if (packet.llPayloadOffset > static_cast<ULONGLONG>(k4GiB)) ++nCheckedPast4GiB;
        }
        ++nVideo;
    }
    EXPECT_GT(nCheckedPast4GiB, 1000);
    ::munmap(pMap, static_cast<size_t>(cbStream));
    ::close(fd);
    std::printf("stream read back: %.1f s in all\n", SecondsSince(start));
}

}  // namespace
