/*
 * Keeps a sliding range of a source's bytes in one page-aligned block. Init must succeed before
 * any read; Ensure and Skip then both fill the block through ReadMore, which alone calls the
 * source. The start index and the stream offset always agree modulo the page size, because both
 * begin so and Consume advances them together.
 */
#include "muxing/parsers/byte_window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarn::tarnmux {

HRESULT CByteWindow::Init() {
    if (m_pBuffer) {
        return S_OK;
    }
    if (m_cbCapacity == 0) {
        return E_INVALIDARG;
    }
    if (m_cbCapacity > SIZE_MAX - kPageBytes) {
        return E_OUTOFMEMORY;
    }
    m_pBuffer = AllocatePageAligned(m_cbCapacity + kPageBytes);
    return m_pBuffer ? S_OK : E_OUTOFMEMORY;
}

HRESULT CByteWindow::ReadMore(bool* pbGrew) {
    *pbGrew = false;
    if (m_bEnded) {
        return S_OK;
    }
    const size_t cbMissing = m_cbCapacity - Available();
    if (cbMissing == 0) {
        return S_OK;
    }
    // Each byte sits at its stream offset's place in a page, so that reads copy page-aligned
    // blocks to page-aligned places; the bytes kept move to the front only when the room
    // behind them runs short.
    const size_t cbPhase = static_cast<size_t>(m_llOffset) % kPageBytes;
    const size_t cbRoom = m_cbCapacity + kPageBytes - m_cbEnd;
    // The start index can only lie whole pages behind cbPhase here, so the move goes to the front.
    // With pages of 4096 bytes, offset 10000 belongs at index 1808.
    if (m_cbBegin != cbPhase && cbRoom < std::min(kMinReadBytes, cbMissing)) {
        const size_t cbKept = Available();
        if (cbKept != 0) {
            std::memmove(m_pBuffer.get() + cbPhase, m_pBuffer.get() + m_cbBegin, cbKept);
        }
        m_cbBegin = cbPhase;
        m_cbEnd = cbPhase + cbKept;
    }
    // This is never 0: either enough room was left, or the bytes now start within the first page
    // and the spare page leaves room for all of cbMissing. A request for 0 bytes would be mistaken
    // for the end below.
    const size_t cbWanted = std::min(cbMissing, m_cbCapacity + kPageBytes - m_cbEnd);
    size_t cbRead = 0;
    const HRESULT hr = m_pSource->Read(m_pBuffer.get() + m_cbEnd, cbWanted, &cbRead);
    if (FAILED(hr)) {
        return hr;
    }
    if (cbRead == 0) {
        m_bEnded = true;
        return S_OK;
    }
    m_cbEnd += cbRead;
    *pbGrew = true;
    return S_OK;
}

HRESULT CByteWindow::Ensure(size_t cb) {
    cb = std::min(cb, m_cbCapacity);
    while (Available() < cb) {
        bool bGrew = false;
        const HRESULT hr = ReadMore(&bGrew);
        // At the end of the source this is S_OK with fewer than cb bytes, so callers have to check
        // Available() themselves.
        if (FAILED(hr) || !bGrew) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CByteWindow::Skip(LONGLONG cb) {
    while (cb > 0) {
        if (Available() == 0) {
            bool bGrew = false;
            const HRESULT hr = ReadMore(&bGrew);
            if (FAILED(hr)) {
                return hr;
            }
            // Skipping past the end succeeds too: with 300 bytes left, Skip(500) consumes 300 and
            // returns S_OK.
            if (!bGrew) {
                return S_OK;
            }
        }
        const size_t n = static_cast<size_t>(std::min<LONGLONG>(cb, Available()));
        Consume(n);
        cb -= static_cast<LONGLONG>(n);
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
