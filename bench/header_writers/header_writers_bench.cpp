// The MPEG-1 header writers into a sink that only counts: the cost of framing one block, apart
// from the payload copy that follows it.
#include <benchmark/benchmark.h>

#include <vector>

#include "MPEGMux/mpeg1/byte_sink.h"
#include "MPEGMux/mpeg1/mpeg1_header_writer.h"
#include "MPEGMux/mpeg1/mpeg1_stream_list.h"

namespace {

class CCountingSink final : public IByteSink {
public:
    HRESULT AppendBytes(const BYTE* pbData, LONG cbData) override {
        benchmark::DoNotOptimize(pbData);
        m_llBytes += cbData;
        return S_OK;
    }
    LONGLONG Bytes() const { return m_llBytes; }

private:
    LONGLONG m_llBytes = 0;
};

// Half audio, half video, numbered the way the multiplexer numbers them.
class CStreamTable final : public IMpeg1StreamList {
public:
    explicit CStreamTable(int nStreams) {
        for (int i = 0; i < nStreams; ++i) {
            const bool bAudio = i % 2 == 1;
            const int nOfKind = i / 2;
            m_Entries.push_back({bAudio ? 0xC0 + nOfKind : 0xE0 + nOfKind,
                                 bAudio ? Mpeg1StreamKind::Audio : Mpeg1StreamKind::Video,
                                 bAudio ? 4096u : 229376u});
        }
    }
    int GetAudioStreamCount() const override { return Count(Mpeg1StreamKind::Audio); }
    int GetVideoStreamCount() const override { return Count(Mpeg1StreamKind::Video); }
    bool GetStream(int nIndex, MPEG1_STREAM_ENTRY* pEntry) const override {
        if (nIndex < 0 || nIndex >= static_cast<int>(m_Entries.size())) return false;
        *pEntry = m_Entries[static_cast<size_t>(nIndex)];
        return true;
    }
    const MPEG1_STREAM_ENTRY& Entry(int nIndex) const {
        return m_Entries[static_cast<size_t>(nIndex)];
    }

private:
    int Count(Mpeg1StreamKind kind) const {
        int n = 0;
        for (const auto& entry : m_Entries) n += entry.kind == kind ? 1 : 0;
        return n;
    }
    std::vector<MPEG1_STREAM_ENTRY> m_Entries;
};

void Finish(benchmark::State& state, LONGLONG llBytes) {
    state.SetBytesProcessed(llBytes);
    state.counters["bytes_per_call"] =
        benchmark::Counter(static_cast<double>(llBytes), benchmark::Counter::kAvgIterations);
}

// The pack header of every packet after the first (the system header is already written).
void BM_PackHeader(benchmark::State& state) {
    CCountingSink sink;
    CStreamTable streams(2);
    CMpeg1HeaderWriter writer(&sink, &streams);
    if (FAILED(writer.WritePackHeader(0))) state.SkipWithError("first pack header failed");
    const LONGLONG llFirst = sink.Bytes();
    REFERENCE_TIME rt = 0;
    for (auto _ : state) {
        rt += 400000;
        if (FAILED(writer.WritePackHeader(rt))) state.SkipWithError("pack header failed");
    }
    Finish(state, sink.Bytes() - llFirst);
}
BENCHMARK(BM_PackHeader);

// The first pack of a run: pack header and system header, for 2 and 16 streams.
void BM_PackAndSystemHeader(benchmark::State& state) {
    CCountingSink sink;
    CStreamTable streams(static_cast<int>(state.range(0)));
    CMpeg1HeaderWriter writer(&sink, &streams);
    for (auto _ : state) {
        writer.OnStartStreaming();
        if (FAILED(writer.WritePackHeader(0))) state.SkipWithError("system header failed");
    }
    Finish(state, sink.Bytes());
}
BENCHMARK(BM_PackAndSystemHeader)->Arg(2)->Arg(16);

// The packet header with PTS and DTS (a block that begins a sync point) and without.
void BM_PacketHeader(benchmark::State& state) {
    CCountingSink sink;
    CStreamTable streams(2);
    CMpeg1HeaderWriter writer(&sink, &streams);
    const bool bTimed = state.range(0) != 0;
    REFERENCE_TIME rt = 0;
    for (auto _ : state) {
        rt += 400000;
        if (FAILED(writer.WritePacketHeader(streams.Entry(0), 30000, bTimed ? &rt : nullptr))) {
            state.SkipWithError("packet header failed");
        }
    }
    Finish(state, sink.Bytes());
}
BENCHMARK(BM_PacketHeader)->ArgName("timed")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
