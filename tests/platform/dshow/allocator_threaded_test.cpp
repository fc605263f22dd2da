/*
 * Exercises the allocator's blocking and its lifetime across threads. With its single buffer
 * already taken, other threads call GetBuffer without a no-wait flag and sleep until either a
 * decommit or a released sample wakes them. The last test drops the allocator reference first and
 * lets four threads release the remaining samples.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/platform/dshow/allocator_fixture.h"

namespace {

using tarn::test::AllocatorHolder;

// Waits until the other thread has entered GetBuffer; the allocator gives no signal for it, so
// the test can only make the window likely, never required: the results hold either way.
void LetTheWaiterBlock() {
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
}

TEST(CMemAllocatorThreaded, DecommitWakesEveryWaiterWithNotCommitted) {
    AllocatorHolder allocator;
    ASSERT_EQ(S_OK, allocator.Configure(1, 64));
    ASSERT_EQ(S_OK, allocator->Commit());
    IMediaSample* pHeld = nullptr;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&pHeld, nullptr, nullptr, 0));

    // All start as S_OK, so a waiter that was never refused cannot pass for one that was.
    std::atomic<HRESULT> results[3] = {S_OK, S_OK, S_OK};
    std::thread waiters[3];
    for (int i = 0; i < 3; ++i) {
        waiters[i] = std::thread([&, i] {
            IMediaSample* pSample = nullptr;
            results[i] = allocator->GetBuffer(&pSample, nullptr, nullptr, 0);
            if (pSample != nullptr) pSample->Release();
        });
    }
    LetTheWaiterBlock();
    // The held sample is not released until after the joins, so only the decommit can end the
    // waits. A thread that reaches GetBuffer later finds the allocator decommitted and gets the
    // same result.
    ASSERT_EQ(S_OK, allocator->Decommit());
    for (std::thread& waiter : waiters) waiter.join();
    for (const auto& result : results) EXPECT_EQ(VFW_E_NOT_COMMITTED, result.load());
    pHeld->Release();
}

TEST(CMemAllocatorThreaded, AReleasedSampleGoesToAWaiter) {
    AllocatorHolder allocator;
    ASSERT_EQ(S_OK, allocator.Configure(1, 64));
    ASSERT_EQ(S_OK, allocator->Commit());
    IMediaSample* pHeld = nullptr;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&pHeld, nullptr, nullptr, 0));

    IMediaSample* pReceived = nullptr;
    std::atomic<HRESULT> result = E_FAIL;
    std::thread waiter([&] { result = allocator->GetBuffer(&pReceived, nullptr, nullptr, 0); });
    LetTheWaiterBlock();
    // Saved before the release, since this thread has no claim on the sample afterwards.
    IMediaSample* const pExpected = pHeld;
    pHeld->Release();
    waiter.join();
    EXPECT_EQ(S_OK, result.load());
    // The allocator has one buffer, so the waiter must receive the very sample that was released.
    EXPECT_EQ(pExpected, pReceived);
    pReceived->Release();
}

TEST(CMemAllocatorThreaded, SamplesReleasedOnOtherThreadsOutliveTheLastAllocatorReference) {
    IMediaSample* samples[4] = {};
    {
        AllocatorHolder allocator;
        ASSERT_EQ(S_OK, allocator.Configure(4, 256));
        ASSERT_EQ(S_OK, allocator->Commit());
        for (IMediaSample*& pSample : samples) {
            ASSERT_EQ(S_OK, allocator->GetBuffer(&pSample, nullptr, nullptr, 0));
        }
        // Decommit with all four samples out cannot free their memory yet, and leaving the block
        // then drops the holder's reference.
        allocator->Decommit();
    }
    // The samples hold the allocator: its memory goes only with the last of them.
    std::thread releasers[4];
    for (int i = 0; i < 4; ++i) {
        releasers[i] = std::thread([pSample = samples[i]] {
            BYTE* pData = nullptr;
            pSample->GetPointer(&pData);
            // Writing to the buffer checks that its memory is still there after the allocator's
            // own reference has gone. The threads may finish in any order, so whichever releases
            // last triggers the cleanup.
            pData[0] = 1;
            pSample->Release();
        });
    }
    for (std::thread& releaser : releasers) releaser.join();
}

}  // namespace
