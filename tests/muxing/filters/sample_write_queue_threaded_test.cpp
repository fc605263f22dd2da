// Write-behind: samples written in the order handed over, the end of the run waiting for the
// last one, the first failure ending the writing, and a stop that drops what is still waiting;
// every sample goes back to its allocator in each case.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "muxing/filters/sample_write_queue.h"
#include "platform/dshow/strmbase/allocator.h"
#include "tests/fixtures/com_ptr.h"

namespace tarn::tarnmux {
namespace {

constexpr LONG kBuffers = 6;

// Records the first byte of each sample; fails the one numbered iFailAt; the first write can be
// held until the test lets it go.
class CRecordingTarget final : public ISampleWriteTarget {
public:
    HRESULT WriteQueuedSample(IMediaSample* pSample) override {
        if (m_bHoldFirst && Written().empty()) m_Gate.get_future().wait();
        BYTE* p = nullptr;
        EXPECT_EQ(S_OK, pSample->GetPointer(&p));
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Written.push_back(p[0]);
        return static_cast<int>(m_Written.size()) - 1 == m_iFailAt ? kFailure : S_OK;
    }
    std::vector<BYTE> Written() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Written;
    }

    static constexpr HRESULT kFailure = static_cast<HRESULT>(0x80070070);  // disk full
    int m_iFailAt = -1;
    bool m_bHoldFirst = false;
    std::promise<void> m_Gate;

private:
    std::mutex m_Mutex;
    std::vector<BYTE> m_Written;
};

class SampleWriteQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        m_pAllocator = new CMemAllocator(nullptr, nullptr, &hr);
        m_pAllocator->NonDelegatingAddRef();
        ASSERT_EQ(S_OK, hr);
        ALLOCATOR_PROPERTIES want{kBuffers, 64, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        ASSERT_EQ(S_OK, m_pAllocator->SetProperties(&want, &actual));
        ASSERT_EQ(S_OK, m_pAllocator->Commit());
    }
    void TearDown() override {
        m_pAllocator->Decommit();
        m_pAllocator->NonDelegatingRelease();
    }
    // A sample whose first byte is b, pushed and let go by the test.
    HRESULT PushNumbered(CSampleWriteQueue* pQueue, BYTE b) {
        IMediaSample* pSample = nullptr;
        EXPECT_EQ(S_OK, m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0));
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        p[0] = b;
        const HRESULT hr = pQueue->Push(pSample);
        pSample->Release();
        return hr;
    }
    // True when every buffer is back in the allocator.
    bool AllSamplesReturned() {
        std::vector<IMediaSample*> taken;
        bool bAll = true;
        for (LONG i = 0; i < kBuffers && bAll; ++i) {
            IMediaSample* pSample = nullptr;
            bAll = m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, AM_GBF_NOWAIT) == S_OK;
            if (bAll) taken.push_back(pSample);
        }
        for (IMediaSample* pSample : taken) pSample->Release();
        return bAll;
    }

    CMemAllocator* m_pAllocator = nullptr;
};

TEST_F(SampleWriteQueueTest, WritesInOrderAndDrainWaitsForTheLast) {
    CRecordingTarget target;
    CSampleWriteQueue queue(&target);
    ASSERT_EQ(S_OK, queue.Start());
    std::vector<BYTE> pushed;
    // More samples than the allocator has: each push waits for one written before.
    for (BYTE b = 0; b < 40; ++b) {
        ASSERT_EQ(S_OK, PushNumbered(&queue, b));
        pushed.push_back(b);
    }
    ASSERT_EQ(S_OK, queue.Drain());
    EXPECT_EQ(pushed, target.Written());
    EXPECT_TRUE(AllSamplesReturned());
    queue.Stop();
}

TEST_F(SampleWriteQueueTest, FirstFailureEndsTheWritingAndIsReportedAfterwards) {
    CRecordingTarget target;
    target.m_iFailAt = 2;
    CSampleWriteQueue queue(&target);
    ASSERT_EQ(S_OK, queue.Start());
    for (BYTE b = 0; b < 20; ++b) {
        const HRESULT hr = PushNumbered(&queue, b);
        ASSERT_TRUE(hr == S_OK || hr == CRecordingTarget::kFailure) << std::hex << hr;
    }
    EXPECT_EQ(CRecordingTarget::kFailure, queue.Drain());
    EXPECT_EQ(CRecordingTarget::kFailure, PushNumbered(&queue, 99));
    EXPECT_EQ((std::vector<BYTE>{0, 1, 2}), target.Written());
    EXPECT_TRUE(AllSamplesReturned());

    // A new run starts clean.
    queue.Stop();
    ASSERT_EQ(S_OK, queue.Start());
    target.m_iFailAt = -1;
    EXPECT_EQ(S_OK, PushNumbered(&queue, 7));
    EXPECT_EQ(S_OK, queue.Drain());
    queue.Stop();
}

TEST_F(SampleWriteQueueTest, StopFinishesTheWriteUnderWayAndDropsTheRest) {
    CRecordingTarget target;
    target.m_bHoldFirst = true;
    CSampleWriteQueue queue(&target);
    ASSERT_EQ(S_OK, queue.Start());
    for (BYTE b = 0; b < 4; ++b) ASSERT_EQ(S_OK, PushNumbered(&queue, b));
    std::future<HRESULT> drained = std::async(std::launch::async, [&] { return queue.Drain(); });
    std::future<void> stopped = std::async(std::launch::async, [&] { queue.Stop(); });
    // The held write keeps the drain waiting until the stop begins.
    EXPECT_EQ(VFW_E_WRONG_STATE, drained.get());
    target.m_Gate.set_value();
    stopped.get();
    // The first may or may not have begun before the stop; none after it.
    EXPECT_LE(target.Written().size(), 1u);
    EXPECT_TRUE(AllSamplesReturned());
    EXPECT_EQ(VFW_E_WRONG_STATE, PushNumbered(&queue, 9));
}

}  // namespace
}  // namespace tarn::tarnmux
