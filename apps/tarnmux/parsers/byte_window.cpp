/*
 * Keeps a fixed-size buffer over a byte source, so that unread bytes can be looked at, consumed,
 * and followed by more. Init has to succeed first, since ReadMore reads into the buffer it
 * allocates. Ensure and Skip both refill through ReadMore, and S_OK from either does not promise
 * the full count: the source may have ended first.
 */
#include "apps/tarnmux/parsers/byte_window.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tarn::tarnmux {

HRESULT CByteWindow::Init() {
    if (m_pBuffer) {
        return S_OK;
    }
    if (m_cbCapacity == 0) {
        return E_INVALIDARG;
    }
    m_pBuffer.reset(new (std::nothrow) BYTE[m_cbCapacity]);
    return m_pBuffer ? S_OK : E_OUTOFMEMORY;
}

HRESULT CByteWindow::ReadMore(bool* pbGrew) {
    *pbGrew = false;
    if (m_bEnded) {
        return S_OK;
    }
    // Moves the unread bytes to the front, so pointers taken into the window earlier go stale.
    // With 10 bytes unread at 90 of 100, 90 become free behind them.
    if (m_cbBegin != 0) {
        const size_t cbKept = Available();
        if (cbKept != 0) {
            std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_cbBegin, cbKept);
        }
        m_cbBegin = 0;
        m_cbEnd = cbKept;
    }
    // Full of unread bytes: a read of no bytes here would be taken for the end.
    if (m_cbEnd == m_cbCapacity) {
        return S_OK;
    }
    size_t cbRead = 0;
    const HRESULT hr = m_pSource->Read(m_pBuffer.get() + m_cbEnd, m_cbCapacity - m_cbEnd, &cbRead);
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
