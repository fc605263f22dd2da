// The in-process multiplexer: synthetic sources on 2 or 16 inputs, CMpeg1Mux, and a sink that
// drops the output, all driven from the benchmark's thread in time order. Half the inputs carry
// 6 Mb/s video (30000-byte pictures at 25 per second, an I-picture every 12), half 384 kb/s
// layer II audio (1152-byte frames every 24 ms). Reported in payload bytes per second and as a
// share of memcpy's bandwidth: of_memcpy against a copy of the same volume between buffers past
// the caches, of_memcpy_hot against 61440-byte copies that stay in the cache, as the
// multiplexer's do. Every payload byte is copied twice (into storage, into the output sample),
// so 0.5 of the matching copy rate is the ceiling.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "bench/mux_inprocess/discard_sink.h"
#include "bench/mux_inprocess/synthetic_source.h"
#include "bench/support/reference_rates.h"
#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "tests/fixtures/com_ptr.h"

namespace {

constexpr size_t kReferenceVolume = 64u << 20;

struct StreamShape {
    GUID majorType;
    GUID subtype;
    LONG cbSample;
    REFERENCE_TIME rtDuration;
    int nSyncEvery;  // every n-th sample is a sync point
    LONG cbBuffer;
    LONG nBuffers;
};

constexpr StreamShape kVideo = {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, 30000, 400000, 12,
                                65536, 2};
constexpr StreamShape kAudio = {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, 1152, 240000, 1,
                                4096, 4};

struct Input {
    const StreamShape* pShape;
    TComPtr<CSyntheticSourceFilter> source;
    REFERENCE_TIME rtNext = 0;
    LONGLONG nSamples = 0;
};

class CMuxGraph {
public:
    HRESULT Build(int nInputs) {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IFilterGraph, m_graph.OutVoid());
        if (SUCCEEDED(hr)) hr = m_graph.As(IID_IMediaControl, &m_control);
        if (FAILED(hr)) return hr;
        CUnknown* pObject = CMpeg1Mux::CreateInstance(nullptr, &hr);
        if (pObject == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        auto* pMux = static_cast<CMpeg1Mux*>(pObject);
        pMux->NonDelegatingAddRef();
        m_mux = TComPtr<CMpeg1Mux>::Attach(pMux);
        if (FAILED(hr)) return hr;
        hr = m_graph->AddFilter(m_mux.Get(), L"Mux");
        if (FAILED(hr)) return hr;

        for (int i = 0; i < nInputs; ++i) {
            Input input;
            input.pShape = i % 2 == 0 ? &kVideo : &kAudio;
            CMediaType mt(&input.pShape->majorType);
            mt.SetSubtype(&input.pShape->subtype);
            hr = CSyntheticSourceFilter::Create(mt, input.pShape->cbBuffer,
                                                input.pShape->nBuffers, input.source.Out());
            if (SUCCEEDED(hr)) hr = m_graph->AddFilter(input.source.Get(), nullptr);
            if (SUCCEEDED(hr)) {
                hr = m_graph->ConnectDirect(input.source->Pin(), m_mux->GetInputPin(i), nullptr);
            }
            if (FAILED(hr)) return hr;
            m_inputs.push_back(std::move(input));
        }

        hr = CDiscardSinkFilter::Create(m_sink.Out());
        if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_sink.Get(), L"Sink");
        if (SUCCEEDED(hr)) hr = m_graph->ConnectDirect(m_mux->GetOutputPin(0), m_sink->Pin(), nullptr);
        if (SUCCEEDED(hr)) hr = m_control->Run();
        return hr;
    }

    // Delivers the sample that comes next in time over all inputs; its payload size, or -1.
    LONG DeliverNext() {
        Input* pNext = &m_inputs.front();
        for (Input& input : m_inputs) {
            if (input.rtNext < pNext->rtNext) pNext = &input;
        }
        const StreamShape& shape = *pNext->pShape;
        const bool bSync = pNext->nSamples % shape.nSyncEvery == 0;
        const HRESULT hr = pNext->source->Pin()->DeliverSample(
            shape.cbSample, pNext->rtNext, pNext->rtNext + shape.rtDuration, bSync);
        pNext->rtNext += shape.rtDuration;
        ++pNext->nSamples;
        return hr == S_OK ? shape.cbSample : -1;
    }

    // Ends every input, so the multiplexer drains its queues and writes the end code; the bytes
    // the sink received, or -1 when the stream did not end.
    LONGLONG Finish() {
        for (Input& input : m_inputs) input.source->Pin()->DeliverEndOfStream();
        const LONGLONG llBytes = m_sink->Pin()->EndOfStreams() == 1 ? m_sink->Pin()->Bytes() : -1;
        m_control->Stop();
        return llBytes;
    }

private:
    TComPtr<IFilterGraph> m_graph;
    TComPtr<IMediaControl> m_control;
    TComPtr<CMpeg1Mux> m_mux;
    TComPtr<CDiscardSinkFilter> m_sink;
    std::vector<Input> m_inputs;
};

void BM_Mpeg1Mux(benchmark::State& state) {
    const double dMemcpy = bench::MemcpyBytesPerSecond(kReferenceVolume);
    const double dMemcpyHot = bench::MemcpyHotBlocksBytesPerSecond();
    CMuxGraph graph;
    if (FAILED(graph.Build(static_cast<int>(state.range(0))))) {
        state.SkipWithError("graph could not be built and run");
        return;
    }
    LONGLONG llPayload = 0;
    bench::LoopClock clock;
    for (auto _ : state) {
        const LONG cb = graph.DeliverNext();
        if (cb < 0) {
            state.SkipWithError("delivery refused");
            break;
        }
        llPayload += cb;
    }
    bench::ReportBytesAndRatio(state, clock, llPayload, "of_memcpy", dMemcpy);
    state.counters["of_memcpy_hot"] =
        static_cast<double>(llPayload) / clock.Seconds() / dMemcpyHot;
    const LONGLONG llOutput = graph.Finish();
    if (llOutput < llPayload) {
        state.SkipWithError("the output is shorter than the payload");
        return;
    }
    state.counters["framing_overhead"] =
        llPayload > 0 ? static_cast<double>(llOutput - llPayload) / static_cast<double>(llPayload)
                      : 0.0;
}
BENCHMARK(BM_Mpeg1Mux)->ArgName("inputs")->Arg(2)->Arg(16)->UseRealTime();

// The reference: memcpy of the same volume between two buffers past the caches.
void BM_Memcpy(benchmark::State& state) {
    const double dMemcpy = bench::MemcpyBytesPerSecond(kReferenceVolume);
    std::vector<BYTE> source(kReferenceVolume, 0x47);
    std::vector<BYTE> destination(kReferenceVolume, 0);
    bench::LoopClock clock;
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kReferenceVolume);
        benchmark::ClobberMemory();
    }
    bench::ReportBytesAndRatio(state, clock,
                               static_cast<int64_t>(state.iterations()) * kReferenceVolume,
                               "of_memcpy", dMemcpy);
}
BENCHMARK(BM_Memcpy)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
