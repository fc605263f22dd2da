/*
 * Exercises CDiskAllocator, which hands out extents of a single temporary file and keeps a list of
 * the freed ones. Most tests describe a state by the sizes to allocate and the positions to free,
 * let PrepareExtents build it, and then compare offsets, free list and file size. A fresh
 * allocator places extents one after the other from offset 0, so sizes {100, 50, 300} lie at 0,
 * 100 and 150. The later tests cover transfers, offsets beyond 32 bits, a temporary directory that
 * is missing at first, and a file-size limit on the process.
 */
#include "storage/disk_allocator.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/error_codes.h"
#include "platform/win32/qxav_codes.h"
#include "tests/storage/storage_fixture.h"
#include "trace/value_text.h"

namespace {

using Extents = std::vector<DISKITEM>;

// Hands out extents of the given sizes one after the other, then frees those at the given
// positions, in that order.
void PrepareExtents(CDiskAllocator* disk, std::vector<STORAGEITEM>* items,
                    const std::vector<DWORD>& sizes, const std::vector<int>& freed) {
    // The numbers in freed are positions in this list, counted from 0.
    items->assign(sizes.size(), STORAGEITEM{});
    for (size_t i = 0; i < sizes.size(); ++i) {
        // A failed ASSERT leaves only this function. The calling test carries on and reports its
        // own mismatches as well.
        ASSERT_EQ(disk->AllocExtent(&(*items)[i], sizes[i]), S_OK);
    }
    for (int i : freed) ASSERT_EQ(disk->FreeExtent(&(*items)[i]), S_OK);
}

// -1 when there is no file.
LONGLONG FileSizeOf(CDiskAllocator* disk) {
    // The negative result keeps a missing file apart from one of size 0.
    LONGLONG size = 0;
    return SUCCEEDED(disk->GetFileSize(&size)) ? size : -1;
}

void ExpectFreeList(CDiskAllocator* disk, const Extents& expected) {
    // Stops here when the counts differ, so the loop does not ask for items the list lacks. The
    // expected extents must be given by rising offset.
    ASSERT_EQ(disk->GetFreeItemCount(), static_cast<LONG>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        DISKITEM actual{};
        ASSERT_EQ(disk->GetFreeItem(static_cast<LONG>(i), &actual), S_OK);
        EXPECT_EQ(actual.llOffset, expected[i].llOffset) << "item " << i;
        EXPECT_EQ(actual.llSize, expected[i].llSize) << "item " << i;
    }
}

class DiskAllocatorTest : public tarn::testing::StorageTest {
protected:
    void Prepare(const std::vector<DWORD>& sizes, const std::vector<int>& freed) {
        PrepareExtents(&m_Disk, &m_Items, sizes, freed);
    }
    LONGLONG FileSize() { return FileSizeOf(&m_Disk); }
    // The size of the open, unlinked temporary file as the system has it (fstat); -1 when
    // no such file is open.
    LONGLONG RealFileSize() {
        // The file has no directory entry any more, but its link under /proc/self/fd still begins
        // with the path it was created at.
        const std::string prefix = m_TempDir.Path() + "/TBu";
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(entry.path(), error);
            // rfind with position 0 matches only at the start of the string, which makes it a
            // prefix test.
            if (error || target.rfind(prefix, 0) != 0) continue;
            struct stat status {};
            // The name of the entry is the descriptor number, so fstat can look at the open file
            // directly.
            if (::fstat(std::stoi(entry.path().filename().string()), &status) != 0) return -1;
            return status.st_size;
        }
        return -1;
    }

    CDiskAllocator m_Disk;
    std::vector<STORAGEITEM> m_Items;
};

