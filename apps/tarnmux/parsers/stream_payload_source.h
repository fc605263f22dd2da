// One stream of a system stream as a byte source: the payload of its packets, in order, as the
// elementary-stream parsers read it.
#pragma once

#include <memory>

#include "apps/tarnmux/parsers/system_stream_packets.h"

namespace tarn::tarnmux {

class CStreamPayloadSource final : public IByteSource {
public:
    // Reads the system stream from pSystemStream, which it owns.
    CStreamPayloadSource(std::unique_ptr<IByteSource> pSystemStream, BYTE bStreamId)
        : m_pSystemStream(std::move(pSystemStream)),
          m_reader(m_pSystemStream.get()),
          m_bStreamId(bStreamId) {}

    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override;

private:
    std::unique_ptr<IByteSource> m_pSystemStream;
    CSystemStreamPacketReader m_reader;
    const BYTE m_bStreamId;
    SystemStreamPacket m_packet;
    size_t m_cbUsed = 0;
    bool m_bEnded = false;
};

}  // namespace tarn::tarnmux
