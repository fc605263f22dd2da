// `tarnmux check --plot FILE.svg`: the stream's timing as a picture, in plain SVG. On top, each
// pack's SCR against its byte position with the line the first pack's mux_rate draws (a stream
// whose bytes outrun their rate falls below it); under it, a panel per stream with its STD
// buffer's occupancy over time against the buffer size, and its late access units marked.
#pragma once

#include <string>
#include <vector>

#include "systemstream/model/timing_plot.h"

struct TIMING_PLOT_INPUT {
    std::string name;     // the file, as messages name it
    std::string verdict;  // the result line's words
    const tarn::tarnmux::PACK_PLOT* pPacks = nullptr;
    std::vector<const tarn::tarnmux::STREAM_PLOT*> streams;
};

// The SVG document. Throws std::bad_alloc.
std::string TimingPlotSvg(const TIMING_PLOT_INPUT& input);
