// Decoder timing's model of the standard's system target decoder, kept as packs are written:
// when the next pack may go (its bytes enter at the mux rate, one pack after the other), and
// when a stream's STD buffer has room for a packet (an access unit leaves it at its decoding
// time once all of it has arrived). Clock values are 90 kHz ticks of the written stream.
#pragma once

#include <array>
#include <span>

#include "MPEGMux/mpeg1/mpeg1_stream_facts.h"
#include "platform/win32/types.h"

// The most streams a run has.
constexpr int kMpeg1MaxStreams = 16;
// Packs of at most 2048 bytes, headers included; the payload of a packet with both time
// stamps fills one of them.
constexpr DWORD kDecoderPackBytes = 2048;
constexpr DWORD kDecoderPacketPayload = 2018;
// SCRs and a stream's time stamps are at most this far apart (0.7 s less a margin).
constexpr LONGLONG kDecoderMaxClockGap = 61200;

// What the run's streams need, worked out once from their declared facts.
struct DECODER_TIMING_PLAN {
    DWORD dwMuxRate = 0;       // units of 50 bytes per second
    LONGLONG llDelay = 0;      // the decoder delay, ticks
    std::array<DWORD, kMpeg1MaxStreams> cbStdBuffer{};  // by stream slot
};

// dwMuxRateBytes: the rate asked for, 0 to work it out from the streams.
DECODER_TIMING_PLAN PlanDecoderTiming(std::span<const MPEG1_STREAM_FACTS> streams,
                                      DWORD dwMuxRateBytes);

class CMpeg1DecoderSchedule {
public:
    void Start(const DECODER_TIMING_PLAN& plan);
    const DECODER_TIMING_PLAN& Plan() const { return m_Plan; }

    // The earliest SCR the next pack may have: after the bytes of the one before.
    LONGLONG NextScr() const { return m_llNextScr; }
    // The SCR of the last pack written; none before the first.
    bool HasPack() const { return m_bHasPack; }
    LONGLONG LastScr() const { return m_llLastScr; }

    // The earliest SCR at which a pack of cbPack bytes ending in a packet of stream nSlot with
    // cbPayload bytes leaves room for them in its STD buffer; kNoScrBound when it has room at
    // any time. The pack still goes no earlier than NextScr. bBeginsUnit: the payload begins
    // an access unit, so the one before it is whole. A unit larger than the buffer can never
    // fit: it goes when nothing else is left to leave. It depends on that stream's packs alone.
    static constexpr LONGLONG kNoScrBound = -(LONGLONG{1} << 62);
    LONGLONG EarliestScr(int nSlot, DWORD cbPack, DWORD cbPayload, bool bBeginsUnit) const;

    // A pack of cbPack bytes went at llScr; it carried cbPayload bytes of stream nSlot (none:
    // nSlot < 0). bBeginsUnit: they begin the access unit decoded at llDecode.
    void OnPack(LONGLONG llScr, DWORD cbPack, int nSlot, DWORD cbPayload, bool bBeginsUnit,
                LONGLONG llDecode);

private:
    struct UNIT {
        LONGLONG llDecode;
        ULONGLONG cb;
    };
    // The units a buffer holds whole at most; a stream with as many waits for one to leave.
    static constexpr size_t kMaxWholeUnits = 256;
    struct STREAM {
        // Arrived whole, not decoded yet, in decoding order: a ring of nWhole from iFirst.
        std::array<UNIT, kMaxWholeUnits> whole;
        size_t iFirst = 0;
        size_t nWhole = 0;
        bool bOpen = false;  // a unit is arriving
        UNIT open{0, 0};
        const UNIT& Whole(size_t i) const { return whole[(iFirst + i) % kMaxWholeUnits]; }
    };

    // When the last byte of a pack of cbPack bytes arrives after its SCR, in ticks.
    double LastByteDelay(DWORD cbPack) const;

    DECODER_TIMING_PLAN m_Plan;
    double m_dTicksPerByte = 0;
    LONGLONG m_llNextScr = 0;
    LONGLONG m_llLastScr = 0;
    bool m_bHasPack = false;
    std::array<STREAM, kMpeg1MaxStreams> m_Streams;
};
