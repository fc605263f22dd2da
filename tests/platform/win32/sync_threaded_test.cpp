/*
 * Checks locks, events and interlocked operations under real contention. The counting tests have
 * several threads update shared variables and compare the total with the exact number of updates,
 * so a lost one shows up. The event tests check which waiters a signal releases and whether it
 * stays set afterwards. Threads are joined before their results are read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/critical_section.h"
#include "platform/win32/event.h"
#include "platform/win32/interlocked.h"
#include "platform/win32/last_error.h"
#include "platform/win32/time.h"

TEST(CriticalSection, IsReentrantAndTracksItsOwner) {
    CCritSec lock;
    EXPECT_FALSE(CritCheckIn(&lock));
    {
        CAutoLock outer(&lock);
        CAutoLock inner(&lock);
        EXPECT_TRUE(CritCheckIn(&lock));
        bool otherGotIt = true;
        // Tried from another thread because the owner itself would get in again.
        std::thread([&] { otherGotIt = lock.TryLock(); }).join();
        EXPECT_FALSE(otherGotIt);
    }
    EXPECT_FALSE(CritCheckIn(&lock));
    bool otherGotIt = false;
    std::thread([&] {
        otherGotIt = lock.TryLock();
        // Unlocked on the thread that took it, as the section belongs to that thread.
        if (otherGotIt) lock.Unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(CriticalSection, SerialisesThreads) {
    CCritSec lock;
    // Deliberately not atomic: only the lock keeps the total at 8 times 10000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CAutoLock hold(&lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(CriticalSection, ContendedReentryKeepsTheSectionUntilTheLastLeave) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                EnterCriticalSection(&section);
                // Re-entered while others spin or sleep on it: the count decides the release.
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
                // One leave has been made and one is still due. If the first had released the
                // section, this plain increment would race and the total could miss 4 * 5000 * 2 =
                // 40000.
                ++counter;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&section);
}

TEST(Event, AutoResetWakesOneWaiterAndResets) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event));
    // This wait succeeds and uses up the signal, so the next one times out.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
        woke = true;
    });
    // Gives the waiter time to block; it must not get through before SetEvent.
    Sleep(20);
    EXPECT_FALSE(woke);
    SetEvent(event);
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, ManualResetStaysSignalledForEveryWaiter) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::vector<std::thread> waiters;
    std::atomic<int> woke{0};
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            // A thread may start waiting before or after the event is set; it gets through either
            // way because the event stays set.
            if (WaitForSingleObject(event, 5000) == WAIT_OBJECT_0) ++woke;
        });
    }
    SetEvent(event);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke, 4);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Event, BadHandlesAndNamesFail) {
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "shared"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Interlocked, CountsWithoutLosingUpdates) {
    LONG volatile count = 0;
    LONGLONG volatile wide = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&count);
                // Each step is above the low 32 bits, so an addition that worked on half the value
                // would give a wrong sum.
                InterlockedExchangeAdd64(&wide, 1LL << 33);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(count, 80000);
    EXPECT_EQ(wide, 80000LL << 33);
    EXPECT_EQ(InterlockedCompareExchange(&count, 5, 80000), 80000);
    EXPECT_EQ(count, 5);
    // The comparand 6 does not match, so the current 5 is returned and nothing is stored.
    EXPECT_EQ(InterlockedCompareExchange(&count, 7, 6), 5);
    EXPECT_EQ(count, 5);
}
