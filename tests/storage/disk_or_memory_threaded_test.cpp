/*
 * Runs the allocator from eight threads at once, first at the moment the limit is met and then
 * through many changes of mode. Worker threads make no test assertions: they store results in
 * their own elements or raise an atomic count, and the main thread judges these after joining
 * them. The joins also end all use of the shared allocator before its counters are read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "platform/win32/qxav_codes.h"
#include "storage/disk_or_memory_allocator.h"
#include "tests/storage/storage_fixture.h"

namespace {

class DiskOrMemoryThreaded : public tarn::testing::StorageTest {};

TEST_F(DiskOrMemoryThreaded, OfRequestsThatMeetTheLimitTogetherOnlyOneSwitches) {
    constexpr ULONGLONG kLimit = 1'000'000;
    constexpr int kThreads = 8;
    CDiskOrMemoryAllocator storage(nullptr, kLimit);
    STORAGEITEM filler;
    // Leaves 100 bytes, so any of the 1000-byte requests would pass the limit (999,900 + 1000 =
    // 1,000,900), whichever thread comes first.
    ASSERT_EQ(storage.AllocBuffer(&filler, kLimit - 100), S_OK);
    TakeTrace();

    std::vector<STORAGEITEM> items(kThreads);
    std::vector<HRESULT> results(kThreads);
    // Holds the threads back until all eight have arrived, so that their requests overlap as much
    // as possible.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while threads run. Each
        // thread writes only its own elements of vectors that are already full size, so no lock is
        // needed.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = storage.AllocBuffer(&items[t], 1000);
        });
    }
    for (auto& t : threads) t.join();

    int switches = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(results[t] == S_OK || results[t] == QXAV_S_LOW_MEMORY_MODE) << results[t];
        if (results[t] == QXAV_S_LOW_MEMORY_MODE) ++switches;
        EXPECT_NE(items[t].pDisk, nullptr);
    }
    // The other seven find the mode already on and get plain S_OK, though their blocks are in the
    // file as well.
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(Occurrences(TakeTrace(), "so I switched to low memory mode"), 1);
    for (auto& item : items) FreeStorage(&item);
    FreeStorage(&filler);
}

TEST_F(DiskOrMemoryThreaded, BlocksKeepTheirBytesWhileTheModeChangesUnderLoad) {
    // Even one thread holding four blocks of up to 60,000 bytes may pass this limit, and
    // memory drains while new blocks go to the file, so the storage goes in and out of
    // low-memory mode while blocks are written and read.
    constexpr ULONGLONG kLimit = 200'000;
    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    // Tracing off: the value formatters' shared rings are not made for many threads at once.
    g_dwTraceFlags = TRACE_GROUP_DIGITS;
    CDiskOrMemoryAllocator storage(nullptr, kLimit);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<BYTE> pattern(60'000);
            std::vector<BYTE> back(60'000);
            STORAGEITEM held[4];
            // A size of 0 marks a slot with no contents to check. It is set only after the bytes
            // have been written, so a failed allocation or write is not also counted as damaged
            // data.
            DWORD sizes[4] = {};
            BYTE fills[4] = {};
            // A block still holds what was written into it, rounds and mode changes later.
            const auto intact = [&](int slot) {
                const DWORD cb = sizes[slot];
                const STORAGEITEM& item = held[slot];
                std::memset(pattern.data(), fills[slot], cb);
                if (item.pMemory != nullptr)
                    return std::memcmp(item.pMemory, pattern.data(), cb) == 0;
                return SUCCEEDED(item.pDisk->ReadAt(item.llOffset, back.data(), cb)) &&
                       std::memcmp(back.data(), pattern.data(), cb) == 0;
            };
            unsigned seed = 12345u + static_cast<unsigned>(t);
            for (int round = 0; round < kRounds; ++round) {
                const int slot = round % 4;
                if (sizes[slot] != 0 && !intact(slot)) ++failures;
                FreeStorage(&held[slot]);
                sizes[slot] = 0;
                seed = seed * 1103515245u + 12345u;
                // Gives 1 to 60,000, never 0. Thread 0 starts from 12345, its first step makes the
                // seed 3,554,416,254, and the block is 24,439 bytes. The shift drops the lowest
                // bits, which repeat quickly in this kind of generator.
                const DWORD cb = 1 + (seed >> 8) % 60'000;
                STORAGEITEM& item = held[slot];
                if (FAILED(storage.AllocBuffer(&item, cb))) {
                    ++failures;
                    continue;
                }
                // Tells blocks apart: the thread sets the upper four bits and the round the lower
                // four, so thread 3 in round 18 writes 48 + 2 = 50. The four blocks a thread holds
                // come from consecutive rounds and so differ too.
                const BYTE fill = static_cast<BYTE>(t * 16 + round % 16);
                std::memset(pattern.data(), fill, cb);
                if (item.pMemory != nullptr) {
                    std::memcpy(item.pMemory, pattern.data(), cb);
                } else if (FAILED(item.pDisk->WriteAt(item.llOffset, pattern.data(), cb))) {
                    ++failures;
                    // The slot still owns its disk block here; the next round for this slot, or
                    // the final loop, frees it.
                    continue;
                }
                sizes[slot] = cb;
                fills[slot] = fill;
            }
            // Checks and frees the blocks still held after the last round, without which
            // MemoryUsed could not come back to 0.
            for (int slot = 0; slot < 4; ++slot) {
                if (sizes[slot] != 0 && !intact(slot)) ++failures;
                FreeStorage(&held[slot]);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(storage.MemoryUsed(), 0u);
}

}  // namespace
