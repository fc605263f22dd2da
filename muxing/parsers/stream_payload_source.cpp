/*
 * Hands out one stream's payload as a continuous run of bytes and checks the input against the
 * first pass as it goes. Read copies out of the packet at hand and calls NextPacket once that
 * packet is used up. NextPacket empties packets of other streams, reports to the sink, moves the
 * counts on, and runs AgreesWithFirstPass before Read copies any byte of the new packet.
 */
#include "muxing/parsers/stream_payload_source.h"

#include <algorithm>

#include "platform/win32/copy_memory.h"

namespace tarn::tarnmux {

FIRST_PASS_FACTS FirstPassFactsOf(const std::vector<ScannedStream>& streams, size_t iStream,
                                  LONGLONG llInputBytes) {
    FIRST_PASS_FACTS facts{llInputBytes, streams[iStream].nPackets, streams[iStream].cbPayload, 0};
    for (const ScannedStream& stream : streams) facts.nStreamPackets += stream.nPackets;
    return facts;
}

bool CStreamPayloadSource::AgreesWithFirstPass(bool bEnded) const {
    if (!m_FirstPass) return true;
    const FIRST_PASS_FACTS& first = *m_FirstPass;
    // Bytes past the size the first pass found were never scanned: their streams are unknown.
    if (m_Reader.InputEnd() > first.llInputBytes) return false;
    // The counts only grow, so going above the first pass proves a change at once; falling short
    // of it shows only at the end.
    if (m_nPackets > first.nPackets || m_cbPayload > first.cbPayload ||
        m_nStreamPackets > first.nStreamPackets) {
        return false;
    }
    return !bEnded || (m_Reader.InputEnd() == first.llInputBytes && m_nPackets == first.nPackets &&
                       m_cbPayload == first.cbPayload && m_nStreamPackets == first.nStreamPackets);
}

HRESULT CStreamPayloadSource::NextPacket() {
    const HRESULT hr = m_Reader.Next(&m_Packet);
    if (FAILED(hr)) return hr;
    m_cbUsed = 0;
    const BYTE bId = m_Packet.bStreamId;
    if (hr == S_OK && (IsVideoStreamId(bId) || IsAudioStreamId(bId))) ++m_nStreamPackets;
    if (hr == S_FALSE) {
        m_Packet = {};
        m_bEnded = true;
    } else if (m_Packet.bStreamId != m_bStreamId) {
        // With no payload and m_cbUsed at 0 the packet counts as used up, so Read goes straight on
        // to the next one.
        m_Packet.cbPayload = 0;
    } else {
        // m_uLastPart is empty before the stream's first packet, so that packet is reported even
        // without a PTS. The call comes before m_cbPayload is advanced, which makes the old value
        // the packet's begin offset.
        if (m_pSink != nullptr && (m_Packet.llPts || m_uLastPart != m_Packet.uPart)) {
            const HRESULT hrSink = m_pSink->OnPacket(
                {m_cbPayload, m_cbPayload + m_Packet.cbPayload, m_Packet.llPts, m_Packet.uPart});
            if (FAILED(hrSink)) return hrSink;
        }
        m_uLastPart = m_Packet.uPart;
        ++m_nPackets;
        m_cbPayload += m_Packet.cbPayload;
    }
    if (!AgreesWithFirstPass(m_bEnded)) {
        m_Packet = {};
        m_hrChanged = kInputChangedResult;
        return m_hrChanged;
    }
    return hr;
}

HRESULT CStreamPayloadSource::Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) {
    *pcbRead = 0;
    if (FAILED(m_hrChanged)) return m_hrChanged;
    while (*pcbRead < cb && !m_bEnded) {
        if (m_cbUsed == m_Packet.cbPayload) {
            const HRESULT hr = NextPacket();
            if (FAILED(hr)) return hr;
            continue;
        }
        const size_t n = std::min(cb - *pcbRead, m_Packet.cbPayload - m_cbUsed);
        CopyMemory(pBuffer + *pcbRead, m_Packet.pPayload + m_cbUsed, n);
        m_cbUsed += n;
        *pcbRead += n;
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
