// The timing notes of `tarnmux check`, from the standard's model of a decoder: presentation
// times and SCRs more than 0.7 s apart, bytes that come faster than the declared mux_rate, and
// each stream's STD buffer (bytes enter at mux_rate from their pack's SCR, an access unit
// leaves at its decoding time): its first overflow and its first access unit that is not
// complete at its decoding time.
#pragma once

#include <span>

#include "apps/systemstream/system_stream_report.h"
#include "apps/tarnmux/mux/time_stamp_gap_rules.h"
#include "apps/tarnmux/mux/timing_notes.h"

namespace tarn::tarnmux {

// Needs the report with its packs and packets recorded, and the stream's bytes it was read
// from.
HRESULT CheckTiming(std::span<const BYTE> stream, const SYSTEM_STREAM_REPORT& report,
                    TIMING_NOTES* pNotes);

}  // namespace tarn::tarnmux
