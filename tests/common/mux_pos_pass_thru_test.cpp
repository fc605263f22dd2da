/*
 * Checks where the mux takes its current position from. A source with a fixed position and a
 * switchable conversion feeds input 0 and a push source feeds input 1, so the number that comes
 * back tells whether it was passed on from upstream or built from a delivered sample. The fixture
 * connects the pins before it asks the mux for its seeking interface, and the tests then run,
 * deliver, flush and stop between queries.
 */
#include "MPEGMux/common/mux_pos_pass_thru.h"

#include <gtest/gtest.h>

#include "mux_graph_support.h"
#include "seeking_source.h"

namespace {

using mux_test::MuxGraphTest;

class MuxPosPassThruTest : public MuxGraphTest {
protected:
    // The seeking source on input 0, a push source on input 1, the output connected.
    void SetUp() override {
        MuxGraphTest::SetUp();
        m_Upstream = TComPtr<CSeekingSourceFilter>::Attach(CSeekingSourceFilter::Create());
        ASSERT_TRUE(m_Upstream);
        ASSERT_EQ(S_OK, m_Graph->AddFilter(m_Upstream.Get(), L"Upstream"));
        ASSERT_EQ(S_OK, m_Graph->ConnectDirect(m_Upstream->Pin(), InputPin(0), nullptr));
        // An empty slot keeps the push source added next at index 1, matching its input.
        m_Sources.emplace_back();  // input 0 is taken
        AddSource(MEDIATYPE_Audio);
        ASSERT_EQ(S_OK, ConnectOutput());
        ASSERT_EQ(S_OK, m_Mux->QueryInterface(IID_IMediaSeeking, m_Seeking.OutVoid()));
    }
    LONGLONG Position() {
        // -1 is no position these tests expect, so a query that writes nothing fails the
        // comparison too.
        LONGLONG position = -1;
        EXPECT_EQ(S_OK, m_Seeking->GetCurrentPosition(&position));
        return position;
    }

    TComPtr<CSeekingSourceFilter> m_Upstream;
    TComPtr<IMediaSeeking> m_Seeking;
};

TEST_F(MuxPosPassThruTest, OneObjectAnswersBothInterfaces) {
    TComPtr<IMediaSeeking> again;
    ASSERT_EQ(S_OK, m_Mux->QueryInterface(IID_IMediaSeeking, again.OutVoid()));
    EXPECT_EQ(again.Get(), m_Seeking.Get());
    TComPtr<IMediaPosition> fromFilter;
    TComPtr<IMediaPosition> fromSeeking;
    ASSERT_EQ(S_OK, m_Mux->QueryInterface(IID_IMediaPosition, fromFilter.OutVoid()));
    ASSERT_EQ(S_OK, m_Seeking.As(IID_IMediaPosition, &fromSeeking));
    EXPECT_EQ(fromFilter.Get(), fromSeeking.Get());
    // The interfaces belong to the filter: they lead back to it.
    TComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, m_Seeking.As(IID_IBaseFilter, &filter));
    EXPECT_EQ(filter.Get(), static_cast<IBaseFilter*>(m_Mux.Get()));
}

TEST_F(MuxPosPassThruTest, ReportsTheLatestStartOnInputZero) {
    ASSERT_EQ(S_OK, m_Control->Run());
    EXPECT_EQ(Position(), kUpstreamPosition) << "no sample yet: upstream answers";

    // Upstream cannot convert: the raw time.
    ASSERT_EQ(S_OK, Deliver(0, 10000000, 10400000));
    EXPECT_EQ(Position(), 10000000);
    ASSERT_EQ(S_OK, Deliver(1, 5, 6));
    EXPECT_EQ(Position(), 10000000) << "input 1 never moves the position";
    // No sample arrives between the two queries, so the kept start is raw and is converted when
    // asked: 10000000 doubles to 20000000.
    m_Upstream->Pin()->m_bConverts = true;
    EXPECT_EQ(Position(), 20000000);
    // The one query is the one made before the first sample; the later answers came from the
    // sample's start.
    EXPECT_EQ(m_Upstream->Pin()->m_nPositionQueries.load(), 1);

    ASSERT_EQ(S_OK, Input(0)->BeginFlush());
    ASSERT_EQ(S_OK, Input(0)->EndFlush());
    EXPECT_EQ(Position(), kUpstreamPosition) << "after a flush of input 0";

    ASSERT_EQ(S_OK, Deliver(0, 30000000, 30400000));
    EXPECT_EQ(Position(), 60000000);
    ASSERT_EQ(S_OK, m_Control->Stop());
    EXPECT_EQ(Position(), kUpstreamPosition) << "after Stop";
}

}  // namespace
