// A filter graph holding the test push source and recording sink, for the graph tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "tests/fixtures/com_ptr.h"
#include "tests/fixtures/filter_graph_fixture.h"
#include "tests/fixtures/push_source.h"
#include "tests/fixtures/recording_sink.h"

// Generous bound on waits for other threads, so that a fault fails the test instead of
// hanging it; no test depends on how long anything takes.
constexpr DWORD kWaitMs = 10000;

inline CMediaType StreamType(const GUID& subtype = MEDIASUBTYPE_MPEG1System) {
    CMediaType mt(&MEDIATYPE_Stream);
    mt.SetSubtype(&subtype);
    return mt;
}

inline IPin* PinOf(CPushSourceFilter* pSource) { return static_cast<IPin*>(pSource->Pin()); }
inline IPin* PinOf(CRecordingSinkFilter* pSink) { return static_cast<IPin*>(pSink->Pin()); }

struct SourceAndSink {
    TComPtr<CPushSourceFilter> source;
    TComPtr<CRecordingSinkFilter> sink;
};

class GraphTest : public tarn::testing::FilterGraphFixture {
protected:

    // A source offering the stream type and a sink accepting it, both added to the graph.
    SourceAndSink AddPair(const wchar_t* pSourceName = L"Source",
                          const wchar_t* pSinkName = L"Sink",
                          const GUID& sinkSubtype = MEDIASUBTYPE_MPEG1System) {
        SourceAndSink pair;
        EXPECT_EQ(S_OK, CPushSourceFilter::Create(StreamType(), pair.source.Out()));
        EXPECT_EQ(S_OK,
                  CRecordingSinkFilter::Create(MEDIATYPE_Stream, sinkSubtype, pair.sink.Out()));
        if (!pair.source || !pair.sink) return pair;
        EXPECT_TRUE(SUCCEEDED(m_Graph->AddFilter(pair.source.Get(), pSourceName)));
        EXPECT_TRUE(SUCCEEDED(m_Graph->AddFilter(pair.sink.Get(), pSinkName)));
        return pair;
    }

    // Added and connected without a media type, ready to stream the script.
    SourceAndSink ConnectedPair(SourceScript script, const wchar_t* pSourceName = L"Source",
                                const wchar_t* pSinkName = L"Sink") {
        SourceAndSink pair = AddPair(pSourceName, pSinkName);
        if (!pair.source || !pair.sink) return pair;
        pair.source->Pin()->SetScript(std::move(script));
        EXPECT_EQ(S_OK, m_Graph->ConnectDirect(PinOf(pair.source.Get()), PinOf(pair.sink.Get()),
                                               nullptr));
        return pair;
    }

    LONG WaitForCompletion() {
        LONG code = 0;
        EXPECT_EQ(S_OK, m_Events->WaitForCompletion(static_cast<LONG>(kWaitMs), &code));
        return code;
    }

};
