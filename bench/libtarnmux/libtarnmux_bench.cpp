// libtarnmux's C API with the frames already in memory and a callback that drops the output,
// against the in-process filter graph of bench/mux_inprocess on the same two streams (6 Mb/s
// video in 30000-byte pictures, 384 kb/s layer II audio) and against memcpy. Each iteration
// writes the frame that comes next in time. of_inprocess is the API's payload rate over the
// graph's in the same timing (block, decoder), measured in this process (the target is 0.8);
// the API adds the checks and timing of each frame and the callback on the writing thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tarn/mux.h>

#include <atomic>
#include <vector>

#include "bench/mux_inprocess/inprocess_graph.h"
#include "bench/support/reference_rates.h"

namespace {

constexpr size_t kReferenceVolume = 64u << 20;
constexpr int64_t kNanosecondsPerUnit = 100;
// 352x288 at 25 fps, 6 Mb/s, vbv_buffer_size 32 (a 65536-byte buffer, as the graph's source has).
const unsigned char kSequenceHeader[] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01,
                                         0x20, 0x13, 0x0E, 0xA6, 0x21, 0x00};
// MPEG-1 layer II, 384 kb/s, 48 kHz, stereo: 1152-byte frames.
const unsigned char kAudioHeader[] = {0xFF, 0xFD, 0xE4, 0x04};
// A P-picture's header (temporal_reference 0) in front of each picture, which the library checks.
const unsigned char kPictureHeader[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x10};

int Discard(void* pContext, const void*, size_t cb) {
    static_cast<std::atomic<uint64_t>*>(pContext)->fetch_add(cb, std::memory_order_relaxed);
    return 0;
}

// The graph's payload rate in the filter's timing dwTiming when driven from one thread: the
// median of five runs.
double InProcessBytesPerSecond(DWORD dwTiming) {
    static double rates[2] = {0, 0};
    double& rate = rates[dwTiming == TARN_MPEG1MUX_TIMING_DECODER ? 1 : 0];
    if (rate > 0) return rate;
    bench::CMuxGraph graph;
    if (FAILED(graph.Build(2, dwTiming))) return 0;
    constexpr int kDeliveries = 20000;
    size_t cbRun = 0;
    rate = bench::MedianBytesPerSecond(1, [&] {
        cbRun = 0;
        for (int i = 0; i < kDeliveries; ++i) cbRun += static_cast<size_t>(graph.DeliverNext());
    }) * static_cast<double>(cbRun);
    graph.Finish();
    return rate;
}

struct ApiStream {
    const bench::StreamShape* pShape;
    int id = -1;
    std::vector<unsigned char> frame;
    REFERENCE_TIME rtNext = 0;
    long long nFrames = 0;
};

void BM_LibTarnMuxCallback(benchmark::State& state) {
    setenv("TARN_REGISTRY", "/dev/null/no-registry", 0);
    const double dMemcpy = bench::MemcpyBytesPerSecond(kReferenceVolume);
    // Each timing against the graph in the same timing: block (argument 0) and decoder (1).
    const bool bDecoder = state.range(0) == 1;
    const double dInProcess = InProcessBytesPerSecond(bDecoder ? TARN_MPEG1MUX_TIMING_DECODER
                                                               : TARN_MPEG1MUX_TIMING_BLOCK);
    std::atomic<uint64_t> cbOutput{0};
    tarn_mux* mux = nullptr;
    ApiStream streams[2] = {{&bench::kVideo}, {&bench::kAudio}};
    bool bReady = tarn_mux_open_callback(&Discard, &cbOutput, &mux) == TARN_MUX_OK &&
                  tarn_mux_set_timing(mux, bDecoder ? TARN_MUX_TIMING_DECODER
                                                    : TARN_MUX_TIMING_BLOCK) == TARN_MUX_OK &&
                  tarn_mux_add_video(mux, kSequenceHeader, sizeof(kSequenceHeader),
                                     &streams[0].id) == TARN_MUX_OK &&
                  tarn_mux_add_audio(mux, kAudioHeader, sizeof(kAudioHeader), &streams[1].id) ==
                      TARN_MUX_OK;
    if (!bReady || dInProcess <= 0) {
        state.SkipWithError(tarn_mux_reason());
        tarn_mux_close(mux);
        return;
    }
    for (ApiStream& stream : streams) stream.frame.assign(stream.pShape->cbSample, 0x5A);
    std::copy(std::begin(kPictureHeader), std::end(kPictureHeader), streams[0].frame.begin());
    std::copy(std::begin(kAudioHeader), std::end(kAudioHeader), streams[1].frame.begin());
    // Writes the frame that comes next in time: its size, 0 after a refusal.
    auto writeNext = [&]() -> size_t {
        ApiStream& next = streams[streams[1].rtNext < streams[0].rtNext ? 1 : 0];
        const bool bSync = next.nFrames % next.pShape->nSyncEvery == 0;
        if (tarn_mux_write(mux, next.id, next.frame.data(), next.frame.size(),
                           next.rtNext * kNanosecondsPerUnit, bSync ? TARN_MUX_SYNC : 0) !=
            TARN_MUX_OK) {
            return 0;
        }
        next.rtNext += next.pShape->rtDuration;
        ++next.nFrames;
        return next.frame.size();
    };
    // Both streams under way before the clock starts, so that a run of any length can finish.
    const LONGLONG llBefore = static_cast<LONGLONG>(writeNext() + writeNext());
    LONGLONG llPayload = 0;
    bench::LoopClock clock;
    for (auto _ : state) {
        const size_t cb = writeNext();
        if (cb == 0) {
            state.SkipWithError(tarn_mux_reason());
            break;
        }
        llPayload += static_cast<LONGLONG>(cb);
    }
    bench::ReportBytesAndRatio(state, clock, llPayload, "of_memcpy", dMemcpy);
    state.counters["of_inprocess"] = static_cast<double>(llPayload) / clock.Seconds() / dInProcess;
    state.counters["inprocess_MBps"] = dInProcess / 1e6;
    if (tarn_mux_finish(mux) != TARN_MUX_OK ||
        cbOutput.load() < static_cast<uint64_t>(llBefore + llPayload)) {
        state.SkipWithError(tarn_mux_reason()[0] != 0 ? tarn_mux_reason() : "output short");
    }
    tarn_mux_close(mux);
}
BENCHMARK(BM_LibTarnMuxCallback)->Arg(0)->Arg(1)->ArgName("decoder_timing")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
