// The storage's disk path: CDiskOrMemoryAllocator held in low-memory mode by a memory limit of
// one byte, every block an extent of the temporary file, written and read back in 61440-byte
// blocks. Beside it the same bytes written and read with plain pwrite/pread on a temporary
// file, and memcpy of the same volume; every figure carries its ratio to both.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/reference_rates.h"
#include "storage/disk_allocator.h"
#include "storage/disk_or_memory_allocator.h"

namespace {

constexpr DWORD kBlockBytes = 61440;
constexpr size_t kBlocks = 1024;  // 60 MiB per round
constexpr size_t kVolume = kBlocks * kBlockBytes;

struct References {
    double dPlainFile = bench::PlainFileBytesPerSecond(kVolume, kBlockBytes);
    double dMemcpy = bench::MemcpyBytesPerSecond(kVolume);
};

void Report(benchmark::State& state, const bench::LoopClock& clock, const References& refs) {
    const int64_t cbProcessed = static_cast<int64_t>(state.iterations()) * kVolume;
    bench::ReportBytesAndRatio(state, clock, cbProcessed, "of_plain_file", refs.dPlainFile);
    state.counters["of_memcpy"] = static_cast<double>(cbProcessed) / clock.Seconds() / refs.dMemcpy;
}

// One round: every block reserved and written, then every block read back and freed, as the
// queues fill while the writer waits and drain when it catches up.
bool WriteAndReadBlocks(CDiskOrMemoryAllocator* pStorage, std::vector<STORAGEITEM>* pItems,
                        const BYTE* pSource, BYTE* pBuffer) {
    for (STORAGEITEM& item : *pItems) {
        if (FAILED(pStorage->AllocBuffer(&item, kBlockBytes)) || item.pDisk == nullptr)
            return false;
        if (FAILED(item.pDisk->WriteAt(item.llOffset, pSource, kBlockBytes))) return false;
    }
    for (STORAGEITEM& item : *pItems) {
        if (FAILED(item.pDisk->ReadAt(item.llOffset, pBuffer, kBlockBytes))) return false;
        FreeStorage(&item);
    }
    return true;
}

// fresh:0: one storage for the whole run, so extents come back from the free list (the steady
// state of a long run). fresh:1: a new storage every round, timed with it, so the file is made,
// grown block by block and deleted again.
void BM_StorageDiskMode(benchmark::State& state) {
    const bool bFreshStorage = state.range(0) != 0;
    const References refs;
    std::vector<BYTE> source(kBlockBytes, 0x47);
    std::vector<BYTE> buffer(kBlockBytes, 0);
    std::vector<STORAGEITEM> items(kBlocks);
    HRESULT hr = S_OK;
    auto pStorage = std::make_unique<CDiskOrMemoryAllocator>(&hr, 1);
    bool bLowMemoryMode = true;
    bench::LoopClock clock;
    for (auto _ : state) {
        if (bFreshStorage) pStorage = std::make_unique<CDiskOrMemoryAllocator>(&hr, 1);
        if (!WriteAndReadBlocks(pStorage.get(), &items, source.data(), buffer.data())) {
            state.SkipWithError("disk block failed");
            break;
        }
        bLowMemoryMode = bLowMemoryMode && pStorage->IsLowMemoryMode();
    }
    Report(state, clock, refs);
    if (!bLowMemoryMode) state.SkipWithError("storage left low-memory mode");
}
BENCHMARK(BM_StorageDiskMode)
    ->ArgName("fresh")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// fresh:0 writes over the same file every round; fresh:1 makes a new file every round, the
// counterpart of BM_StorageDiskMode/fresh:1.
void BM_PlainFile(benchmark::State& state) {
    const bool bFreshFile = state.range(0) != 0;
    const References refs;
    int fd = bench::OpenUnnamedTempFile();
    std::vector<BYTE> source(kBlockBytes, 0x47);
    std::vector<BYTE> buffer(kBlockBytes, 0);
    bench::LoopClock clock;
    for (auto _ : state) {
        if (bFreshFile) {
            if (fd >= 0) close(fd);
            fd = bench::OpenUnnamedTempFile();
        }
        if (fd < 0 ||
            !bench::PlainWriteAndRead(fd, source.data(), buffer.data(), kVolume, kBlockBytes)) {
            state.SkipWithError("temporary file failed");
            break;
        }
    }
    if (fd >= 0) close(fd);
    Report(state, clock, refs);
}
BENCHMARK(BM_PlainFile)
    ->ArgName("fresh")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const References refs;
    std::vector<BYTE> source(kVolume, 0x47);
    std::vector<BYTE> destination(kVolume, 0);
    bench::LoopClock clock;
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kVolume);
        benchmark::ClobberMemory();
    }
    Report(state, clock, refs);
}
BENCHMARK(BM_Memcpy)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
