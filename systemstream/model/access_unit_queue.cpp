/*
 * Follows each access unit from its first byte to the arrival of its last. Begin appends a unit
 * and End closes the newest; LearnLastBytes then moves a cursor over the units in order, asking
 * the packet window for file offset and arrival time.
 */
#include "systemstream/model/access_unit_queue.h"

#include <algorithm>

namespace tarn::tarnmux {

void CAccessUnitQueue::Anchor(TIMED_UNIT* pUnit, ULONGLONG llAnchor) const {
    const PAYLOAD_PACKET& packet = m_pPackets->Holding(llAnchor);
    pUnit->nAnchorPacket = packet.nOrdinal;
    pUnit->dAnchorStamp = packet.dStamp;
}

void CAccessUnitQueue::Begin(ULONGLONG llBegin, double dDuration) {
    TIMED_UNIT unit;
    unit.llBegin = llBegin;
    unit.dDuration = m_dDurations ? *m_dDurations : dDuration;
    Anchor(&unit, llBegin);
    m_Units.push_back(unit);
}

void CAccessUnitQueue::MoveAnchor(ULONGLONG llAnchor) { Anchor(&m_Units.back(), llAnchor); }

void CAccessUnitQueue::End(ULONGLONG llEnd) {
    m_Units.back().llEnd = llEnd;
    m_Units.back().bEnded = true;
}

void CAccessUnitQueue::SetDurations(double dDuration) {
    m_dDurations = dDuration;
    for (TIMED_UNIT& unit : m_Units) unit.dDuration = dDuration;
}

void CAccessUnitQueue::LearnLastBytes(ULONGLONG cbArrived) {
    for (; m_nLastBytePending < End(); ++m_nLastBytePending) {
        TIMED_UNIT& unit = At(m_nLastBytePending);
        // Units complete in stream order, so the first one still open or short of bytes stops the
        // scan. A unit over bytes 100 to 179 has llEnd 180 and passes once cbArrived is 180.
        if (!unit.bEnded || unit.llEnd > cbArrived) return;
        unit.bLastByteKnown = true;
        // An empty unit has no last byte; llEnd - 1 would name a byte before it.
        if (unit.llEnd == unit.llBegin) continue;
        unit.llLastByte = m_pPackets->FileOffsetOf(unit.llEnd - 1);
        unit.dComplete = m_pPackets->ArrivalOf(unit.llEnd - 1);
    }
}

void CAccessUnitQueue::EndAt(ULONGLONG cbSize) {
    if (!m_Units.empty() && !m_Units.back().bEnded) End(cbSize);
    for (ULONGLONG n = m_nLastBytePending; n < End(); ++n) {
        TIMED_UNIT& unit = At(n);
        unit.llEnd = std::min(unit.llEnd, cbSize);
    }
    LearnLastBytes(cbSize);
}

// Retire only units whose last byte is already placed: At() subtracts m_nFirst, so the
// LearnLastBytes cursor must not fall behind it.
void CAccessUnitQueue::RetireBefore(ULONGLONG nUnit) {
    while (m_nFirst < nUnit && !m_Units.empty()) {
        m_Units.pop_front();
        ++m_nFirst;
    }
}

}  // namespace tarn::tarnmux
