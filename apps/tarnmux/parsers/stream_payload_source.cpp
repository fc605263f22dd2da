/*
 * Copies one stream's payload into the caller's buffer, asking the reader for a packet whenever
 * the last one is used up. One call can span several packets; S_OK with fewer bytes than asked for
 * means the end.
 */
#include "apps/tarnmux/parsers/stream_payload_source.h"

#include <algorithm>

#include "platform/win32/copy_memory.h"

namespace tarn::tarnmux {

HRESULT CStreamPayloadSource::Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) {
    *pcbRead = 0;
    while (*pcbRead < cb && !m_bEnded) {
        if (m_cbUsed == m_packet.cbPayload) {
            const HRESULT hr = m_reader.Next(&m_packet);
            if (FAILED(hr)) return hr;
            m_cbUsed = 0;
            if (hr == S_FALSE) {
                m_packet = {};
                m_bEnded = true;
                break;
            }
            // Emptied, another stream's packet counts as used up, and the loop asks for the next.
            if (m_packet.bStreamId != m_bStreamId) m_packet.cbPayload = 0;
            continue;
        }
        const size_t n = std::min(cb - *pcbRead, m_packet.cbPayload - m_cbUsed);
        CopyMemory(pBuffer + *pcbRead, m_packet.pPayload + m_cbUsed, n);
        m_cbUsed += n;
        *pcbRead += n;
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
