/*
 * Hands out bytes from a descriptor, from memory, or from a replayed prefix followed by the rest
 * of its source. All three report the end as success with a count of 0, so a caller that asks for
 * 0 bytes cannot tell it from the end.
 */
#include "muxing/parsers/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win32/last_error.h"

namespace tarn::tarnmux {

HRESULT CFdByteSource::Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) {
    *pcbRead = 0;
    for (;;) {
        const ssize_t n = m_llPosition < 0
                              ? ::read(m_Fd, pBuffer, cb)
                              : ::pread(m_Fd, pBuffer, cb, static_cast<off_t>(m_llPosition));
        if (n >= 0) {
            *pcbRead = static_cast<size_t>(n);
            // Advancing by the bytes really read lets a short pread go on at the right place; a
            // negative position stays as it is and keeps selecting read.
            if (m_llPosition >= 0) m_llPosition += n;
            return S_OK;
        }
        if (errno != EINTR) {
            m_nErrno = errno;
            return HRESULT_FROM_WIN32(
                win32::SetLastErrorFromErrno(m_nErrno, win32::IoDirection::Read));
        }
    }
}

HRESULT CMemoryByteSource::Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) {
    const size_t n = std::min(cb, m_cbData - m_cbRead);
    if (n != 0) {
        std::memcpy(pBuffer, m_pData + m_cbRead, n);
    }
    m_cbRead += n;
    *pcbRead = n;
    return S_OK;
}

HRESULT CReplayByteSource::Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) {
    if (!m_bPrefixDone) {
        const HRESULT hr = m_Prefix.Read(pBuffer, cb, pcbRead);
        // A request for 0 bytes also yields 0 and must not end the prefix. When the prefix is used
        // up, the same call goes on to the rest, so the caller sees no false end between them.
        if (FAILED(hr) || *pcbRead != 0 || cb == 0) {
            return hr;
        }
        m_bPrefixDone = true;
    }
    return m_pRest->Read(pBuffer, cb, pcbRead);
}

}  // namespace tarn::tarnmux
