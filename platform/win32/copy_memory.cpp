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
    for (; cb - i >= 64; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pFrom + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pFrom + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + i + 32), b);
    }
    _mm256_zeroupper();
    std::memcpy(pTo + i, pFrom + i, cb - i);
}

void CopyByVectors(BYTE* pTo, const BYTE* pFrom, SIZE_T cb) {
    SIZE_T i = 0;
    for (; cb - i >= 64; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTo + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTo + i + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTo + i + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTo + i + 48), d);
    }
    // Fewer than 64 bytes: glibc moves them with vectors.
    std::memcpy(pTo + i, pFrom + i, cb - i);
}
#endif

}  // namespace

void CopyMemory(void* pDestination, const void* pSource, SIZE_T cb) {
#ifdef __SSE2__
    const std::uintptr_t distance =
        (reinterpret_cast<std::uintptr_t>(pDestination) - reinterpret_cast<std::uintptr_t>(pSource)) %
        kPageBytes;
    if (cb >= kStringCopyMin && distance - 1 < kSlowDistanceMax) {
        static const bool bWide = __builtin_cpu_supports("avx");
        auto* pTo = static_cast<BYTE*>(pDestination);
        const auto* pFrom = static_cast<const BYTE*>(pSource);
        if (bWide) {
            CopyByWideVectors(pTo, pFrom, cb);
        } else {
            CopyByVectors(pTo, pFrom, cb);
        }
        return;
    }
#endif
    std::memcpy(pDestination, pSource, cb);
}
