// The access units of one stream that the decoder model still needs, in stream order: where
// their bytes lie (payload numbers), the packet their anchor (picture start code, audio sync
// word) begins in, their decoding time once it is decided, and when their last byte arrives.
#pragma once

#include <deque>
#include <optional>

#include "systemstream/model/payload_packets.h"

namespace tarn::tarnmux {

enum class DecodeTime : BYTE { Undecided, Known, Never };

struct TIMED_UNIT {
    ULONGLONG llBegin = 0;
    ULONGLONG llEnd = 0;  // one past its last byte, once bEnded (an audio frame's end is cut
                          // to the payload's at the finish)
    bool bEnded = false;
    double dDuration = 0;  // 90 kHz units; 0 when unknown
    ULONGLONG nAnchorPacket = 0;
    std::optional<double> dAnchorStamp;  // the stamp of the packet the anchor begins in
    DecodeTime time = DecodeTime::Undecided;
    double dDecode = 0;  // when Known
    bool bLastByteKnown = false;
    ULONGLONG llLastByte = 0;  // its file offset
    std::optional<double> dComplete;  // when the last byte arrives; none without a mux_rate
};

class CAccessUnitQueue {
public:
    explicit CAccessUnitQueue(const CPayloadPacketWindow* pPackets) : m_pPackets(pPackets) {}

    // A unit begins, anchored at its first byte until MoveAnchor.
    void Begin(ULONGLONG llBegin, double dDuration);
    void MoveAnchor(ULONGLONG llAnchor);
    // The newest unit ends before payload number llEnd.
    void End(ULONGLONG llEnd);
    // Every unit found so far, and every one found later, lasts dDuration.
    void SetDurations(double dDuration);
    // Units whose last byte is among the cbArrived payload bytes learn where and when it arrives.
    void LearnLastBytes(ULONGLONG cbArrived);
    // The payload ends after cbSize bytes: the open unit ends there, longer ones are cut.
    void EndAt(ULONGLONG cbSize);

    // Units are numbered in stream order from 0; those before First() are gone.
    ULONGLONG First() const { return m_nFirst; }
    ULONGLONG End() const { return m_nFirst + m_Units.size(); }
    TIMED_UNIT& At(ULONGLONG nUnit) { return m_Units[static_cast<size_t>(nUnit - m_nFirst)]; }
    void RetireBefore(ULONGLONG nUnit);

private:
    void Anchor(TIMED_UNIT* pUnit, ULONGLONG llAnchor) const;

    const CPayloadPacketWindow* m_pPackets;
    std::deque<TIMED_UNIT> m_Units;
    ULONGLONG m_nFirst = 0;
    ULONGLONG m_nLastBytePending = 0;  // the first unit whose last byte is not placed yet
    std::optional<double> m_dDurations;
};

}  // namespace tarn::tarnmux
