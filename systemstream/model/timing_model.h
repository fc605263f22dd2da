// The timing notes of `tarnmux check`, from the standard's model of a decoder, followed as the
// system stream is read: presentation times and SCRs more than 0.7 s apart, bytes that come
// faster than the declared mux_rate, and each stream's STD buffer (bytes enter at mux_rate from
// their pack's SCR, an access unit leaves at its decoding time): its first overflow and its
// first access unit that is not complete at its decoding time. Memory stays flat in the
// stream's length, but for the units and packets of a stream before its first time stamp.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "systemstream/system_stream_sink.h"
#include "systemstream/model/stream_timing.h"
#include "systemstream/model/time_stamp_gap_rules.h"

namespace tarn::tarnmux {

class CTimingModel final : public ISystemStreamSink {
public:
    CTimingModel();

    HRESULT OnPack(const PACK_INFO& pack) override;
    HRESULT OnPacket(const PACKET_INFO& packet, std::span<const BYTE> payload) override;
    // After the last packet: the notes in stream order, the first ones of each kind with
    // their words, all counted. Once only.
    HRESULT Finish(TIMING_NOTES* pNotes);

    // Gathers what `check --plot` draws, before the first pack. Throws std::bad_alloc.
    void RecordPlot();
    // Null unless RecordPlot was called.
    const PACK_PLOT* PackPlot() const { return m_pPackPlot.get(); }
    // Each stream's plot, in the order of their first packets; empty unless RecordPlot was
    // called.
    std::vector<const STREAM_PLOT*> StreamPlots() const;
    // The bit rate of an audio stream's frames; null for a stream that is not audio or held
    // no payload.
    const CAudioBitRate* AudioBitRate(BYTE bStreamId) const;

private:
    struct STREAM {
        std::unique_ptr<CStreamTiming> timing;
        std::optional<ULONGLONG> cbStdBuffer;  // the STD_buffer_size its packets declared last
    };

    STREAM* StreamOf(BYTE bStreamId);
    ULONGLONG BufferInForce(BYTE bStreamId, const STREAM& stream) const;

    CPtsGapRule m_PtsGaps;
    CPackTimingRules m_PackRules;
    PACK_CLOCK m_Pack;
    std::array<bool, 256> m_BoundSeen{};
    std::array<ULONGLONG, 256> m_BoundBytes{};  // the buffer bounds the system headers give
    std::array<int, 256> m_StreamIndex;         // into m_Streams by stream_id
    std::vector<STREAM> m_Streams;              // in the order of their first packet
    std::unique_ptr<PACK_PLOT> m_pPackPlot;
};

}  // namespace tarn::tarnmux
