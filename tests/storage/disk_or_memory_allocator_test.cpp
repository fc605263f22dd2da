/*
 * Tests an allocator that places blocks in memory until a request would bring the bytes in use up
 * to its limit, then places them in a temporary file until memory use has fallen below half that
 * limit. The tests of the switch fill memory with one large block, push a request over the edge,
 * and compare the return code, the filled record, MemoryUsed and the captured trace. The fixture
 * points TMPDIR at its own directory and fails a test that leaves a file there, so the temporary
 * file must be gone by TearDown.
 */
#include "storage/disk_or_memory_allocator.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/error_codes.h"
#include "platform/win32/qxav_codes.h"
#include "tests/storage/storage_fixture.h"
#include "trace/value_text.h"

namespace {

// Small enough for the tests to fill with real blocks. Half of it, 750,000, is the mark below
// which low-memory mode is left.
constexpr ULONGLONG kLimit = 1'500'000;

class DiskOrMemoryTest : public tarn::testing::StorageTest {
protected:
    // A record names one place at a time, so the other pointer must be null. The size of a memory
    // block is in cbMemory, that of a disk block in llSize.
    static void ExpectMemory(const STORAGEITEM& item, DWORD cb) {
        EXPECT_NE(item.pMemory, nullptr);
        EXPECT_EQ(item.pDisk, nullptr);
        EXPECT_EQ(item.cbMemory, cb);
    }
    static void ExpectDisk(const STORAGEITEM& item, DWORD cb) {
        EXPECT_EQ(item.pMemory, nullptr);
        EXPECT_NE(item.pDisk, nullptr);
        EXPECT_EQ(item.llSize, cb);
    }
    // The value for used is the memory in use before the request that did not fit: with 1,499,990
    // bytes held and 100 requested, the trace reports 1,499,990.
    static std::string SwitchInLine(DWORD cb, ULONGLONG used) {
        return "\r\nCDiskOrMemoryAllocator::AllocBuffer failed to allocated " + std::to_string(cb) +
               " bytes, so I switched to low memory mode. Memory used: " +
               SizeText(static_cast<int64_t>(used)) + "/" + SizeText(static_cast<int64_t>(kLimit));
    }
    static constexpr const char* kSwitchIn = "so I switched to low memory mode";
    static constexpr const char* kSwitchOut = "Switching out of low memory mode";
};

TEST_F(DiskOrMemoryTest, TheProductLimitIsFixedAndTheCreatorsResultUntouched) {
    // An arbitrary value that the constructor must not overwrite, not even with S_OK.
    HRESULT hr = HResult(0x12345678);
    CDiskOrMemoryAllocator storage(&hr);
    EXPECT_EQ(hr, HResult(0x12345678));
    EXPECT_EQ(storage.MemoryLimit(), 1'500'000'000u);
    STORAGEITEM item;
    ASSERT_EQ(storage.AllocBuffer(&item, 4096), S_OK);
    ExpectMemory(item, 4096);
    EXPECT_EQ(storage.MemoryUsed(), 4096u);
    FreeStorage(&item);
    EXPECT_EQ(storage.MemoryUsed(), 0u);
}

TEST_F(DiskOrMemoryTest, RequestsBelowTheLimitGoToMemoryTheRestToTheFile) {
    struct Case {
        DWORD request;
        bool disk;
        HRESULT hr;
    };
    // The limit itself is out of reach for memory. With 1,499,000 bytes held, 1000 more would make
    // exactly 1,500,000 and go to disk, while 999 more make 1,499,999 and still fit.
    const Case cases[] = {
        {1000, true, QXAV_S_LOW_MEMORY_MODE},
        {999, false, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        CDiskOrMemoryAllocator storage(nullptr, kLimit);
        STORAGEITEM filler;
        ASSERT_EQ(storage.AllocBuffer(&filler, kLimit - 1000), S_OK);
        STORAGEITEM item;
        EXPECT_EQ(storage.AllocBuffer(&item, c.request), c.hr);
        if (c.disk) {
            ExpectDisk(item, c.request);
            // Bytes in the file do not count as memory used, so the total stays at the filler's
            // size.
            EXPECT_EQ(storage.MemoryUsed(), kLimit - 1000);
        } else {
            ExpectMemory(item, c.request);
            EXPECT_EQ(storage.MemoryUsed(), kLimit - 1);
        }
        EXPECT_EQ(storage.IsLowMemoryMode(), c.disk);
        FreeStorage(&item);
        FreeStorage(&filler);
        EXPECT_EQ(storage.MemoryUsed(), 0u);
    }
}

TEST_F(DiskOrMemoryTest, TheSwitchIntoLowMemoryModeIsReportedOnce) {
    CDiskOrMemoryAllocator storage(nullptr, kLimit);
    STORAGEITEM filler;
    ASSERT_EQ(storage.AllocBuffer(&filler, kLimit - 10), S_OK);
    // Drops the trace written so far, so that the counts below cover the next two requests alone.
    TakeTrace();

    STORAGEITEM first;
    STORAGEITEM second;
    EXPECT_EQ(storage.AllocBuffer(&first, 100), QXAV_S_LOW_MEMORY_MODE);
    // These 5 bytes would fit in memory (1,499,995 in all), yet they go to disk because the mode
    // lasts while memory use is not below half the limit. The result is plain S_OK: the low-memory
    // code marks the request that made the switch.
    EXPECT_EQ(storage.AllocBuffer(&second, 5), S_OK);
    ExpectDisk(first, 100);
    ExpectDisk(second, 5);
    // The second block starts right behind the first one's 100 bytes in the same file.
    EXPECT_EQ(second.llOffset, 100);
    const std::string trace = TakeTrace();
    EXPECT_EQ(Occurrences(trace, kSwitchIn), 1) << trace;
    EXPECT_EQ(Occurrences(trace, SwitchInLine(100, kLimit - 10)), 1) << trace;
    FreeStorage(&first);
    FreeStorage(&second);
    FreeStorage(&filler);
}

TEST_F(DiskOrMemoryTest, LowMemoryModeIsLeftBelowHalfTheLimitAndTheFileShrunk) {
    struct Case {
        ULONGLONG inUse;
        bool freeEveryDiskBlock;
        bool leaves;
        // Null when the mode is not left. It must then stay unread, since Occurrences would build
        // a std::string from it.
        const char* shrinkTrace;
    };
    // Exactly half the limit keeps the mode; one byte less leaves it. With both disk blocks freed
    // the file is deleted, and with the first one still held it is cut to that block's 1000 bytes.
    const Case cases[] = {
        {750'000, true, false, nullptr},
        {749'999, true, true, "\r\nCDiskAllocator::ShrinkTempFile: Deleted temp file!"},
        {749'999, false, true,
         "\r\nCDiskAllocator::ShrinkTempFile: Shrinked temp file to FileSize=1000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inUse << (c.freeEveryDiskBlock ? " all" : " tail"));
        CDiskOrMemoryAllocator storage(nullptr, kLimit);
        STORAGEITEM kept;
        STORAGEITEM released;
        ASSERT_EQ(storage.AllocBuffer(&kept, static_cast<DWORD>(c.inUse)), S_OK);
        // Brings memory to 1,499,500 bytes whatever inUse is, so the next 1000 would pass the
        // limit and force the switch.
        ASSERT_EQ(storage.AllocBuffer(&released, static_cast<DWORD>(kLimit - c.inUse - 500)), S_OK);
        STORAGEITEM disk1;
        STORAGEITEM disk2;
        ASSERT_EQ(storage.AllocBuffer(&disk1, 1000), QXAV_S_LOW_MEMORY_MODE);
        ASSERT_EQ(storage.AllocBuffer(&disk2, 1000), S_OK);
        // The second block is the tail of the file, so freeing it gives the shrink something to
        // cut even while disk1 is held.
        FreeStorage(&disk2);
        if (c.freeEveryDiskBlock) FreeStorage(&disk1);
        FreeStorage(&released);
        ASSERT_EQ(storage.MemoryUsed(), c.inUse);
        // Emptied after the blocks are freed, which shows that the mode is left during the next
        // AllocBuffer and not by FreeStorage.
        TakeTrace();

        STORAGEITEM item;
        // The result is S_OK in either mode, so the mode flag and the record have to tell where
        // the block went.
        EXPECT_EQ(storage.AllocBuffer(&item, 10), S_OK);
        const std::string trace = TakeTrace();
        EXPECT_EQ(storage.IsLowMemoryMode(), !c.leaves);
        if (c.leaves) {
            ExpectMemory(item, 10);
            // The message gives the total before the new 10 bytes are added.
            const std::string used = SizeText(static_cast<int64_t>(c.inUse));
            EXPECT_EQ(Occurrences(trace,
                                  "\r\nCDiskOrMemoryAllocator::AllocBuffer: I am in low memory "
                                  "mode, but I have allocated only " +
                                      used + "/" + SizeText(static_cast<int64_t>(kLimit)) + ". " +
                                      kSwitchOut),
                      1)
                << trace;
            EXPECT_EQ(Occurrences(trace,
                                  "\r\nCDiskOrMemoryAllocator.SetMemoryMode(FALSE): "
                                  "m_uMemoryUsed=" +
                                      used),
                      1)
                << trace;
            EXPECT_EQ(Occurrences(trace, c.shrinkTrace), 1) << trace;
        } else {
            ExpectDisk(item, 10);
            EXPECT_EQ(Occurrences(trace, kSwitchOut), 0) << trace;
        }
        FreeStorage(&item);
        // When every disk block was freed above, this is a second call on the same record. It
        // relies on the first call having cleared it.
        FreeStorage(&disk1);
        FreeStorage(&kept);
    }
}

// Neither a switch into low-memory mode nor one out of it moves a block already handed out. Memory
// holds 800,000 + 600,000 bytes, so 200,000 more go to disk; freeing the 800,000 leaves 600,000,
// below the 750,000 mark.
TEST_F(DiskOrMemoryTest, BlocksStayWhereTheyWerePlaced) {
    CDiskOrMemoryAllocator storage(nullptr, kLimit);
    STORAGEITEM memory;
    ASSERT_EQ(storage.AllocBuffer(&memory, 800'000), S_OK);
    BYTE* const pMemory = memory.pMemory;
    // The count of 10 takes in the terminating null, which the string comparison below needs.
    std::memcpy(pMemory, "in memory", 10);
    STORAGEITEM filler;
    ASSERT_EQ(storage.AllocBuffer(&filler, 600'000), S_OK);

    STORAGEITEM disk;
    ASSERT_EQ(storage.AllocBuffer(&disk, 200'000), QXAV_S_LOW_MEMORY_MODE);
    ExpectDisk(disk, 200'000);
    EXPECT_EQ(memory.pMemory, pMemory);
    EXPECT_EQ(memory.pDisk, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(memory.pMemory), "in memory");
    // WriteAt takes a position in the file, so the block's own offset is added to reach its byte
    // 100.
    ASSERT_EQ(disk.pDisk->WriteAt(disk.llOffset + 100, "on disk", 8), S_OK);

    // Below half the limit: the next request leaves low-memory mode; the disk block stays.
    FreeStorage(&memory);
    STORAGEITEM after;
    ASSERT_EQ(storage.AllocBuffer(&after, 64), S_OK);
    EXPECT_FALSE(storage.IsLowMemoryMode());
    ExpectMemory(after, 64);
    ExpectDisk(disk, 200'000);
    char back[8] = {};
    ASSERT_EQ(disk.pDisk->ReadAt(disk.llOffset + 100, back, 8), S_OK);
    EXPECT_STREQ(back, "on disk");

    // Copied first because FreeStorage clears the pointer in the record, and the free list is read
    // afterwards.
    CDiskAllocator* const pDisk = disk.pDisk;
    FreeStorage(&disk);
    EXPECT_EQ(disk.pDisk, nullptr);
    EXPECT_EQ(pDisk->GetFreeItemCount(), 1);
    FreeStorage(&after);
    FreeStorage(&filler);
    EXPECT_EQ(storage.MemoryUsed(), 0u);
}

TEST_F(DiskOrMemoryTest, FreeStorageReleasesExactlyWhatTheRecordHolds) {
    CDiskOrMemoryAllocator storage(nullptr, kLimit);
    STORAGEITEM a;
    STORAGEITEM b;
    ASSERT_EQ(storage.AllocBuffer(&a, 300), S_OK);
    ASSERT_EQ(storage.AllocBuffer(&b, 700), S_OK);
    FreeStorage(&a);
    EXPECT_EQ(a.pMemory, nullptr);
    EXPECT_EQ(storage.MemoryUsed(), 700u);
    // A second release of the same record must not subtract its 300 bytes again: the total stays
    // at the 700 of b.
    FreeStorage(&a);
    EXPECT_EQ(storage.MemoryUsed(), 700u);

    // A record that never received a block can be released too, and changes nothing.
    STORAGEITEM empty;
    FreeStorage(&empty);
    EXPECT_EQ(storage.MemoryUsed(), 700u);
    FreeStorage(&b);
    EXPECT_EQ(storage.MemoryUsed(), 0u);
}

TEST_F(DiskOrMemoryTest, ASwitchWhoseFileCannotBeMadeFailsAndStaysInLowMemoryMode) {
    const std::string missing = m_TempDir.Path() + "/later";
    // Names a directory that does not exist yet, so creating the temporary file fails. The
    // variable is not reset here: the destructor of m_TempDir puts back the value from before the
    // fixture.
    ASSERT_EQ(::setenv("TMPDIR", missing.c_str(), 1), 0);
    CDiskOrMemoryAllocator storage(nullptr, kLimit);
    STORAGEITEM filler;
    ASSERT_EQ(storage.AllocBuffer(&filler, kLimit - 10), S_OK);
    TakeTrace();

    STORAGEITEM item;
    EXPECT_EQ(storage.AllocBuffer(&item, 100), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(item.pMemory, nullptr);
    EXPECT_EQ(item.pDisk, nullptr);
    // The failed request leaves the record empty but does not undo the switch.
    EXPECT_TRUE(storage.IsLowMemoryMode());
    const std::string trace = TakeTrace();
    EXPECT_EQ(Occurrences(trace, SwitchInLine(100, kLimit - 10)), 1) << trace;
    EXPECT_EQ(Occurrences(trace, "generating temp filename"), 1) << trace;

    ASSERT_EQ(::mkdir(missing.c_str(), 0700), 0);
    // Once the directory exists the same allocator succeeds without being rebuilt. The result is
    // S_OK and no switch is traced, since the mode was already entered by the failed request.
    EXPECT_EQ(storage.AllocBuffer(&item, 100), S_OK);
    ExpectDisk(item, 100);
    EXPECT_EQ(Occurrences(TakeTrace(), kSwitchIn), 0);
    FreeStorage(&item);
    FreeStorage(&filler);
}

}  // namespace
