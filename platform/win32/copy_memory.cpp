/*
 * Sends each copy either to memcpy or to an AVX loop, judged by its size and by how far the
 * destination lies past the source within a page.
 */
#include "platform/win32/copy_memory.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace {

constexpr std::uintptr_t kPageBytes = 4096;
constexpr std::uintptr_t kSlowDistanceMax = 63;
// Below this glibc copies with vector moves itself.
constexpr SIZE_T kStringCopyMin = 1024;

#ifdef __SSE2__
__attribute__((target("avx"))) void CopyByWideVectors(BYTE* pTo, const BYTE* pFrom, SIZE_T cb) {
    SIZE_T i = 0;
    // Only whole blocks of 64 bytes go through the loop: 1100 bytes take 17 rounds, and memcpy
    // moves the last 12.
    for (; cb - i >= 64; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pFrom + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pFrom + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + i + 32), b);
    }
    _mm256_zeroupper();
    std::memcpy(pTo + i, pFrom + i, cb - i);
}
#endif

}  // namespace

void CopyMemory(void* pDestination, const void* pSource, SIZE_T cb) {
#ifdef __SSE2__
    // Unsigned wrap-around keeps the remainder right for a destination below the source: 4064
    // bytes below gives 32.
    const std::uintptr_t distance =
        (reinterpret_cast<std::uintptr_t>(pDestination) - reinterpret_cast<std::uintptr_t>(pSource)) %
        kPageBytes;
    // The cores with the slow window all have AVX; elsewhere memcpy is left to choose.
    static const bool bWide = __builtin_cpu_supports("avx");
    // A distance of 0 wraps to the largest value and so fails the test; 1 to 63 pass.
    if (bWide && cb >= kStringCopyMin && distance - 1 < kSlowDistanceMax) {
        CopyByWideVectors(static_cast<BYTE*>(pDestination), static_cast<const BYTE*>(pSource), cb);
        return;
    }
#endif
    std::memcpy(pDestination, pSource, cb);
}
