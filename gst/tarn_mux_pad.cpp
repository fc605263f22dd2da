/*
 * Sets up and tears down the sink pad's own state. GObject allocates the instance without running
 * C++ constructors, so the clock is built in init and destroyed in finalize by hand.
 */
#include "gst/tarn_mux_pad.h"

#include <new>

G_DEFINE_TYPE(GstTarnMuxPad, gst_tarn_mux_pad, GST_TYPE_AGGREGATOR_PAD)

static void gst_tarn_mux_pad_finalize(GObject* pObject) {
    GstTarnMuxPad* pPad = GST_TARN_MUX_PAD(pObject);
    gst_clear_buffer(&pPad->pCodecData);
    pPad->clock.~CPictureClock();
    G_OBJECT_CLASS(gst_tarn_mux_pad_parent_class)->finalize(pObject);
}

static void gst_tarn_mux_pad_class_init(GstTarnMuxPadClass* pClass) {
    G_OBJECT_CLASS(pClass)->finalize = gst_tarn_mux_pad_finalize;
}

static void gst_tarn_mux_pad_init(GstTarnMuxPad* pPad) {
    new (&pPad->clock) tarn::gst::CPictureClock();
    // Zeroed memory would name stream 0, a real number.
    pPad->nStream = -1;
}
