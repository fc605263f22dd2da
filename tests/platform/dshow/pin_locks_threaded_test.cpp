#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "tests/platform/dshow/test_filters.h"

namespace {

using tarn::test::TestFilter;

// Streaming threads call NewSegment and position queries call ConnectedTo while holding locks
// that come after the filter lock; neither may wait for the filter lock. Should one of them take
// it, this test deadlocks (and the test run's time-out reports it).
TEST(CBasePinThreaded, NewSegmentAndConnectedToDoNotWaitForTheFilterLock) {
    auto* pSource = new TestFilter(0);
    pSource->AddRef();
    auto* pSink = new TestFilter(1, false);
    pSink->AddRef();
    ASSERT_EQ(S_OK, pSource->Output()->Connect(pSink->Input(0), nullptr));

    std::latch locked(1);
    std::latch done(1);
    std::thread holder([&] {
        CAutoLock lock(pSink->FilterLock());
        locked.count_down();
        done.wait();
    });
    locked.wait();
    EXPECT_EQ(S_OK, pSink->Input(0)->NewSegment(10, 20, 1.0));
    IPin* pPeer = nullptr;
    EXPECT_EQ(S_OK, pSink->Input(0)->ConnectedTo(&pPeer));
    EXPECT_EQ(static_cast<IPin*>(pSource->Output()), pPeer);
    pPeer->Release();
    done.count_down();
    holder.join();

    EXPECT_EQ(10, pSink->Input(0)->CurrentStartTime());
    pSource->Output()->Disconnect();
    pSink->Input(0)->Disconnect();
    pSource->Release();
    pSink->Release();
}

}  // namespace
