/*
 * Follows the structure of a system stream byte by byte, alternating between collecting a head and
 * skipping a known length. Both states live in members, so a piece may end anywhere.
 */
#include "libtarnmux/pack_counter.h"

#include <algorithm>

namespace tarn::libtarnmux {

namespace {

constexpr BYTE kPackStartCode = 0xBA;
constexpr BYTE kEndCode = 0xB9;
// An MPEG-1 pack header: the start code and 8 bytes of SCR and mux rate.
constexpr size_t kPackHeaderTail = 8;

}  // namespace

void CPackCounter::BeginSkip() {
    // The length is big-endian: 07 D0 gives 2000 bytes to skip. Zero goes straight to the next
    // head.
    m_cbSkip = (ULONGLONG{m_rgbHead[4]} << 8) | m_rgbHead[5];
    m_cbHead = 0;
}

void CPackCounter::Feed(const BYTE* pData, size_t cb) {
    while (cb > 0) {
        if (m_cbSkip > 0) {
            const size_t n = static_cast<size_t>(std::min<ULONGLONG>(m_cbSkip, cb));
            m_cbSkip -= n;
            pData += n;
            cb -= n;
            continue;
        }
        m_rgbHead[m_cbHead++] = *pData++;
        --cb;
        if (m_cbHead == 4) {
            if (m_rgbHead[3] == kPackStartCode) {
                ++m_nPacks;
                m_cbSkip = kPackHeaderTail;
                m_cbHead = 0;
            } else if (m_rgbHead[3] == kEndCode) {
                // The end code has no length field.
                m_cbHead = 0;
            }
        } else if (m_cbHead == 6) {
            BeginSkip();
        }
    }
}

}  // namespace tarn::libtarnmux
