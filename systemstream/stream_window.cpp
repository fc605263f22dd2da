/*
 * Keeps a sliding piece of a stream in one buffer, with m_llBase and m_llEnd as the stream
 * positions of its two ends. Ensure calls Fill when bytes are not there yet; Fill lets Compact
 * drop what lies behind the position and ReadMore add at the end. The end of the stream or a
 * failure sets m_bEnded, after which Ensure reads no more and returns m_hrRead.
 */
#include "systemstream/stream_window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/win32/last_error.h"

// Ended from the start, so that Ensure never calls Fill and the caller's bytes are used in place.
CStreamWindow::CStreamWindow(std::span<const BYTE> data)
    : m_pData(data.data()), m_llEnd(data.size()), m_bEnded(true) {}

CStreamWindow::CStreamWindow(int fd, size_t cbCapacity) : m_Fd(fd), m_cbCapacity(cbCapacity) {}

CStreamWindow::CStreamWindow(int fd, IStreamGrowth* pGrowth, size_t cbCapacity)
    : m_Fd(fd), m_cbCapacity(cbCapacity), m_pGrowth(pGrowth) {}

ssize_t CStreamWindow::ReadMore(BYTE* pTo, size_t cbRoom) {
    if (m_pGrowth == nullptr) return read(m_Fd, pTo, cbRoom);
    // Asks the writer only once all it released has been read; no growth beyond m_llEnd means the
    // end.
    if (m_llEnd >= m_llReadable) m_llReadable = m_pGrowth->WaitBeyond(m_llEnd);
    if (m_llEnd >= m_llReadable) return 0;
    const size_t cb = static_cast<size_t>(std::min<ULONGLONG>(cbRoom, m_llReadable - m_llEnd));
    return pread(m_Fd, pTo, cb, static_cast<off_t>(m_llEnd));
}

HRESULT CStreamWindow::Fill(ULONGLONG llPos, size_t cb) {
    if (cb > m_cbCapacity) return E_INVALIDARG;
    if (!m_pOwned) {
        m_pOwned.reset(new (std::nothrow) BYTE[m_cbCapacity]);
        if (!m_pOwned) {
            m_hrRead = E_OUTOFMEMORY;
            m_bEnded = true;
            return m_hrRead;
        }
        m_pData = m_pOwned.get();
    }
    while (m_llEnd < llPos + cb) {
        // Makes room before each read. With bytes 0 to 100 held and llPos 60, 40 bytes move to the
        // front and m_llBase becomes 60.
        Compact(llPos);
        const size_t cbHeld = static_cast<size_t>(m_llEnd - m_llBase);
        const ssize_t cbRead = ReadMore(m_pOwned.get() + cbHeld, m_cbCapacity - cbHeld);
        if (cbRead < 0 && errno == EINTR) continue;
        if (cbRead <= 0) {
            if (cbRead < 0) {
                m_nReadErrno = errno;
                m_hrRead = HRESULT_FROM_WIN32(tarn::win32::Win32ErrorFromErrno(
                    m_nReadErrno, tarn::win32::IoDirection::Read));
            }
            m_bEnded = true;
            break;
        }
        m_llEnd += static_cast<ULONGLONG>(cbRead);
    }
    return m_hrRead;
}

void CStreamWindow::Compact(ULONGLONG llPos) {
    // A position past the end keeps nothing, one before the base keeps all.
    const ULONGLONG llKeep = std::clamp(llPos, m_llBase, m_llEnd);
    const size_t cbKept = static_cast<size_t>(m_llEnd - llKeep);
    if (llKeep != m_llBase) std::memmove(m_pOwned.get(), m_pOwned.get() + (llKeep - m_llBase), cbKept);
    m_llBase = llKeep;
}

HRESULT CStreamWindow::ReadToEnd(ULONGLONG* pllLength) {
    while (!m_bEnded) {
        // Asking from m_llEnd on drops all held bytes, so the whole buffer is free for the next
        // block.
        const HRESULT hr = Fill(m_llEnd, m_cbCapacity);
        if (FAILED(hr)) return hr;
    }
    *pllLength = m_llEnd;
    return m_hrRead;
}