TEST_F(DiskAllocatorTest, FirstRequestCreatesAnUnlinkedFileOfExactlyThatSize) {
    STORAGEITEM item;
    ASSERT_EQ(m_Disk.AllocExtent(&item, 123), S_OK);
    // The first extent starts at 0 and the file gets exactly 123 bytes, with no rounding to a
    // block size.
    EXPECT_EQ(item.llOffset, 0);
    EXPECT_EQ(item.llSize, 123);
    EXPECT_EQ(FileSize(), 123);
    const std::string trace = TakeTrace();
    EXPECT_NE(
        trace.find("\r\nCDiskAllocator::CDiskAllocator: Created file " + m_TempDir.Path() + "/TBu"),
        std::string::npos)
        << trace;
    EXPECT_EQ(Occurrences(trace, ".tmp successfully"), 1) << trace;
    // The file is open at this point and yet the directory is empty, because its name was removed
    // on creation.
    EXPECT_TRUE(m_TempDir.Files().empty());
}

TEST_F(DiskAllocatorTest, RequestsTakeTheFirstFitElseTheFreeTailElseTheEnd) {
    struct Case {
        const char* what;
        std::vector<DWORD> sizes;
        std::vector<int> freed;
        DWORD request;
        LONGLONG offset;
        Extents freeAfter;
        LONGLONG fileSizeAfter;
    };
    // In the first case the extents lie at 0, 100, 150 and 450, and freeing two leaves {0, 100}
    // and {150, 300}. The request for 200 does not fit the first, so it takes 150 to 350 and
    // leaves {350, 100}. In the third case the free 100 bytes at 900 are the file's tail: the
    // request for 250 starts there and the file grows by the missing 150 to 1150. In the fourth
    // the free item is too small and not at the end, so the request is appended at 300.
    const Case cases[] = {
        {"front of the 300-byte item",
         {100, 50, 300, 50},
         {0, 2},
         200,
         150,
         {{0, 100}, {350, 100}},
         500},
        {"the 100-byte item whole", {100, 50, 300, 50}, {0, 2}, 100, 0, {{150, 300}}, 500},
        {"the free tail, grown by what it lacks", {900, 100}, {1}, 250, 900, {}, 1150},
        {"a smaller middle item stays", {100, 100, 100}, {1}, 150, 300, {{100, 100}}, 450},
        {"no free item", {100}, {}, 10, 100, {}, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new allocator for each case means a new file, so the offsets start at 0 again.
        CDiskAllocator disk;
        std::vector<STORAGEITEM> items;
        PrepareExtents(&disk, &items, c.sizes, c.freed);

        STORAGEITEM item;
        ASSERT_EQ(disk.AllocExtent(&item, c.request), S_OK);
        EXPECT_EQ(item.llOffset, c.offset);
        EXPECT_EQ(item.llSize, c.request);
        EXPECT_EQ(FileSizeOf(&disk), c.fileSizeAfter);
        ExpectFreeList(&disk, c.freeAfter);
    }
}

TEST_F(DiskAllocatorTest, FreedExtentsMergeWithTheNeighboursTheyTouch) {
    struct Case {
        const char* what;
        std::vector<int> freed;
        Extents freeAfter;
    };
    // The five extents lie at 0, 100, 200, 300 and 400. In the first case 100 and 300 are free
    // when 200 follows, which touches both and makes one item of 300 bytes. In the last case
    // extent 1 joins 0 and 2 into {0, 300}, then extent 3 closes the gap to 4.
    const Case cases[] = {
        {"the gap between two free items", {1, 3, 2}, {{100, 300}}},
        {"joins the next item", {2, 1}, {{100, 200}}},
        {"joins the previous item", {1, 2}, {{100, 200}}},
        {"apart, kept in order", {3, 1}, {{100, 100}, {300, 100}}},
        {"every extent", {4, 0, 2, 1, 3}, {{0, 500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDiskAllocator disk;
        std::vector<STORAGEITEM> items;
        PrepareExtents(&disk, &items, {100, 100, 100, 100, 100}, c.freed);
        ExpectFreeList(&disk, c.freeAfter);
        // Freeing does not shorten the file, even when all of it is free. That is left to
        // ShrinkTempFile.
        EXPECT_EQ(FileSizeOf(&disk), 500);
    }
}

TEST_F(DiskAllocatorTest, AnEmptyExtentGivesNothingBack) {
    // The empty extent sits at offset 100 between two used ones. Freeing it succeeds but must not
    // leave an item of size 0 in the list.
    Prepare({100, 0, 100}, {1});
    ExpectFreeList(&m_Disk, {});
}

TEST_F(DiskAllocatorTest, ShrinkTempFileCutsTheFreeTailOrDeletesTheWholeFile) {
    struct Case {
        const char* what;
        std::vector<DWORD> sizes;
        std::vector<int> freed;
        HRESULT result;
        LONGLONG fileSizeAfter;  // -1: no file
        Extents freeAfter;
        std::vector<std::string> traces;
    };
    // The result is 1 when the tail was cut, the file was deleted or there was none, and 0 when
    // the file stays as it was. With extents 0 and 2 of three free, the cut goes from 300 to 200
    // bytes and {0, 100} stays in the list. An empty list of traces means that the text is not
    // checked.
    const Case cases[] = {
        {"no file", {}, {}, 1, -1, {}, {}},
        {"no free item", {100}, {}, 0, 100, {}, {}},
        {"free tail",
         {100, 200},
         {1},
         1,
         100,
         {},
         {"\r\nCDiskAllocator::ShrinkTempFile: FileSize=300 bytes LastItem=100 bytes..300 bytes!",
          "\r\nCDiskAllocator::ShrinkTempFile: Shrinked temp file to FileSize=100 bytes"}},
        {"tail cut, middle item kept", {100, 100, 100}, {0, 2}, 1, 200, {{0, 100}}, {}},
        {"data after the last free item",
         {100, 200},
         {0},
         0,
         300,
         {{0, 100}},
         {"\r\nCDiskAllocator::ShrinkTempFile: FileSize=300 bytes LastItem=0 bytes..100 bytes!",
          "\r\nCDiskAllocator::ShrinkTempFile: Do nothing, because there is still allocated data "
          "after the last free item (offset=100 bytes, size=200 bytes)!"}},
        {"whole file free",
         {100, 200},
         {0, 1},
         1,
         -1,
         {},
         {"\r\nCDiskAllocator::ShrinkTempFile: Deleted temp file!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner block destroys the allocator, so the check after it also covers what is
            // left once the file is closed.
            CDiskAllocator disk;
            std::vector<STORAGEITEM> items;
            PrepareExtents(&disk, &items, c.sizes, c.freed);
            // Drops the text written while the file was made, so the counts below concern the
            // shrink call alone.
            TakeTrace();

            EXPECT_EQ(disk.ShrinkTempFile(), c.result);
            EXPECT_EQ(FileSizeOf(&disk), c.fileSizeAfter);
            ExpectFreeList(&disk, c.freeAfter);
            const std::string trace = TakeTrace();
            for (const std::string& line : c.traces) {
                EXPECT_EQ(Occurrences(trace, line), 1) << line << "\nin:\n" << trace;
            }
        }
        EXPECT_TRUE(m_TempDir.Files().empty());
    }
}

TEST_F(DiskAllocatorTest, AfterDeletionTheNextRequestCreatesANewFile) {
    Prepare({100, 200}, {0, 1});
    // With both extents free the whole file goes, not just its tail.
    ASSERT_EQ(m_Disk.ShrinkTempFile(), 1);
    EXPECT_EQ(FileSize(), -1);
    TakeTrace();

    STORAGEITEM item;
    ASSERT_EQ(m_Disk.AllocExtent(&item, 40), S_OK);
    // Nothing of the deleted file's layout carries over: offsets start at 0 again and the size is
    // that of the new request.
    EXPECT_EQ(item.llOffset, 0);
    EXPECT_EQ(FileSize(), 40);
    ExpectFreeList(&m_Disk, {});
    EXPECT_EQ(Occurrences(TakeTrace(), "\r\nCDiskAllocator::CDiskAllocator: Created file "), 1);
}

TEST_F(DiskAllocatorTest, TransfersAtExtentOffsets) {
    Prepare({8, 8}, {});
    // The second extent is written before the first, so the result is right only if each transfer
    // goes by its offset and not by where the last one ended.
    ASSERT_EQ(m_Disk.WriteAt(m_Items[1].llOffset, "BBBBbbbb", 8), S_OK);
    ASSERT_EQ(m_Disk.WriteAt(m_Items[0].llOffset, "AAAAaaaa", 8), S_OK);
    char back[17] = {};
    // One read may span several extents, as offsets refer to the file as a whole.
    ASSERT_EQ(m_Disk.ReadAt(0, back, 16), S_OK);
    EXPECT_STREQ(back, "AAAAaaaaBBBBbbbb");

    // An empty transfer succeeds and leaves the size at 16.
    EXPECT_EQ(m_Disk.WriteAt(4, back, 0), S_OK);
    EXPECT_EQ(m_Disk.ReadAt(4, back, 0), S_OK);
    EXPECT_EQ(FileSize(), 16);
    // Nothing to read at the end of the file: the read makes no progress.
    EXPECT_EQ(m_Disk.ReadAt(16, back, 1), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    EXPECT_EQ(m_Disk.ReadAt(-1, back, 1), HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK));
}

TEST_F(DiskAllocatorTest, TheSizeIsWhatTheExtentsAndWritesMakeAcrossManyAppends) {
    // Enough blocks to pass several steps of the file's reserve.
    const std::vector<DWORD> sizes(150, 61440);
    Prepare(sizes, {});
    // 150 extents of 61440 bytes make 9216000 bytes.
    const LONGLONG llEnd = 150LL * 61440;
    EXPECT_EQ(FileSize(), llEnd);
    // The file on disk may be longer than the size the allocator reports, because space is
    // reserved ahead. It must not be shorter.
    EXPECT_GE(RealFileSize(), llEnd);
    EXPECT_EQ(m_Items.back().llOffset, llEnd - 61440);
    char back[20] = {};
    ASSERT_EQ(m_Disk.WriteAt(llEnd - 10, "0123456789", 10), S_OK);
    // The read gets the file's last ten bytes, then stops at its end.
    EXPECT_EQ(m_Disk.ReadAt(llEnd - 10, back, 20), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    // The failed read still delivered the ten bytes that were there, and the zeroed buffer ends
    // the string after them.
    EXPECT_STREQ(back, "0123456789");
    EXPECT_EQ(m_Disk.ReadAt(llEnd, back, 1), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    // A write past the end lengthens the file.
    ASSERT_EQ(m_Disk.WriteAt(llEnd + 100, "xy", 2), S_OK);
    // The write begins 100 bytes past the end and adds 2, so the gap counts towards the size as
    // well.
    EXPECT_EQ(FileSize(), llEnd + 102);
    ASSERT_EQ(m_Disk.ReadAt(llEnd + 100, back, 2), S_OK);
    EXPECT_EQ(std::string(back, 2), "xy");
    // The bytes written past the last extent keep its freed space from being cut off.
    ASSERT_EQ(m_Disk.FreeExtent(&m_Items[149]), S_OK);
    // The freed extent ends at 9216000 but the file at 9216102, so 102 bytes follow the last free
    // item.
    EXPECT_EQ(m_Disk.ShrinkTempFile(), CDiskAllocator::kShrinkNothingDone);
    EXPECT_EQ(FileSize(), llEnd + 102);
}

TEST_F(DiskAllocatorTest, TransfersWithoutAFileFail) {
    char byte = 0;
    // The file is made by the first extent request, and this test makes none.
    EXPECT_EQ(m_Disk.WriteAt(0, &byte, 1), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    EXPECT_EQ(m_Disk.ReadAt(0, &byte, 1), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
}

TEST_F(DiskAllocatorTest, OffsetsPastFourGibibytesInASparseFile) {
    // The first size is 2^32 - 10, so the second extent starts ten bytes below the 4 GiB mark and
    // ends ten bytes above it. An offset held in 32 bits would wrap in the middle of the transfer.
    Prepare({0xFFFFFFF6u, 20}, {});
    ASSERT_EQ(m_Items[1].llOffset, (1LL << 32) - 10);
    EXPECT_EQ(FileSize(), (1LL << 32) + 10);
    const char data[21] = "past four gibibytes!";
    ASSERT_EQ(m_Disk.WriteAt(m_Items[1].llOffset, data, 20), S_OK);
    char back[21] = {};
    ASSERT_EQ(m_Disk.ReadAt(m_Items[1].llOffset, back, 20), S_OK);
    EXPECT_STREQ(back, data);
    // The bytes before stay a hole: they read as zeros.
    char hole[4] = {1, 1, 1, 1};
    // Offset 2^31 lies inside the first extent, which was never written. The buffer starts with
    // ones, so a read that left it untouched would not pass.
    ASSERT_EQ(m_Disk.ReadAt(1LL << 31, hole, 4), S_OK);
    EXPECT_EQ(std::memcmp(hole, "\0\0\0\0", 4), 0);
}

TEST_F(DiskAllocatorTest, CreationFailureIsTracedAndTheNextRequestTriesAgain) {
    const std::string missing = m_TempDir.Path() + "/not-yet";
    // This still takes effect although m_Disk already exists, since the temporary directory is
    // looked up when the first extent is requested.
    ASSERT_EQ(::setenv("TMPDIR", missing.c_str(), 1), 0);

    STORAGEITEM item;
    const HRESULT hr = m_Disk.AllocExtent(&item, 10);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(FileSize(), -1);
    const std::string failed = TakeTrace();
    EXPECT_EQ(Occurrences(failed, std::string("\r\nCDiskAllocator::CDiskAllocator: Error ") +
                                      HResultName(hr) + " generating temp filename"),
              1)
        << failed;

    // Once the directory is there the same allocator succeeds. The extent starts at 0, so the
    // failed request used up no space.
    ASSERT_EQ(::mkdir(missing.c_str(), 0700), 0);
    ASSERT_EQ(m_Disk.AllocExtent(&item, 10), S_OK);
    EXPECT_EQ(item.llOffset, 0);
    EXPECT_EQ(Occurrences(TakeTrace(), "Created file " + missing + "/TBu"), 1);
}

// Under a file-size limit, a process that does not ignore SIGXFSZ is killed when a file grows
// past it. What fits must be stored without the file passing the limit, and a request beyond
// it must fail with a code. The work runs in a child that keeps the signal's default action;
// its exit code names the first check that failed.
int StoreUnderAFileSizeLimit(CDiskAllocator* disk, const std::function<LONGLONG()>& realSize) {
    // The limit is 5242880 bytes and the 42 blocks of 102400 take 4300800, so they fit with less
    // than 1 MiB to spare.
    constexpr LONGLONG kLimit = 5LL << 20;
    constexpr DWORD kBlock = 100 << 10;
    constexpr int kBlocks = 42;  // 4.1 MiB
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    // Only the soft limit is lowered. The hard limit keeps the value just read.
    limit.rlim_cur = kLimit;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    const std::vector<BYTE> bytes(kBlock, 0xA5);
    for (int i = 0; i < kBlocks; ++i) {
        STORAGEITEM item;
        if (disk->AllocExtent(&item, kBlock) != S_OK) return 11;
        if (disk->WriteAt(item.llOffset, bytes.data(), kBlock) != S_OK) return 12;
    }
    const LONGLONG llStored = static_cast<LONGLONG>(kBlocks) * kBlock;
    // Reserved space may make the file longer than the stored blocks, but the reserve has to stop
    // at the limit too.
    if (realSize() < llStored || realSize() > kLimit) return 13;
    STORAGEITEM tooMuch;
    // Another 1048576 bytes would end at 5349376, which is 106496 past the limit.
    if (disk->AllocExtent(&tooMuch, 1 << 20) != HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) return 14;
    // The refused request must leave no mark: the allocator still reports the 4300800 bytes of the
    // stored blocks.
    if (realSize() > kLimit || FileSizeOf(disk) != llStored) return 15;
    return 0;
}

TEST_F(DiskAllocatorTest, TheFileNeverGrowsPastTheProcessFileSizeLimit) {
    // The lowered limit and the signal action stay in the child, so the tests that follow run
    // without them.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _Exit ends the child without destructors or exit handlers, so it does not clean up what the
    // parent still uses.
    if (child == 0)
        std::_Exit(StoreUnderAFileSizeLimit(&m_Disk, [this] { return RealFileSize(); }));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Comes before the exit code is read, because WEXITSTATUS means something only for a child
    // that exited by itself.
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
}

}  // namespace
