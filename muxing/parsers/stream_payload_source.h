// One stream of a system stream as a byte source: the payload of its packets, in order, as the
// elementary-stream parsers read it; given what a first pass found, a second pass that finds
// the input otherwise fails instead of delivering a stream cut short or grown.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "muxing/parsers/read_ahead_byte_source.h"
#include "muxing/parsers/system_stream_packets.h"
#include "muxing/parsers/system_stream_scan.h"
#include "platform/win32/error_codes.h"

namespace tarn::tarnmux {

// A read that finds the input other than an earlier pass found it: shorter, longer, or with
// other packets for the stream.
constexpr HRESULT kInputChangedResult = HRESULT_FROM_WIN32(ERROR_FILE_INVALID);

// What the first pass found: the input's size, the stream's packets and payload bytes, and the
// packets of all the video and audio streams, so that a stream new in the second pass shows.
struct FIRST_PASS_FACTS {
    LONGLONG llInputBytes = 0;
    ULONGLONG nPackets = 0;
    ULONGLONG cbPayload = 0;
    ULONGLONG nStreamPackets = 0;
};

// A packet of the stream as its payload places it: what the stream's clock is planned from.
struct PayloadPacket {
    ULONGLONG llBegin = 0;  // payload offset of its first byte
    ULONGLONG llEnd = 0;
    std::optional<ULONGLONG> llPts;
    ULONG uPart = 0;
};

class IPayloadPacketSink {
public:
    virtual ~IPayloadPacketSink() = default;
    // Called, before its bytes are read, for each packet of the stream that carries a PTS or
    // begins a part.
    virtual HRESULT OnPacket(const PayloadPacket& packet) = 0;
};

// The facts of stream iStream of a scan that found llInputBytes, for its second pass.
FIRST_PASS_FACTS FirstPassFactsOf(const std::vector<ScannedStream>& streams, size_t iStream,
                                  LONGLONG llInputBytes);

class CStreamPayloadSource final : public IByteSource {
public:
    // Reads the system stream from pSystemStream, which it owns; with firstPass, a read fails
    // with kInputChangedResult as soon as the input is found to differ from it. pSink, when
    // given, is told of the stream's packets.
    CStreamPayloadSource(std::unique_ptr<IByteSource> pSystemStream, BYTE bStreamId,
                         std::optional<FIRST_PASS_FACTS> firstPass = std::nullopt,
                         IPayloadPacketSink* pSink = nullptr)
        : m_pSystemStream(std::move(pSystemStream)),
          m_Reader(m_pSystemStream.get()),
          m_bStreamId(bStreamId),
          m_FirstPass(firstPass),
          m_pSink(pSink) {}

    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override;
    // A failed read is the system stream's.
    int LastErrno() const override { return m_pSystemStream->LastErrno(); }

private:
    // S_OK with the stream's next packet in m_Packet (or another stream's, emptied), S_FALSE at
    // the end.
    HRESULT NextPacket();
    // Whether what has been read so far (all of it, at the end) agrees with the first pass.
    bool AgreesWithFirstPass(bool bEnded) const;

    std::unique_ptr<IByteSource> m_pSystemStream;
    CSystemStreamPacketReader m_Reader;
    const BYTE m_bStreamId;
    const std::optional<FIRST_PASS_FACTS> m_FirstPass;
    IPayloadPacketSink* const m_pSink;
    SystemStreamPacket m_Packet;
    size_t m_cbUsed = 0;
    bool m_bEnded = false;
    // Once found, a change fails every later read too.
    HRESULT m_hrChanged = S_OK;
    ULONGLONG m_nPackets = 0;
    ULONGLONG m_cbPayload = 0;
    std::optional<ULONG> m_uLastPart;
    ULONGLONG m_nStreamPackets = 0;  // of every video and audio stream
};

// A stream's payload read ahead on a thread of its own: the packets are taken apart there, so
// that the parser's thread only copies the payload out of the blocks read ahead.
class CReadAheadPayloadSource final : public IByteSource {
public:
    CReadAheadPayloadSource(std::unique_ptr<IByteSource> pSystemStream, BYTE bStreamId,
                            std::optional<FIRST_PASS_FACTS> firstPass = std::nullopt)
        : m_Payload(std::move(pSystemStream), bStreamId, firstPass), m_ReadAhead(&m_Payload) {}

    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override {
        return m_ReadAhead.Read(pBuffer, cb, pcbRead);
    }
    int LastErrno() const override { return m_ReadAhead.LastErrno(); }

private:
    CStreamPayloadSource m_Payload;
    // Declared after the payload it reads, so that its thread is gone before the payload is.
    CReadAheadByteSource m_ReadAhead;
};

}  // namespace tarn::tarnmux
