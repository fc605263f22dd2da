#include <gtest/gtest.h>

#include "mux_graph_support.h"

namespace {

using mux_test::MuxGraphTest;

class InputPinFlushingTest : public MuxGraphTest {
protected:
    CSampleQueue* QueueOf(int n) { return Input(n)->Queue(); }
};

// While a pin flushes, the base refuses to read a sample's properties. A sample that arrives
// then must not be judged by the properties of the sample read before it: here a key frame at
// 1000000, which would end the key-frame wait of the new segment and discard the audio block.
TEST_F(InputPinFlushingTest, SampleDuringFlushNeitherEndsTheKeyFrameWaitNorDiscardsOthers) {
    AddSource(MEDIATYPE_Video);
    AddSource(MEDIATYPE_Audio);
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());

    ASSERT_EQ(S_OK, Deliver(0, 1000000, 1100000, true));
    ASSERT_EQ(S_OK, Input(0)->BeginFlush());
    ASSERT_EQ(S_OK, Deliver(1, 500000, 600000));
    ASSERT_EQ(S_OK, Input(0)->NewSegment(0, 10000000, 1.0));

    EXPECT_EQ(S_OK, Deliver(0, 50, 60, false));
    EXPECT_NE(QueueOf(0)->GetKind() & SAMPLE_QUEUE_KIND_WAIT_KEY_FRAME, 0u);
    EXPECT_EQ(QueueOf(1)->GetNodeCount(), 1);
    EXPECT_EQ(QueueOf(0)->GetNodeCount(), 0);
    EXPECT_EQ(Input(0)->GetLastTime(), 1100000);

    ASSERT_EQ(S_OK, Input(0)->EndFlush());
    EXPECT_EQ(S_OK, Deliver(0, 2000000, 2100000, false));
    EXPECT_EQ(QueueOf(0)->GetNodeCount(), 0) << "still waiting for a key frame";
}

}  // namespace
