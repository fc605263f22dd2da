// One stream of a system stream as a byte source: the payload of its packets, in order, as the
// elementary-stream parsers read it.
#pragma once

#include <memory>

#include "apps/tarnmux/parsers/read_ahead_byte_source.h"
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
    // A failed read is the system stream's.
    int LastErrno() const override { return m_pSystemStream->LastErrno(); }

private:
    std::unique_ptr<IByteSource> m_pSystemStream;
    CSystemStreamPacketReader m_reader;
    const BYTE m_bStreamId;
    SystemStreamPacket m_packet;
    size_t m_cbUsed = 0;
    bool m_bEnded = false;
};

// A stream's payload read ahead on a thread of its own: the packets are taken apart there, so
// that the parser's thread only copies the payload out of the blocks read ahead.
class CReadAheadPayloadSource final : public IByteSource {
public:
    CReadAheadPayloadSource(std::unique_ptr<IByteSource> pSystemStream, BYTE bStreamId)
        : m_payload(std::move(pSystemStream), bStreamId), m_readAhead(&m_payload) {}

    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override {
        return m_readAhead.Read(pBuffer, cb, pcbRead);
    }
    int LastErrno() const override { return m_readAhead.LastErrno(); }

private:
    CStreamPayloadSource m_payload;
    // Declared after the payload it reads, so that its thread is gone before the payload is.
    CReadAheadByteSource m_readAhead;
};

}  // namespace tarn::tarnmux
