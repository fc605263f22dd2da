// The library's summary as a GstStructure "tarn-mux-summary": the output's bytes, packs and
// overhead, the timing used, and per stream its pad, id, kind, frames, bytes, duration and format.
#pragma once

#include <gst/gst.h>
#include <tarn/mux.h>

namespace tarn::gst {

// pPadNames[i]: the pad of the library's stream i. Null when the library gives no summary.
GstStructure* MakeSummary(tarn_mux* pMux, const char* const* pPadNames, const char* szTiming);

}  // namespace tarn::gst
