// Reference rates that the benchmarks divide their own figures by: the machine's memcpy
// bandwidth and a plain sequential write and read of a temporary file. Each is measured once per
// program and volume, so every ratio in one report comes from the same run on the same machine.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Median of five timed runs: one slow run on a shared machine does not move the reference.
template <class Run>
double MedianBytesPerSecond(size_t cbVolume, Run run) {
    std::vector<double> rates;
    run();  // warms pages, caches and the file
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(cbVolume) / seconds.count());
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// memcpy of cbVolume bytes from one buffer to another, both larger than the caches hold when
// the volume is.
inline double MemcpyBytesPerSecond(size_t cbVolume) {
    static std::map<size_t, double> cache;
    auto it = cache.find(cbVolume);
    if (it != cache.end()) return it->second;
    std::vector<unsigned char> source(cbVolume, 0x5A);
    std::vector<unsigned char> destination(cbVolume, 0);
    const double rate = MedianBytesPerSecond(cbVolume, [&] {
        std::memcpy(destination.data(), source.data(), cbVolume);
        benchmark::ClobberMemory();
    });
    cache.emplace(cbVolume, rate);
    return rate;
}

// memcpy of 61440-byte blocks between two buffers that stay in the cache, half a page apart:
// the conditions of the multiplexer's own copies, whose sources and destinations are reused.
inline double MemcpyHotBlocksBytesPerSecond() {
    static double rate = 0;
    if (rate > 0) return rate;
    constexpr size_t kBlock = 61440;
    constexpr size_t kCopies = 1024;
    std::vector<unsigned char> source(kBlock + 8192, 0x5A);
    std::vector<unsigned char> destination(kBlock + 8192, 0);
    auto align = [](unsigned char* p) {
        return p + (4096 - reinterpret_cast<uintptr_t>(p) % 4096) % 4096;
    };
    unsigned char* pSource = align(source.data());
    unsigned char* pDestination = align(destination.data()) + 2048;
    rate = MedianBytesPerSecond(kBlock * kCopies, [&] {
        for (size_t i = 0; i < kCopies; ++i) {
            std::memcpy(pDestination, pSource, kBlock);
            benchmark::ClobberMemory();
        }
    });
    return rate;
}

// An unnamed file in $TMPDIR (else /tmp), removed when closed; -1 on failure.
inline int OpenUnnamedTempFile() {
    const char* pszDir = std::getenv("TMPDIR");
    std::string path = (pszDir != nullptr && *pszDir != '\0') ? pszDir : "/tmp";
    path += "/tarnbenchXXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.data());
    return fd;
}

// Writes cbVolume bytes in chunks of cbChunk at increasing offsets, then reads them back the
// same way: what the storage's disk mode does, without its bookkeeping.
inline bool PlainWriteAndRead(int fd, const unsigned char* pSource, unsigned char* pBuffer,
                              size_t cbVolume, size_t cbChunk) {
    for (size_t offset = 0; offset < cbVolume; offset += cbChunk) {
        const size_t cb = std::min(cbChunk, cbVolume - offset);
        if (pwrite(fd, pSource, cb, static_cast<off_t>(offset)) != static_cast<ssize_t>(cb)) {
            return false;
        }
    }
    for (size_t offset = 0; offset < cbVolume; offset += cbChunk) {
        const size_t cb = std::min(cbChunk, cbVolume - offset);
        if (pread(fd, pBuffer, cb, static_cast<off_t>(offset)) != static_cast<ssize_t>(cb)) {
            return false;
        }
    }
    return true;
}

// Bytes per second of PlainWriteAndRead, counting each byte once (written and read back);
// 0 when the temporary file cannot be made or written.
inline double PlainFileBytesPerSecond(size_t cbVolume, size_t cbChunk) {
    static std::map<std::pair<size_t, size_t>, double> cache;
    auto it = cache.find({cbVolume, cbChunk});
    if (it != cache.end()) return it->second;
    const int fd = OpenUnnamedTempFile();
    if (fd < 0) return 0;
    std::vector<unsigned char> source(cbChunk, 0x5A);
    std::vector<unsigned char> buffer(cbChunk, 0);
    bool bOk = true;
    const double rate = MedianBytesPerSecond(cbVolume, [&] {
        bOk = PlainWriteAndRead(fd, source.data(), buffer.data(), cbVolume, cbChunk) && bOk;
    });
    close(fd);
    const double result = bOk ? rate : 0;
    cache.emplace(std::make_pair(cbVolume, cbChunk), result);
    return result;
}

// Wall time of a benchmark's timing loop, started before the loop and read after it, so that a
// ratio divides by the same seconds as bytes_per_second does under UseRealTime.
class LoopClock {
public:
    LoopClock() : m_Start(std::chrono::steady_clock::now()) {}
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    }

private:
    std::chrono::steady_clock::time_point m_Start;
};

// Sets bytes per second and adds the counter `pszName`: this benchmark's bytes per second over
// dReferenceRate (nothing when the reference could not be measured).
inline void ReportBytesAndRatio(benchmark::State& state, const LoopClock& clock,
                                int64_t cbProcessed, const char* pszName, double dReferenceRate) {
    const double dSeconds = clock.Seconds();
    state.SetBytesProcessed(cbProcessed);
    if (dReferenceRate > 0 && dSeconds > 0) {
        state.counters[pszName] = static_cast<double>(cbProcessed) / dSeconds / dReferenceRate;
    }
}

}  // namespace bench
