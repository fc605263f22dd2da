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
#include <memory>
#include <vector>

#include "bench/mux_inprocess/inprocess_graph.h"
#include "bench/support/reference_rates.h"

namespace {

constexpr size_t kReferenceVolume = 64u << 20;

using bench::CMuxGraph;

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
    state.counters["of_memcpy_hot"] = static_cast<double>(llPayload) / clock.Seconds() / dMemcpyHot;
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

// The same graph with every source on its own thread: each iteration is one run of 20 s of
// media from start to end of stream, so the figure includes the streaming lock's hand-offs
// between the inputs (the graph is built and torn down outside the timing).
void BM_Mpeg1MuxThreaded(benchmark::State& state) {
    const double dMemcpy = bench::MemcpyBytesPerSecond(kReferenceVolume);
    const double dMemcpyHot = bench::MemcpyHotBlocksBytesPerSecond();
    LONGLONG llPayload = 0;
    double dSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto pGraph = std::make_unique<CMuxGraph>();
        const bool bBuilt = SUCCEEDED(pGraph->Build(static_cast<int>(state.range(0))));
        state.ResumeTiming();
        if (!bBuilt) {
            state.SkipWithError("graph could not be built and run");
            break;
        }
        bench::LoopClock clock;
        const LONGLONG llRun = pGraph->DeliverOnThreads(20 * 10000000LL);
        dSeconds += clock.Seconds();
        state.PauseTiming();
        const LONGLONG llOutput = pGraph->Finish();
        pGraph.reset();
        state.ResumeTiming();
        if (llRun < 0 || llOutput < llRun) {
            state.SkipWithError("delivery refused or output shorter than the payload");
            break;
        }
        llPayload += llRun;
    }
    state.SetBytesProcessed(llPayload);
    if (dSeconds > 0) {
        state.counters["of_memcpy"] = static_cast<double>(llPayload) / dSeconds / dMemcpy;
        state.counters["of_memcpy_hot"] = static_cast<double>(llPayload) / dSeconds / dMemcpyHot;
    }
}
BENCHMARK(BM_Mpeg1MuxThreaded)
    ->ArgName("inputs")
    ->Arg(2)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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
