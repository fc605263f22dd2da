#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "platform/win32/time.h"
#include "storage/counter.h"

namespace {

TEST(CounterThreaded, SharedHoldsOfSeveralThreadsOverlap) {
    CCounter counter;
    constexpr int kThreads = 6;
    // Every thread waits inside its shared hold for all the others to be inside theirs: this
    // only finishes if shared holders do not exclude each other.
    std::latch allInside(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            CAutoCounter hold(&counter, false);
            allInside.arrive_and_wait();
        });
    }
    for (auto& t : threads) t.join();
    CAutoCounter exclusive(&counter, true);
}

TEST(CounterThreaded, ExclusiveAcquireWaitsForTheLastSharedRelease) {
    CCounter counter;
    std::atomic<bool> bExclusiveHeld{false};
    std::atomic<bool> bReaderDone{false};
    std::latch readerHoldsTwice(1);
    std::latch writerStarted(1);

    std::thread reader([&] {
        counter.LockShared();
        counter.LockShared();
        readerHoldsTwice.count_down();
        writerStarted.wait();
        counter.UnlockShared();
        // Give a faulty lock every chance to let the writer in while one hold remains.
        Sleep(50);
        EXPECT_FALSE(bExclusiveHeld.load());
        bReaderDone = true;
        counter.UnlockShared();
    });
    std::thread writer([&] {
        readerHoldsTwice.wait();
        writerStarted.count_down();
        CAutoCounter hold(&counter, true);
        bExclusiveHeld = true;
        EXPECT_TRUE(bReaderDone.load());
    });
    reader.join();
    writer.join();
    EXPECT_TRUE(bExclusiveHeld.load());
}

TEST(CounterThreaded, ExclusiveHolderKeepsOtherThreadsOut) {
    CCounter counter;
    std::atomic<bool> bReleased{false};
    for (const BOOL bExclusive : {FALSE, TRUE}) {
        SCOPED_TRACE(bExclusive);
        bReleased = false;
        counter.LockExclusive();
        std::thread other([&] {
            CAutoCounter hold(&counter, bExclusive);
            EXPECT_TRUE(bReleased.load());
        });
        Sleep(50);
        bReleased = true;
        counter.UnlockExclusive();
        other.join();
    }
}

TEST(CounterThreaded, OnlySharedHolderUpgradesAtOnceAndHoldsNest) {
    CCounter counter;
    {
        CAutoCounter shared(&counter, false);
        CAutoCounter upgraded(&counter, true);
        CAutoCounter againExclusive(&counter, true);
        CAutoCounter againShared(&counter, false);
    }
    // Everything was released: another thread gets the lock exclusively.
    std::thread([&] { CAutoCounter hold(&counter, true); }).join();
    CAutoCounter nothing(nullptr, true);
}

TEST(CounterThreaded, ReadersAndWritersNeverOverlap) {
    CCounter counter;
    // Plain data: ThreadSanitizer reports any access the lock fails to order.
    long long value = 0;
    long long mirror = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CAutoCounter hold(&counter, true);
                ++value;
                ++mirror;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CAutoCounter hold(&counter, false);
                EXPECT_EQ(value, mirror);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(value, 8000);
}

}  // namespace
