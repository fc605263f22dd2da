// A sample's road through storage: a block reserved from CDiskOrMemoryAllocator, the sample
// copied into it, the block freed; then the same through CSampleQueue::QueueSample and the
// destruction of the queued block. Beside each figure, its share of memcpy's bandwidth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "MPEGMux/common/sample_queue.h"
#include "MPEGMux/common/sample_queue_node.h"
#include "bench/support/reference_rates.h"
#include "storage/disk_or_memory_allocator.h"

namespace {

constexpr DWORD kBlockBytes = 61440;
// Volume of the memcpy reference: well past the caches, as a stream's data is.
constexpr size_t kReferenceVolume = 64u << 20;
constexpr uintptr_t kPage = 4096;

// On some CPUs (AMD Zen 3 here) glibc's memcpy runs many times slower when the destination lies
// 1 to 31 bytes past the source modulo 4096. The sample is placed half a page from where the
// storage will put the block, so the figures below do not depend on that accident; the
// BM_MemcpyPageDistance figures show it on its own.
class CPlacedSample {
public:
    CPlacedSample(DWORD cb, const BYTE* pDestination) : m_Bytes(cb + 2 * kPage, 0x47) {
        const auto base = reinterpret_cast<uintptr_t>(m_Bytes.data());
        const uintptr_t wanted = (reinterpret_cast<uintptr_t>(pDestination) + kPage / 2) % kPage;
        m_pData = m_Bytes.data() + ((wanted - base % kPage + kPage) % kPage);
    }
    const BYTE* Data() const { return m_pData; }

private:
    std::vector<BYTE> m_Bytes;
    const BYTE* m_pData;
};

// Where the storage puts a block of cb bytes; the heap gives the same place again after a free.
const BYTE* ProbeBlockAddress(CDiskOrMemoryAllocator* pStorage, DWORD cb) {
    STORAGEITEM item;
    pStorage->AllocBuffer(&item, cb);
    const BYTE* p = item.pMemory;
    FreeStorage(&item);
    return p;
}

// The storage calls alone: AllocBuffer, one copy of the sample, FreeStorage.
void BM_StorageBlock(benchmark::State& state) {
    const DWORD cbSample = static_cast<DWORD>(state.range(0));
    const double dMemcpy = bench::MemcpyBytesPerSecond(kReferenceVolume);
    HRESULT hr = S_OK;
    CDiskOrMemoryAllocator storage(&hr);
    const CPlacedSample sample(cbSample, ProbeBlockAddress(&storage, cbSample));
    bench::LoopClock clock;
    for (auto _ : state) {
        STORAGEITEM item;
        if (storage.AllocBuffer(&item, cbSample) != S_OK || item.pMemory == nullptr) {
            state.SkipWithError("memory block refused");
            break;
        }
        std::memcpy(item.pMemory, sample.Data(), cbSample);
        benchmark::ClobberMemory();
        FreeStorage(&item);
    }
    bench::ReportBytesAndRatio(state, clock, static_cast<int64_t>(state.iterations()) * cbSample,
                               "of_memcpy", dMemcpy);
}
BENCHMARK(BM_StorageBlock)->Arg(kBlockBytes)->Arg(1152)->UseRealTime();

// QueueSample cuts the sample into one block (block size = sample size, as CMpeg1Mux asks for
// samples up to the packet limit); the block is then taken out and destroyed, as the container
// does once it is written.
void BM_QueueSampleRoad(benchmark::State& state) {
    const DWORD cbSample = static_cast<DWORD>(state.range(0));
    const double dMemcpy = bench::MemcpyBytesPerSecond(kReferenceVolume);
    HRESULT hr = S_OK;
    CDiskOrMemoryAllocator storage(&hr);
    CSampleQueue queue(&storage, 0);
    const CPlacedSample sample(cbSample, ProbeBlockAddress(&storage, cbSample));
    REFERENCE_TIME rt = 0;
    bench::LoopClock clock;
    for (auto _ : state) {
        hr = queue.QueueSample(sample.Data(), static_cast<LONG>(cbSample), rt, rt + 400000,
                               SAMPLE_QUEUE_TIME_VALID | SAMPLE_QUEUE_SYNC_POINT, cbSample,
                               cbSample);
        if (hr != S_OK) {
            state.SkipWithError("QueueSample failed");
            break;
        }
        rt += 400000;
        std::unique_ptr<CSampleQueueNode> pNode(queue.PopOldest());
        if (!pNode || pNode->m_cbFilled != cbSample) {
            state.SkipWithError("queued block missing or short");
            break;
        }
    }
    bench::ReportBytesAndRatio(state, clock, static_cast<int64_t>(state.iterations()) * cbSample,
                               "of_memcpy", dMemcpy);
}
BENCHMARK(BM_QueueSampleRoad)->Arg(kBlockBytes)->Arg(1152)->UseRealTime();

// The copy alone, 61440 bytes from a page-aligned source to a destination the argument's
// number of bytes further on (modulo the page): 2048 is the usual case, 16 the slow window.
void BM_MemcpyPageDistance(benchmark::State& state) {
    const double dMemcpy = bench::MemcpyBytesPerSecond(kReferenceVolume);
    const auto cbDistance = static_cast<size_t>(state.range(0));
    std::vector<BYTE> source(kBlockBytes + 2 * kPage, 0x47);
    std::vector<BYTE> destination(kBlockBytes + 2 * kPage, 0);
    auto align = [](BYTE* p) {
        return p + (kPage - reinterpret_cast<uintptr_t>(p) % kPage) % kPage;
    };
    const BYTE* pSource = align(source.data());
    BYTE* pDestination = align(destination.data()) + cbDistance;
    bench::LoopClock clock;
    for (auto _ : state) {
        std::memcpy(pDestination, pSource, kBlockBytes);
        benchmark::ClobberMemory();
    }
    bench::ReportBytesAndRatio(state, clock, static_cast<int64_t>(state.iterations()) * kBlockBytes,
                               "of_memcpy", dMemcpy);
}
BENCHMARK(BM_MemcpyPageDistance)->ArgName("distance")->Arg(2048)->Arg(16)->UseRealTime();

// The reference itself, in 61440-byte steps through buffers past the caches.
void BM_MemcpyBlocks(benchmark::State& state) {
    const double dMemcpy = bench::MemcpyBytesPerSecond(kReferenceVolume);
    std::vector<BYTE> source(kReferenceVolume, 0x47);
    std::vector<BYTE> destination(kReferenceVolume, 0);
    size_t offset = 0;
    bench::LoopClock clock;
    for (auto _ : state) {
        std::memcpy(destination.data() + offset, source.data() + offset, kBlockBytes);
        benchmark::ClobberMemory();
        offset += kBlockBytes;
        if (offset + kBlockBytes > kReferenceVolume) offset = 0;
    }
    bench::ReportBytesAndRatio(state, clock, static_cast<int64_t>(state.iterations()) * kBlockBytes,
                               "of_memcpy", dMemcpy);
}
BENCHMARK(BM_MemcpyBlocks)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
