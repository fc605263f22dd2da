/*
 * Finds start code prefixes and unpacks the fields behind the sequence and picture header codes.
 * The search passes one position through up to three loops, in steps of 32, 16 and 1, each taking
 * up where the one before it stopped; without SSE2 the byte loop does all the work. The parsing
 * functions keep no state and count from the first byte of the start code, so the fields begin at
 * p[4].
 */
#include "muxing/parsers/mpeg1_video_header.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace tarn::tarnmux {

namespace {

#ifdef __SSE2__
// Thirty-two candidate positions per step where the processor has AVX2; k is moved past the
// positions examined.
__attribute__((target("avx2"))) size_t FindStartCodeWide(const BYTE* p, size_t kLast, size_t* pk) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    size_t k = *pk;
    size_t found = SIZE_MAX;
    // The third load ends at p[k + 33], which this bound keeps inside the range: with cb = 35,
    // kLast is 31 and the step at k = 0 reads bytes 0 to 33. Testing k <= kLast first keeps the
    // unsigned difference from wrapping.
    while (k <= kLast && kLast - k >= 31) {
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 1));
        const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 2));
        const __m256i hit = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(b0, zero), _mm256_cmpeq_epi8(b1, zero)),
            _mm256_cmpeq_epi8(b2, one));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
        if (mask != 0) {
            // Bit n of the mask stands for position k + n, so the lowest set bit is the earliest
            // prefix.
            found = k + static_cast<size_t>(__builtin_ctz(mask));
            break;
        }
        k += 32;
    }
    // Clears the upper register halves, so that the SSE code run afterwards pays no penalty for
    // mixing the two.
    _mm256_zeroupper();
    *pk = k;
    return found;
}
#endif

}  // namespace

size_t FindStartCode(const BYTE* p, size_t cb, size_t iFrom) {
    // A prefix at k is usable once its code byte p[k + 3] is inside the range.
    if (cb < 4) return cb;
    // Cannot wrap after the check above. An iFrom beyond kLast is allowed: no loop runs and cb
    // comes back.
    const size_t kLast = cb - 4;
    size_t k = iFrom;
#ifdef __SSE2__
    static const bool bWide = __builtin_cpu_supports("avx2");
    if (bWide) {
        const size_t found = FindStartCodeWide(p, kLast, &k);
        if (found != SIZE_MAX) return found;
    }
    // Sixteen candidate positions per step: the 01 bytes of coded data are too common (one in
    // about fifty bytes) for a byte search to skip far between them.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    while (k <= kLast && kLast - k >= 15) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 2));
        const __m128i hit =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, zero), _mm_cmpeq_epi8(b1, zero)),
                          _mm_cmpeq_epi8(b2, one));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        k += 16;
    }
#endif
    // Takes the positions too few for a full step, at most 15 after the SSE2 loop.
    for (; k <= kLast; ++k) {
        if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1) return k;
    }
    return cb;
}

bool FrameRateFromCode(unsigned code, ULONG* pNum, ULONG* pDen) {
    static constexpr ULONG kRates[9][2] = {{0, 0},  {24000, 1001}, {24, 1},
                                           {25, 1}, {30000, 1001}, {30, 1},
                                           {50, 1}, {60000, 1001}, {60, 1}};
    if (code == 0 || code > 8) {
        return false;
    }
    *pNum = kRates[code][0];
    *pDen = kRates[code][1];
    return true;
}

bool ParseSequenceHeader(const BYTE* p, size_t cb, Mpeg1SequenceHeader* pHeader,
                         size_t* pcbNeeded) {
    *pcbNeeded = kSequenceHeaderMinBytes;
    if (cb < kSequenceHeaderMinBytes) {
        return false;
    }
    Mpeg1SequenceHeader h;
    // Width and height are 12 bits each and share p[5]: the bytes 16 01 20 give 0x160 = 352 and
    // 0x120 = 288.
    h.uWidth = (unsigned{p[4]} << 4) | (p[5] >> 4);
    h.uHeight = ((unsigned{p[5]} & 0x0F) << 8) | p[6];
    h.uAspectRatioCode = p[7] >> 4;
    h.uFrameRateCode = p[7] & 0x0F;
    const ULONG bits = (ULONG{p[8]} << 24) | (ULONG{p[9]} << 16) | (ULONG{p[10]} << 8) | p[11];
    h.uBitRateField = bits >> 14;
    const bool bMarker = (bits >> 13) & 1;
    h.uVbvBufferSize = (bits >> 3) & 0x3FF;
    h.bConstrained = (bits >> 2) & 1;
    const bool bLoadIntra = (bits >> 1) & 1;
    size_t cbHeader = kSequenceHeaderMinBytes;
    // Bit 0 is this flag only when no intra matrix is loaded; otherwise it is already the matrix's
    // first bit and is replaced below.
    bool bLoadNonIntra = bits & 1;
    if (bLoadIntra) {
        // The intra matrix shifts the non-intra flag to the last bit of its 64 bytes.
        cbHeader += 64;
        *pcbNeeded = cbHeader;
        // The length becomes known in steps: a caller told 76 bytes here may be told 140 once it
        // brings them.
        if (cb < cbHeader) {
            return false;
        }
        bLoadNonIntra = p[cbHeader - 1] & 1;
    }
    if (bLoadNonIntra) {
        cbHeader += 64;
    }
    *pcbNeeded = cbHeader;
    // A missing marker leaves *pcbNeeded no greater than cb, which is how Open tells damage from a
    // short header.
    if (cb < cbHeader || !bMarker) {
        return false;
    }
    h.cbHeader = cbHeader;
    *pHeader = h;
    return true;
}

Mpeg1PictureHeader ParsePictureHeader(const BYTE* p) {
    Mpeg1PictureHeader h;
    // Ten bits of reference, then three of type: the bytes 00 88 give reference 2 and type 1.
    h.uTemporalReference = (unsigned{p[4]} << 2) | (p[5] >> 6);
    h.uCodingType = (p[5] >> 3) & 0x07;
    return h;
}

}  // namespace tarn::tarnmux
