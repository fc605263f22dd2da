// A filter graph around the test multiplexer: push sources on its inputs, a recording sink on
// its output. Sources hold at a gate by default, so a test can drive the input pins itself.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "MPEGMux/common/base_mux_output_pin.h"
#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "queue_test_support.h"
#include "test_mux.h"
#include "tests/fixtures/com_ptr.h"
#include "tests/fixtures/push_source.h"
#include "tests/fixtures/recording_sink.h"

namespace mux_test {

// Bound on waits for other threads, so that a fault fails the test instead of hanging it.
constexpr DWORD kWaitMs = 10000;

inline CMediaType ElementaryType(const GUID& majorType) {
    CMediaType mt(&majorType);
    mt.SetSubtype(majorType == MEDIATYPE_Video ? &MEDIASUBTYPE_MPEG1Payload
                                               : &MEDIASUBTYPE_MPEG1AudioPayload);
    return mt;
}

class MuxGraphTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IFilterGraph, m_graph.OutVoid()));
        ASSERT_EQ(S_OK, m_graph.As(IID_IMediaControl, &m_control));
        ASSERT_EQ(S_OK, m_graph.As(IID_IMediaEvent, &m_events));
        m_mux = TComPtr<CTestMux>::Attach(CTestMux::Create());
        ASSERT_TRUE(m_mux);
        ASSERT_EQ(S_OK, m_graph->AddFilter(m_mux.Get(), L"Mux"));
        ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System,
                                                     m_sink.Out()));
        ASSERT_EQ(S_OK, m_graph->AddFilter(m_sink.Get(), L"Sink"));
    }
    void TearDown() override {
        if (m_control) {
            EXPECT_EQ(S_OK, m_control->Stop());
        }
    }

    // A source of the given major type connected to the next free input pin.
    CPushSourceFilter* AddSource(const GUID& majorType,
                                 SourceScript script = {SourceStep::GateStep()}) {
        TComPtr<CPushSourceFilter> source;
        EXPECT_EQ(S_OK, CPushSourceFilter::Create(ElementaryType(majorType), source.Out()));
        if (!source) return nullptr;
        source->Pin()->SetScript(std::move(script));
        EXPECT_EQ(S_OK, m_graph->AddFilter(source.Get(), nullptr));
        const int nInput = static_cast<int>(m_sources.size());
        EXPECT_EQ(S_OK, m_graph->ConnectDirect(source->Pin(), InputPin(nInput), nullptr));
        m_sources.push_back(source);
        return source.Get();
    }
    HRESULT ConnectOutput() { return m_graph->ConnectDirect(OutputPin(), m_sink->Pin(), nullptr); }

    IPin* InputPin(int n) { return m_mux->GetInputPin(n); }
    CBaseMuxInputPin* Input(int n) { return m_mux->GetInputPin(n); }
    IPin* OutputPin() { return m_mux->GetOutputPin(0); }
    IMemInputPin* Transport(int n) { return m_mux->GetInputPin(n); }

    // Delivers one sample straight to input n, as its upstream pin would.
    HRESULT Deliver(int n, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, bool bSync = true,
                    size_t cb = 100) {
        IMediaSample* pSample =
            m_samples.Make(queue_test::Pattern(cb, n), &rtStart, &rtStop, bSync);
        const HRESULT hr = Transport(n)->Receive(pSample);
        pSample->Release();
        return hr;
    }
    HRESULT DeliverUntimed(int n, size_t cb = 100) {
        IMediaSample* pSample = m_samples.Make(queue_test::Pattern(cb, n), nullptr, nullptr, true);
        const HRESULT hr = Transport(n)->Receive(pSample);
        pSample->Release();
        return hr;
    }

    std::vector<std::pair<int, REFERENCE_TIME>> Written() {
        std::vector<std::pair<int, REFERENCE_TIME>> written;
        for (const TestBlock& block : m_mux->Blocks())
            written.emplace_back(block.nStream, block.rtStart);
        return written;
    }

    TComPtr<IFilterGraph> m_graph;
    TComPtr<IMediaControl> m_control;
    TComPtr<IMediaEvent> m_events;
    TComPtr<CTestMux> m_mux;
    TComPtr<CRecordingSinkFilter> m_sink;
    std::vector<TComPtr<CPushSourceFilter>> m_sources;
    queue_test::SampleMaker m_samples{70000, 8};
};

}  // namespace mux_test
