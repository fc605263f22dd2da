#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "mux_graph_support.h"

namespace {

using mux_test::MuxGraphTest;

// Long enough for a thread that does not wait to finish, on a loaded machine too.
constexpr auto kPromptly = std::chrono::seconds(2);

template <class Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPromptly;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class InputPinFlushWriterTest : public MuxGraphTest {
protected:
    void SetUp() override {
        MuxGraphTest::SetUp();
        AddSource(MEDIATYPE_Audio);
        AddSource(MEDIATYPE_Audio);
        ASSERT_EQ(S_OK, ConnectOutput());
        ASSERT_EQ(S_OK, m_Control->Run());
    }

    bool WrittenOn(int nStream) {
        for (const auto& [n, rtStart] : Written()) {
            if (n == nStream) return true;
        }
        return false;
    }
};

// While a write is in progress, a flush that has begun waits for it; a sample that arrives on
// the flushing input meanwhile must be discarded at once, not queued to race the flush for the
// writer's lock.
TEST_F(InputPinFlushWriterTest, ASampleAfterBeginFlushIsDiscardedWhileTheFlushWaitsForTheWriter) {
    std::future<HRESULT> flush;
    std::future<HRESULT> late;
    {
        CAutoLock writer(m_Mux->WriteLock());
        flush = std::async(std::launch::async, [this] { return Input(1)->BeginFlush(); });
        ASSERT_TRUE(Eventually([this] { return Input(1)->CheckStreaming() == S_FALSE; }));
        late = std::async(std::launch::async, [this] { return Deliver(1, 0, 10000); });
        Eventually([&] {
            return late.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                   Input(1)->Queue()->GetNodeCount() > 0;
        });
        EXPECT_EQ(Input(1)->Queue()->GetNodeCount(), 0) << "the late sample was queued";
        EXPECT_EQ(late.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "the late sample waits for the writer";
    }
    EXPECT_EQ(S_OK, flush.get());
    EXPECT_EQ(S_OK, late.get());
    ASSERT_EQ(S_OK, Input(1)->EndFlush());

    ASSERT_EQ(S_OK, Deliver(0, 20000, 30000));
    ASSERT_EQ(S_OK, Input(0)->EndOfStream());
    ASSERT_EQ(S_OK, Input(1)->EndOfStream());
    EXPECT_TRUE(WrittenOn(0));
    EXPECT_FALSE(WrittenOn(1)) << "a sample sent during the flush was written";
}

// Ending a flush only lets samples in again: it must not wait for a writer that downstream
// holds up.
TEST_F(InputPinFlushWriterTest, EndFlushDoesNotWaitForAWriterStuckDownstream) {
    m_Mux->DeliverBlocks(true);
    m_Sink->Pin()->SetMode(SinkMode::Block);
    ASSERT_EQ(S_OK, Input(1)->EndOfStream());
    ASSERT_EQ(S_OK, Input(1)->BeginFlush());

    std::future<HRESULT> writer =
        std::async(std::launch::async, [this] { return Deliver(0, 0, 10000); });
    ASSERT_TRUE(m_Sink->Pin()->WaitUntilBlocked(mux_test::kWaitMs));
    std::future<HRESULT> endFlush =
        std::async(std::launch::async, [this] { return Input(1)->EndFlush(); });
    const std::future_status status = endFlush.wait_for(kPromptly);
    EXPECT_EQ(status, std::future_status::ready) << "EndFlush waits for the stuck writer";

    m_Sink->Pin()->Unblock();
    EXPECT_EQ(S_OK, writer.get());
    EXPECT_EQ(S_OK, endFlush.get());
    EXPECT_EQ(m_Sink->Pin()->Samples().size(), 1u);
}

}  // namespace
