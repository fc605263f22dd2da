// The filter made through CoCreateInstance of the registered module, in a whole graph: it
// writes the same system stream as the filter made in this process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "server_module.h"
#include "tests/fixtures/com_ptr.h"
#include "tests/fixtures/elementary_type.h"
#include "tests/fixtures/push_source.h"
#include "tests/fixtures/recording_sink.h"
#include "tests/mpeg1/mpeg1_stream_checks.h"
#include "tests/platform/support/temp_registry.h"

namespace {

using mpeg1_test::Bytes;

// Upper bound on the wait for end of stream: a graph that stalls fails the test after ten seconds
// instead of holding it up.
constexpr DWORD kWaitMs = 10000;
// REFERENCE_TIME counts units of 100 ns, so 400'000 is 40 ms, or 25 frames a second.
constexpr REFERENCE_TIME kFrame = 400'000;
// Room for the largest sample below, which the filter cuts into two packets.
constexpr ALLOCATOR_PROPERTIES kBuffers{2, 131072, 1, 0};

// What one source plays. The position in the inputs vector also picks the multiplexer pin: entry 0
// goes to "Input 01", entry 1 to "Input 02".
struct Input {
    GUID majorType;
    SourceScript script;
};

// Repeatable bytes that differ by seed and by position. The i * 13 term alone repeats every 256
// bytes; i >> 9 adds one more after each 512, so a block moved within a sample shows up. With seed
// 1, byte 0 is 29 and byte 512 is 30.
Bytes Pattern(size_t cb, int nSeed) {
    Bytes bytes(cb);
    for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(i * 13 + nSeed * 29 + (i >> 9));
    return bytes;
}

SourceScript Frames(int nFrames, size_t cbFrame, int nSeed, int nSyncEvery) {
    SourceScript script;
    for (int i = 0; i < nFrames; ++i) {
        // Sizes grow by 17 so that neighbouring frames differ in length: from 2500 they run 2500,
        // 2517, then 70000 for frame 2, then 2551. The big one keeps below the 131072-byte
        // buffers.
        const size_t cb = i == 2 ? 70000 : cbFrame + 17 * i;
        // Frames follow each other without a gap, each ending at the next one's start. With
        // nSyncEvery 3, frames 0, 3 and 6 are marked; with 1, every frame is.
        script.push_back(SourceStep::Sample(Pattern(cb, nSeed + i), i * kFrame, (i + 1) * kFrame,
                                            i % nSyncEvery == 0));
    }
    return script;
}

// Pin names count from 1 with two digits, while the vector index counts from 0.
std::wstring InputPinName(size_t nInput) {
    wchar_t szName[16];
    swprintf(szName, 16, L"Input %02zu", nInput + 1);
    return szName;
}

// Plays the inputs through pMux into a recording sink; the joined output, and the buffer
// size each source's allocator agreed on.
Bytes RunGraph(IBaseFilter* pMux, const std::vector<Input>& inputs, std::vector<DWORD>* pBuffers) {
    // Stays empty on the early returns below, and pBuffers then gets no entries. The caller's
    // check for two entries turns that into a failure even where nothing was reported here.
    Bytes stream;
    TComPtr<IFilterGraph> graph;
    TComPtr<IMediaControl> control;
    TComPtr<CRecordingSinkFilter> sink;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IFilterGraph, graph.OutVoid()));
    if (!graph || FAILED(graph.As(IID_IMediaControl, &control))) return stream;
    EXPECT_EQ(S_OK, graph->AddFilter(pMux, L"Mux"));

    std::vector<TComPtr<CPushSourceFilter>> sources;
    for (size_t i = 0; i < inputs.size(); ++i) {
        TComPtr<CPushSourceFilter> source;
        EXPECT_EQ(S_OK,
                  CPushSourceFilter::Create(tarn::testing::ElementaryType(inputs[i].majorType), source.Out()));
        if (!source) return stream;
        source->Pin()->SetScript(inputs[i].script);
        // Must come before ConnectDirect, because DirectShow pins settle their allocator while
        // they connect.
        source->Pin()->SetAllocatorRequest(kBuffers);
        EXPECT_EQ(S_OK, graph->AddFilter(source.Get(), nullptr));
        TComPtr<IPin> input;
        EXPECT_EQ(S_OK, pMux->FindPin(InputPinName(i).c_str(), input.Out()));
        if (!input) return stream;
        // ConnectDirect joins exactly these two pins and puts no other filter between them, so the
        // result depends on the multiplexer alone.
        EXPECT_EQ(S_OK, graph->ConnectDirect(source->Pin(), input.Get(), nullptr));
        // The references are kept because the agreed allocators are read after the run.
        sources.push_back(source);
    }
    EXPECT_EQ(S_OK,
              CRecordingSinkFilter::Create(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System, sink.Out()));
    EXPECT_EQ(S_OK, graph->AddFilter(sink.Get(), L"Sink"));
    TComPtr<IPin> output;
    EXPECT_EQ(S_OK, pMux->FindPin(L"Output 01", output.Out()));
    if (!sink || !output) return stream;
    EXPECT_EQ(S_OK, graph->ConnectDirect(output.Get(), sink->Pin(), nullptr));

    EXPECT_EQ(S_OK, control->Run());
    // Run returns while the sources are still streaming. Stopping before the sink has seen the end
    // would cut the stream short.
    EXPECT_TRUE(sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
    EXPECT_EQ(S_OK, control->Stop());
    // Joined after Stop, when no more samples arrive.
    EXPECT_TRUE(mpeg1_test::JoinOutputSamples(sink->Pin()->Samples(), &stream));
    // Same order as inputs, so the caller can pair entry i with inputs[i].
    for (const auto& source : sources) {
        pBuffers->push_back(static_cast<DWORD>(source->Pin()->AgreedAllocator().cbBuffer));
    }
    return stream;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Trace settings for the modules loaded while it lives (they read them when they load).
class CTraceEnvironment {
public:
    explicit CTraceEnvironment(const std::string& file) {
        setenv("TARN_TRACE_FLAGS", "0x09", 1);
        setenv("TARN_TRACE_FILE", file.c_str(), 1);
    }
    ~CTraceEnvironment() {
        unsetenv("TARN_TRACE_FLAGS");
        unsetenv("TARN_TRACE_FILE");
    }
    CTraceEnvironment(const CTraceEnvironment&) = delete;
    CTraceEnvironment& operator=(const CTraceEnvironment&) = delete;
};

TEST(ModuleGraphTest, RegisteredModuleWritesTheSameStreamAsTheFilterInProcess) {
    // Declared first because the trace file lies in its directory, and so destroyed last. The
    // trace environment in turn has to be set before the first load of the module.
    TempRegistry registry;
    const std::string traceFile = registry.Directory() + "/trace.txt";
    const CTraceEnvironment traceEnvironment(traceFile);
    const std::string path = server_test::BuiltModulePath();
    // Keeps the module loaded until its unload answer has been checked.
    auto server = std::make_unique<server_test::CLoadedServer>(path);
    ASSERT_TRUE(server->Loaded());
    ASSERT_EQ(S_OK, server->Register());
    // Video lasts 9 x 40 = 360 ms and audio 12 x 40 = 480 ms, so the two inputs end at different
    // times.
    const std::vector<Input> inputs = {{MEDIATYPE_Video, Frames(9, 2500, 1, 3)},
                                       {MEDIATYPE_Audio, Frames(12, 418, 2, 1)}};

    Bytes local;
    std::vector<DWORD> localBuffers;
    {
        HRESULT hr = S_OK;
        CUnknown* pObject = CMpeg1Mux::CreateInstance(nullptr, &hr);
        ASSERT_NE(nullptr, pObject);
        ASSERT_EQ(S_OK, hr);
        TComPtr<IBaseFilter> mux;
        // A new CUnknown starts with a count of zero. This reference keeps it alive through the
        // query; after the release below, mux holds the only one.
        pObject->NonDelegatingAddRef();
        EXPECT_EQ(S_OK, pObject->NonDelegatingQueryInterface(IID_IBaseFilter, mux.OutVoid()));
        pObject->NonDelegatingRelease();
        ASSERT_TRUE(mux);
        local = RunGraph(mux.Get(), inputs, &localBuffers);
    }

    Bytes remote;
    std::vector<DWORD> remoteBuffers;
    {
        TComPtr<IBaseFilter> mux;
        ASSERT_EQ(S_OK, CoCreateInstance(server_test::kMuxClsid, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, mux.OutVoid()));
        ASSERT_NE(nullptr, GetModuleHandleA(path.c_str()));
        remote = RunGraph(mux.Get(), inputs, &remoteBuffers);
    }

    // An ASSERT, since the next statement indexes both entries.
    ASSERT_EQ(2u, remoteBuffers.size());
    // 0xE0 and 0xC0 are the MPEG stream ids of the first video and the first audio stream.
    EXPECT_TRUE(mpeg1_test::StreamKeepsRules(
        remote, {mpeg1_test::ExpectFromScript(0xE0, remoteBuffers[0], inputs[0].script),
                 mpeg1_test::ExpectFromScript(0xC0, remoteBuffers[1], inputs[1].script)}));
    EXPECT_EQ(localBuffers, remoteBuffers);
    // Compared as a plain bool, so that a failure prints the two lengths and not the whole
    // contents.
    EXPECT_TRUE(local == remote) << local.size() << " bytes in process, " << remote.size()
                                 << " through the module";

    // Nothing of the module is alive any more: before it says so, its pending trace text is
    // written (the sink saw end of stream from the filter, which traced the inputs' ends).
    EXPECT_EQ(S_OK, server->CanUnloadNow());
    const std::string trace = FileText(traceFile);
    EXPECT_NE(std::string::npos, trace.find("MPEGMUX:EndOfStream(")) << trace;

    // Two references hold the module: this one from LoadLibrary, and COM's from CoCreateInstance,
    // which CoFreeUnusedLibraries drops. The handle lookup gives null only when both are gone.
    server.reset();
    CoFreeUnusedLibraries();
    EXPECT_EQ(nullptr, GetModuleHandleA(path.c_str()));
}

}  // namespace
