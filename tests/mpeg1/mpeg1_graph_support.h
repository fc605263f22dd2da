// A filter graph around CMpeg1Mux: scripted push sources on its inputs and a recording sink on
// its output, with the collected output joined into one stream.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "tests/fixtures/com_ptr.h"
#include "tests/fixtures/push_source.h"
#include "tests/fixtures/recording_sink.h"
#include "tests/mpeg1/mpeg1_stream_checks.h"

namespace mpeg1_test {

// Bound on waits for other threads, so that a fault fails the test instead of hanging it.
constexpr DWORD kWaitMs = 10000;
// What the sources ask for when a test does not say: room for the largest packet.
constexpr ALLOCATOR_PROPERTIES kLargeBuffers{2, 65536, 1, 0};

inline CMediaType ElementaryType(const GUID& majorType) {
    CMediaType mt(&majorType);
    if (majorType == MEDIATYPE_Video) {
        mt.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    } else if (majorType == MEDIATYPE_Audio) {
        mt.SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
    } else {
        mt.SetSubtype(&MEDIASUBTYPE_Line21_BytePair);
    }
    return mt;
}

// Deterministic bytes that differ from stream to stream.
inline Bytes Pattern(size_t cb, int nSeed) {
    Bytes bytes(cb);
    for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(i * 7 + nSeed * 31 + (i >> 8));
    return bytes;
}

inline CMpeg1Mux* CreateMux() {
    HRESULT hr = S_OK;
    CUnknown* pObject = CMpeg1Mux::CreateInstance(nullptr, &hr);
    if (pObject == nullptr) return nullptr;
    auto* pMux = static_cast<CMpeg1Mux*>(pObject);
    pMux->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pMux->NonDelegatingRelease();
        return nullptr;
    }
    return pMux;
}

class Mpeg1GraphTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IFilterGraph, m_graph.OutVoid()));
        ASSERT_EQ(S_OK, m_graph.As(IID_IMediaControl, &m_control));
        ASSERT_EQ(S_OK, m_graph.As(IID_IMediaEvent, &m_events));
        m_mux = TComPtr<CMpeg1Mux>::Attach(CreateMux());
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

    // A source playing the script, connected to the next free input pin.
    CPushSourceFilter* AddSource(const CMediaType& mt, SourceScript script,
                                 const ALLOCATOR_PROPERTIES& request = kLargeBuffers) {
        TComPtr<CPushSourceFilter> source;
        EXPECT_EQ(S_OK, CPushSourceFilter::Create(mt, source.Out()));
        if (!source) return nullptr;
        source->Pin()->SetScript(std::move(script));
        source->Pin()->SetAllocatorRequest(request);
        EXPECT_EQ(S_OK, m_graph->AddFilter(source.Get(), nullptr));
        const int nInput = static_cast<int>(m_sources.size());
        EXPECT_EQ(S_OK, m_graph->ConnectDirect(source->Pin(), m_mux->GetInputPin(nInput), nullptr));
        m_sources.push_back(source);
        return source.Get();
    }
    CPushSourceFilter* AddSource(const GUID& majorType, SourceScript script) {
        return AddSource(ElementaryType(majorType), std::move(script));
    }
    HRESULT ConnectOutput() {
        return m_graph->ConnectDirect(m_mux->GetOutputPin(0), m_sink->Pin(), nullptr);
    }
    DWORD BufferSize(int nSource) {
        return static_cast<DWORD>(m_sources[nSource]->Pin()->AgreedAllocator().cbBuffer);
    }

    // Runs until the sink has seen end of stream; the output joined into one stream.
    Bytes RunToEnd() {
        Bytes stream;
        EXPECT_EQ(S_OK, ConnectOutput());
        EXPECT_EQ(S_OK, m_control->Run());
        EXPECT_TRUE(m_sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
        EXPECT_TRUE(JoinOutputSamples(m_sink->Pin()->Samples(), &stream));
        return stream;
    }

    TComPtr<IFilterGraph> m_graph;
    TComPtr<IMediaControl> m_control;
    TComPtr<IMediaEvent> m_events;
    TComPtr<CMpeg1Mux> m_mux;
    TComPtr<CRecordingSinkFilter> m_sink;
    std::vector<TComPtr<CPushSourceFilter>> m_sources;
};

}  // namespace mpeg1_test
