// `tarnmux --json`: the summary of a mux run as one JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "apps/tarnmux/mux/mux_summary.h"

// Each stream (id, kind, format, frames, bytes, duration and start offset in seconds, the input
// and the stream of it that the stream was), what system stream inputs left out, the output
// (file, bytes, packs, overhead) and the run's time.
nlohmann::ordered_json MuxSummaryJson(
    const std::vector<tarn::tarnmux::MUX_STREAM_SUMMARY>& streams,
    const std::vector<tarn::tarnmux::MUX_LEFT_OUT_SUMMARY>& leftOut,
    const tarn::tarnmux::MUX_OUTPUT_SUMMARY& output);
