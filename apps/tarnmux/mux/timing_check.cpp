/*
 * Applies the timing rules to a complete report, with its packs and packets at hand in arrays. The
 * gap and rate checks read clock values alone. The buffer checks go stream by stream: they find
 * the access units in the payload, then set the arrival of bytes, worked out by ArrivalTicks,
 * against the units' decoding times. Overflow and lateness each give at most one note per stream,
 * worded for the first case and ending with the count. Notes are gathered rule by rule and put in
 * file order last.
 */
#include "apps/tarnmux/mux/timing_check.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <optional>

#include "apps/tarnmux/mux/access_units.h"

namespace tarn::tarnmux {

namespace {

using ULL = unsigned long long;

constexpr double kClockRate = 90000.0;
constexpr ULONGLONG kRateUnit = 50;  // mux_rate counts 50 bytes per second
// The SCR field's last byte, which arrives at the time the SCR gives, from the pack's start.
constexpr ULONGLONG kScrEndInPack = 9;

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
std::string Words(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

std::string Words(const char* pszFormat, ...) {
    char sz[320];
    va_list args;
    va_start(args, pszFormat);
    // Text beyond 319 characters is cut off, not written past the buffer.
    std::vsnprintf(sz, sizeof sz, pszFormat, args);
    va_end(args);
    return sz;
}

double Seconds(double dTicks) { return dTicks / kClockRate; }

// Ordered before subtracting, since an unsigned difference below zero would wrap.
ULONGLONG Distance(ULONGLONG a, ULONGLONG b) { return a > b ? a - b : b - a; }

void CheckPtsGaps(const SYSTEM_STREAM_REPORT& report, TIMING_NOTES* pNotes) {
    // One slot for each possible stream_id, empty until that stream's first PTS, which therefore
    // has nothing to be compared with.
    std::array<std::optional<ULONGLONG>, 256> last;
    for (const PACKET_INFO& packet : report.packets) {
        if (!packet.llPts) continue;
        std::optional<ULONGLONG>& llLast = last[packet.bStreamId];
        if (llLast && Distance(*packet.llPts, *llLast) > kMaxTimeStampGap) {
            pNotes->Add(
                packet.llOffset, kPtsGapNote,
                Words("stream 0x%02X: PTS %.6f s follows PTS %.6f s, %.3f s apart (more "
                      "than 0.7 s)",
                      packet.bStreamId, Seconds(double(*packet.llPts)), Seconds(double(*llLast)),
                      Seconds(double(Distance(*packet.llPts, *llLast)))),
                kKeptNotesPerKind);
        }
        // Updated whether or not a gap was noted, so each PTS is measured from the one just before
        // it in its stream.
        llLast = packet.llPts;
    }
}

void CheckScrs(const SYSTEM_STREAM_REPORT& report, TIMING_NOTES* pNotes) {
    // Starts at the second pack, as each is compared with its predecessor; a report with fewer
    // than two packs gives no notes.
    for (size_t i = 1; i < report.packs.size(); ++i) {
        const PACK_INFO& before = report.packs[i - 1];
        const PACK_INFO& pack = report.packs[i];
        if (Distance(pack.llScr, before.llScr) > kMaxTimeStampGap) {
            pNotes->Add(pack.llOffset, kScrGapNote,
                        Words("SCR %.6f s follows the previous pack's %.6f s, %.3f s apart (more "
                              "than 0.7 s)",
                              Seconds(double(pack.llScr)), Seconds(double(before.llScr)),
                              Seconds(double(Distance(pack.llScr, before.llScr)))),
                        kKeptNotesPerKind);
        }
        // The earlier pack's rate governs the bytes up to the next pack. At mux_rate 2000, or
        // 100,000 bytes/s, 2000 bytes need 1800 ticks: SCRs 1799 apart pass with the tick allowed,
        // 1798 apart are noted.
        const ULONGLONG llRate = ULONGLONG{before.dwMuxRate} * kRateUnit;
        if (llRate == 0) continue;
        const ULONGLONG cbBetween = pack.llOffset - before.llOffset;
        const double dNeeded = double(cbBetween) * kClockRate / double(llRate);
        // Signed by way of double, so an SCR that goes back gives a negative time and fails the
        // test below.
        const double dGiven = double(pack.llScr) - double(before.llScr);
        // A tick of rounding is allowed.
        if (dGiven + 1 < dNeeded) {
            pNotes->Add(
                pack.llOffset, kMuxRateNote,
                Words("the %llu bytes since the previous pack need %.6f s at the "
                      "declared mux_rate %lu (%llu bytes/s), but the SCRs give them "
                      "%.6f s",
                      ULL{cbBetween}, Seconds(dNeeded),
                      static_cast<unsigned long>(before.dwMuxRate), ULL{llRate}, Seconds(dGiven)),
                kKeptNotesPerKind);
        }
    }
}

// When a byte of the stream enters the decoder: its pack's SCR, and then mux_rate on.
std::optional<double> ArrivalTicks(const SYSTEM_STREAM_REPORT& report, const PACKET_INFO& packet,
                                   ULONGLONG llOffset) {
    // A packet with no recorded pack has no clock to start from, nor has one whose pack declares a
    // zero rate; callers get no time instead of a wrong one.
    if (packet.nPack >= report.packs.size()) return std::nullopt;
    const PACK_INFO& pack = report.packs[packet.nPack];
    const ULONGLONG llRate = ULONGLONG{pack.dwMuxRate} * kRateUnit;
    if (llRate == 0) return std::nullopt;
    const double dBytes = double(llOffset) - double(pack.llOffset + kScrEndInPack);
    // The distance in bytes becomes ticks at the pack's rate: at 176,400 bytes/s, a byte 17,640
    // further on arrives 9000 ticks later.
    return double(pack.llScr) + dBytes * kClockRate / double(llRate);
}

// The STD buffer a stream declares: in its packets, else in the system header.
ULONGLONG DeclaredBufferBytes(const SYSTEM_STREAM_REPORT& report, const CStreamPayloadView& view,
                              BYTE bStreamId) {
    // The first packet that declares a size decides for the whole stream. A size of 46 is 47,104
    // bytes in units of 1024, and 5888 in units of 128.
    for (size_t i = 0; i < view.PacketCount(); ++i) {
        const PACKET_INFO& packet = view.Packet(i);
        if (packet.bStdScale) return ULONGLONG{packet.wStdSize} * (*packet.bStdScale ? 1024 : 128);
    }
    for (const PACK_INFO& pack : report.packs) {
        if (!pack.systemHeader) continue;
        for (const SYSTEM_HEADER_STREAM& entry : pack.systemHeader->streams) {
            if (entry.bStreamId == bStreamId)
                return ULONGLONG{entry.wBoundSize} * (entry.bBoundScale ? 1024 : 128);
        }
        // Only the first system header counts, even when it has no entry for this stream; the
        // result is then 0, and CheckOverflow has no limit to test.
        break;
    }
    return 0;
}

void CheckOverflow(const SYSTEM_STREAM_REPORT& report, const CStreamPayloadView& view,
                   const STREAM_ACCESS_UNITS& units, BYTE bStreamId, TIMING_NOTES* pNotes) {
    const ULONGLONG cbBuffer = DeclaredBufferBytes(report, view, bStreamId);
    if (cbBuffer == 0) return;
    ULONGLONG cbArrived = 0;
    ULONGLONG cbRemoved = 0;
    size_t iUnit = 0;
    ULONGLONG nOver = 0;
    std::string first;
    ULONGLONG llFirstOffset = 0;
    for (size_t i = 0; i < view.PacketCount(); ++i) {
        const PACKET_INFO& packet = view.Packet(i);
        // The fill is measured when a packet's last byte arrives, with all its bytes counted in.
        const std::optional<double> dEnd =
            ArrivalTicks(report, packet, packet.llPayloadOffset + packet.cbPayload - 1);
        // The fill cannot be followed past a packet with no arrival time, so the stream gets no
        // overflow note, even for packets counted before.
        if (!dEnd) return;
        cbArrived += packet.cbPayload;
        // A unit leaves at its decoding time, once it is complete.
        while (iUnit < units.units.size() && units.units[iUnit].dDecode &&
               *units.units[iUnit].dDecode < *dEnd && units.units[iUnit].llEnd <= cbArrived) {
            // Units leave strictly in order: one that is incomplete or has no decoding time holds
            // back those behind it. Bytes that have not arrived are thus never taken off.
            cbRemoved += units.units[iUnit].llEnd - units.units[iUnit].llBegin;
            ++iUnit;
        }
        // With a 4096-byte buffer and three packets of 2000 bytes, the fill is 6000 and too much;
        // had a 2500-byte unit left by then, 3500 would fit.
        if (cbArrived - cbRemoved <= cbBuffer) continue;
        if (nOver++ == 0) {
            llFirstOffset = packet.llOffset;
            first = Words(
                "stream 0x%02X: the STD buffer of %llu bytes overflows: it holds %llu "
                "bytes when this packet's last byte arrives at %.6f s",
                bStreamId, ULL{cbBuffer}, ULL{cbArrived - cbRemoved}, Seconds(*dEnd));
        }
    }
    if (nOver == 0) return;
    pNotes->Add(llFirstOffset, kBufferOverflowNote,
                first + Words(" (%llu packets over it in all)", ULL{nOver}), kKeptNotesPerKind);
}

void CheckLateUnits(const SYSTEM_STREAM_REPORT& report, const CStreamPayloadView& view,
                    const STREAM_ACCESS_UNITS& units, BYTE bStreamId, TIMING_NOTES* pNotes) {
    ULONGLONG nLate = 0;
    std::string first;
    ULONGLONG llFirstOffset = 0;
    for (size_t i = 0; i < units.units.size(); ++i) {
        const ACCESS_UNIT& unit = units.units[i];
        // An empty unit has no last byte, and llEnd - 1 would point before it.
        if (!unit.dDecode || unit.llEnd == unit.llBegin) continue;
        // A unit may span packets and packs; it is complete when its last byte arrives, so the
        // clock comes from the pack of the packet holding that byte.
        const PACKET_INFO& packet = view.Packet(view.PacketOf(unit.llEnd - 1));
        const ULONGLONG llLastByte = view.FileOffsetOf(unit.llEnd - 1);
        const std::optional<double> dComplete = ArrivalTicks(report, packet, llLastByte);
        // Half a tick of rounding is allowed.
        if (!dComplete || *dComplete <= *unit.dDecode + 0.5) continue;
        if (nLate++ == 0) {
            llFirstOffset = llLastByte;
            first = Words(
                "stream 0x%02X: access unit %zu is complete at %.6f s, after its "
                "decoding time %.6f s",
                bStreamId, i, Seconds(*dComplete), Seconds(*unit.dDecode));
        }
    }
    if (nLate == 0) return;
    pNotes->Add(llFirstOffset, kLateAccessUnitNote,
                first + Words(" (%llu units late in all)", ULL{nLate}), kKeptNotesPerKind);
}

HRESULT CheckBuffers(std::span<const BYTE> stream, const SYSTEM_STREAM_REPORT& report,
                     TIMING_NOTES* pNotes) {
    for (const STREAM_PAYLOAD_INFO& info : report.streams) {
        const CStreamPayloadView view(stream, report, info.bStreamId);
        STREAM_ACCESS_UNITS units;
        const HRESULT hr = FindAccessUnits(view, info.bStreamId, &units);
        if (FAILED(hr)) return hr;
        // Without access units nothing leaves the buffer or falls due, so neither buffer rule
        // applies.
        if (units.units.empty()) continue;
        CheckOverflow(report, view, units, info.bStreamId, pNotes);
        CheckLateUnits(report, view, units, info.bStreamId, pNotes);
    }
    return S_OK;
}

}  // namespace

HRESULT CheckTiming(std::span<const BYTE> stream, const SYSTEM_STREAM_REPORT& report,
                    TIMING_NOTES* pNotes) {
    *pNotes = {};
    try {
        CheckPtsGaps(report, pNotes);
        CheckScrs(report, pNotes);
        const HRESULT hr = CheckBuffers(stream, report, pNotes);
        if (FAILED(hr)) return hr;
        // Stable, so notes at one offset keep the order of the checks: PTS gaps, then SCRs and
        // rates, then the streams' buffers.
        std::stable_sort(
            pNotes->notes.begin(), pNotes->notes.end(),
            [](const TIMING_NOTE& a, const TIMING_NOTE& b) { return a.llOffset < b.llOffset; });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
