// tarnmpeg1mux: a GstAggregator that muxes MPEG-1 video and MPEG audio into an MPEG-1 system
// stream through libtarnmux. Each sink pad is one of the library's streams; the buffers go to
// the library in time order with their times and sync points, and what the library writes is
// pushed downstream as it comes.
#pragma once

#include <gst/base/gstaggregator.h>
#include <tarn/mux.h>

G_BEGIN_DECLS

typedef enum {
    GST_TARN_MUX_TIMING_DECODER = 0,
    GST_TARN_MUX_TIMING_BLOCK = 1,
} GstTarnMuxTiming;

#define GST_TYPE_TARN_MUX_TIMING (gst_tarn_mux_timing_get_type())
GType gst_tarn_mux_timing_get_type(void);

#define GST_TYPE_TARN_MPEG1_MUX (gst_tarn_mpeg1_mux_get_type())
G_DECLARE_FINAL_TYPE(GstTarnMpeg1Mux, gst_tarn_mpeg1_mux, GST, TARN_MPEG1_MUX, GstAggregator)

GST_ELEMENT_REGISTER_DECLARE(tarnmpeg1mux);

G_END_DECLS

struct _GstTarnMpeg1Mux {
    GstAggregator parent;
    // Under the object lock: the properties, the summary and whether the streams were added (no
    // pad can be added after that).
    GstTarnMuxTiming timing;
    GstStructure* pSummary;
    gboolean bStreaming;
    // The streaming thread's own (and start/stop's).
    tarn_mux* pMux;
    GPtrArray* pOutput;  // buffers the write callback made, pushed once the call returns
    guint64 llOutputOffset;
    gboolean bLive;          // upstream is live: every write is flushed out
    GArray* pStreamEnded;    // gboolean by the library's stream number
    GPtrArray* pStreamPads;  // the pad names of the library's streams, by number
};
