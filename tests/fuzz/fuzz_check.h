// What the fuzz targets share: a check that stops the run with the broken rule, and a byte
// source that hands out its bytes in uneven pieces, as a pipe does.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "muxing/parsers/byte_source.h"

// Unlike assert, kept in every build type: a broken rule is the finding.
#define FUZZ_CHECK(condition)                                                                 \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

namespace tarn::fuzz {

// Reads of 1 to 4096 bytes in a sequence drawn from the data itself, so that every boundary a
// parser handles between reads is reached without spending input bytes on it.
class CPieceByteSource final : public tarnmux::IByteSource {
public:
    CPieceByteSource(const BYTE* pData, size_t cb) : m_pData(pData), m_cbData(cb) {}

    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override {
        m_uState = m_uState * 6364136223846793005ULL + 1442695040888963407ULL + m_cbRead;
        const size_t cbPiece = 1 + static_cast<size_t>((m_uState >> 33) % 4096);
        const size_t n = std::min({cb, cbPiece, m_cbData - m_cbRead});
        if (n != 0) {
            std::memcpy(pBuffer, m_pData + m_cbRead, n);
        }
        m_cbRead += n;
        *pcbRead = n;
        return S_OK;
    }

private:
    const BYTE* m_pData;
    size_t m_cbData;
    size_t m_cbRead = 0;
    unsigned long long m_uState = 0x9E3779B97F4A7C15ULL;
};

}  // namespace tarn::fuzz
