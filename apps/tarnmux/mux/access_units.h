// The access units of one stream of a parsed system stream, for the decoder model of
// `tarnmux check`: pictures (with the headers in front of them) or audio frames, where their
// bytes lie and when they are decoded.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "apps/systemstream/system_stream_report.h"
#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

// One stream's payload as a run of bytes numbered from 0, over the packets that carry it.
class CStreamPayloadView {
public:
    CStreamPayloadView(std::span<const BYTE> stream, const SYSTEM_STREAM_REPORT& report,
                       BYTE bStreamId);

    ULONGLONG Size() const { return m_llSize; }
    size_t PacketCount() const { return m_refs.size(); }
    const PACKET_INFO& Packet(size_t iRef) const { return *m_refs[iRef].pPacket; }
    // The packet's payload number of its first byte.
    ULONGLONG PacketBegin(size_t iRef) const { return m_refs[iRef].llBegin; }
    std::span<const BYTE> PacketPayload(size_t iRef) const;
    // The packet holding payload byte llAt (below Size()).
    size_t PacketOf(ULONGLONG llAt) const;
    ULONGLONG FileOffsetOf(ULONGLONG llAt) const;
    // Copies cb bytes from llAt on; false when the payload ends first.
    bool Read(ULONGLONG llAt, BYTE* p, size_t cb) const;

private:
    struct PACKET_REF {
        const PACKET_INFO* pPacket;
        ULONGLONG llBegin;
    };

    std::span<const BYTE> m_stream;
    std::vector<PACKET_REF> m_refs;
    ULONGLONG m_llSize = 0;
};

struct ACCESS_UNIT {
    ULONGLONG llBegin = 0;  // payload numbers: its first byte and one past its last
    ULONGLONG llEnd = 0;
    // Its decoding time in 90 kHz units: its packet's DTS (else PTS) when it is the first unit
    // that begins in a stamped packet, else counted on from a neighbour by its duration.
    std::optional<double> dDecode;
};

struct STREAM_ACCESS_UNITS {
    std::vector<ACCESS_UNIT> units;  // in stream order
    double dUnitTicks = 0;           // a picture's duration (video), 0 when unknown
};

// Splits the stream into access units and times them; units stay untimed when the stream has
// no time stamp or no known duration.
HRESULT FindAccessUnits(const CStreamPayloadView& payload, BYTE bStreamId,
                        STREAM_ACCESS_UNITS* pUnits);

}  // namespace tarn::tarnmux
