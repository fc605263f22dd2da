// The element's sink pads: an aggregator pad that knows its kind (from its template), the
// library's stream behind it and, for video, the clock that gives pictures without a PTS one.
#pragma once

#include <gst/base/gstaggregator.h>

#include "gst/picture_clock.h"

G_BEGIN_DECLS

#define GST_TYPE_TARN_MUX_PAD (gst_tarn_mux_pad_get_type())
G_DECLARE_FINAL_TYPE(GstTarnMuxPad, gst_tarn_mux_pad, GST, TARN_MUX_PAD, GstAggregatorPad)

G_END_DECLS

struct _GstTarnMuxPad {
    GstAggregatorPad parent;
    gboolean bVideo;
    // The library's stream number once the stream is added; -1 before, or when it was left out.
    int nStream;
    gboolean bEnded;
    // A copy of the caps' codec_data (the sequence header), when the caps give one.
    GstBuffer* pCodecData;
    tarn::gst::CPictureClock clock;
    // The offset of the library's own picture clock: that of the last picture the element gave
    // a derived time (0 before any, the library then counting from 0).
    int64_t llLibraryOffset;
};
