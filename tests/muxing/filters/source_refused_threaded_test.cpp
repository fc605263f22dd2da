// A downstream pin that fails a sample or the end of stream without telling the graph (the
// multiplexer leaves that to its upstream filter): the source must end the run with that failure,
// or the application would wait for an end that never comes.
#include "tests/muxing/filters/filter_test_support.h"

namespace tarn::tarnmux::test {
namespace {

class SourceRefusedTest : public FilterGraphTest {};

TEST_F(SourceRefusedTest, AFailedDeliveryEndsTheRunWithItsCode) {
    const HRESULT hrRefused = static_cast<HRESULT>(0xFEDCBA97);
    TComPtr<CElementarySourceFilter> source;
    ASSERT_EQ(S_OK, MakeAudioSource(ReadFileBytes(SamplePath("sine-48k-stereo-192k.mp2")), nullptr,
                                    source.Out()));
    TComPtr<CRecordingSinkFilter> sink;
    ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(MEDIATYPE_Audio, GUID_NULL, sink.Out()));
    sink->Pin()->SetMode(SinkMode::Refuse, hrRefused);
    ASSERT_EQ(S_OK, m_Graph->AddFilter(source.Get(), L"Source"));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(sink.Get(), L"Sink"));
    ASSERT_EQ(S_OK, Connect(source.Get(), sink.Get()));
    ASSERT_EQ(S_OK, m_Control->Run());

    LONG_PTR param1 = 0;
    EXPECT_EQ(EC_ERRORABORT, WaitForCompletion(&param1));
    EXPECT_EQ(hrRefused, static_cast<HRESULT>(param1));
    EXPECT_EQ(S_OK, m_Control->Stop());
    // The stream itself was sound, and streaming stopped at the refused sample.
    EXPECT_EQ(S_OK, source->StreamResult());
    EXPECT_FALSE(source->EndOfStreamDelivered());
    EXPECT_EQ(1u, sink->Pin()->Samples().size());
    EXPECT_EQ(0, sink->Pin()->EndOfStreams());
}

TEST_F(SourceRefusedTest, AFailedEndOfStreamEndsTheRunWithItsCode) {
    const HRESULT hrRefused = static_cast<HRESULT>(0xFEDCBA97);
    TComPtr<CElementarySourceFilter> source;
    ASSERT_EQ(S_OK, MakeAudioSource(ReadFileBytes(SamplePath("sine-48k-stereo-192k.mp2")), nullptr,
                                    source.Out()));
    TComPtr<CRecordingSinkFilter> sink;
    ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(MEDIATYPE_Audio, GUID_NULL, sink.Out()));
    sink->Pin()->SetEndOfStreamFailure(hrRefused);
    ASSERT_EQ(S_OK, m_Graph->AddFilter(source.Get(), L"Source"));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(sink.Get(), L"Sink"));
    ASSERT_EQ(S_OK, Connect(source.Get(), sink.Get()));
    ASSERT_EQ(S_OK, m_Control->Run());

    LONG_PTR param1 = 0;
    EXPECT_EQ(EC_ERRORABORT, WaitForCompletion(&param1));
    EXPECT_EQ(hrRefused, static_cast<HRESULT>(param1));
    EXPECT_EQ(S_OK, m_Control->Stop());
    EXPECT_EQ(1, sink->Pin()->EndOfStreams());
    EXPECT_EQ(S_OK, source->StreamResult());
}

TEST_F(SourceRefusedTest, ARunStoppedWhileDeliveringReportsNothing) {
    TComPtr<CElementarySourceFilter> source;
    ASSERT_EQ(S_OK, MakeAudioSource(ReadFileBytes(SamplePath("sine-48k-stereo-192k.mp2")), nullptr,
                                    source.Out()));
    TComPtr<CRecordingSinkFilter> sink;
    ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(MEDIATYPE_Audio, GUID_NULL, sink.Out()));
    // Refusing as a pin does once its filter has stopped.
    sink->Pin()->SetMode(SinkMode::Refuse, VFW_E_WRONG_STATE);
    ASSERT_EQ(S_OK, m_Graph->AddFilter(source.Get(), L"Source"));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(sink.Get(), L"Sink"));
    ASSERT_EQ(S_OK, Connect(source.Get(), sink.Get()));
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(sink->Pin()->WaitForSamples(1, kWaitMs));
    EXPECT_EQ(S_OK, m_Control->Stop());

    LONG event = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    while (m_Events->GetEvent(&event, &param1, &param2, 0) == S_OK) {
        EXPECT_NE(EC_ERRORABORT, event);
        m_Events->FreeEventParams(event, param1, param2);
    }
    EXPECT_EQ(S_OK, source->StreamResult());
}

}  // namespace
}  // namespace tarn::tarnmux::test
