// What `tarnmux check --plot` draws, gathered by the timing model as the stream is read, in
// series of fixed size: the packs' SCRs by byte position, and per stream its STD buffer.
#pragma once

#include <optional>

#include "systemstream/model/decimated_series.h"
#include "systemstream/model/timing_terms.h"

namespace tarn::tarnmux {

struct PACK_PLOT {
    CDecimatedSeries scr{1.0};   // x: a pack's byte offset, y: its SCR in 90 kHz ticks
    CDecimatedSeries fast{1.0};  // x: a pack that came faster than the mux_rate before it
    std::optional<PACK_CLOCK> first;
};

struct STREAM_PLOT {
    explicit STREAM_PLOT(BYTE bId) : bStreamId(bId) {}

    BYTE bStreamId;
    // x: when a packet's last byte arrives (90 kHz ticks); y: the bytes the buffer holds then,
    // and the buffer size in force.
    CDecimatedSeries occupancy{1.0};
    CDecimatedSeries bufferSize{1.0};
    CDecimatedSeries late{1.0};  // x: the decoding time of an access unit that came late
};

}  // namespace tarn::tarnmux
