/*
 * Turns the multiplexer's totals into a GStreamer structure with one nested structure per stream.
 * Each nested entry gets its counters first and then the format fields, and is moved into an array
 * that is itself moved into the result, so nothing is copied or freed along the way.
 */
#include "gst/mux_summary.h"

namespace tarn::gst {

namespace {

// The stream's format as its first header says: size and rate of video, rate, layer and
// channels of audio, and the bit rate.
void AddFormat(tarn_mux* pMux, int nStream, GstStructure* pStream) {
    tarn_mux_stream_info info{};
    info.size = sizeof info;
    // The format is optional: on failure the entry simply keeps the fields it already has.
    if (tarn_mux_get_stream_info(pMux, nStream, &info) != TARN_MUX_OK) return;
    gst_structure_set(pStream, "bit-rate", G_TYPE_UINT, info.bit_rate, nullptr);
    if (info.is_video) {
        gst_structure_set(pStream, "width", G_TYPE_UINT, info.width, "height", G_TYPE_UINT,
                          info.height, "framerate", GST_TYPE_FRACTION,
                          static_cast<gint>(info.frame_rate_num),
                          static_cast<gint>(info.frame_rate_den), nullptr);
    } else {
        gst_structure_set(pStream, "rate", G_TYPE_UINT, info.sample_rate, "layer", G_TYPE_INT,
                          info.layer, "channels", G_TYPE_INT, info.channels, nullptr);
    }
}

}  // namespace

// Returns a structure the caller owns, or null if the totals can't be read, which is decided
// before anything is allocated. pPadNames needs an element for each stream, in stream order; a
// null element becomes an empty name.
GstStructure* MakeSummary(tarn_mux* pMux, const char* const* pPadNames, const char* szTiming) {
    tarn_mux_summary summary{};
    if (tarn_mux_get_summary(pMux, &summary) != TARN_MUX_OK) return nullptr;
    GValue streams = G_VALUE_INIT;
    gst_value_array_init(&streams, static_cast<guint>(summary.stream_count));
    for (int i = 0; i < summary.stream_count; ++i) {
        const tarn_mux_stream_summary& stream = summary.streams[i];
        GValue entry = G_VALUE_INIT;
        g_value_init(&entry, GST_TYPE_STRUCTURE);
        // The arguments are variadic, so each value must have exactly the width its GType reads;
        // hence the explicit guint and guint64 conversions.
        GstStructure* pStream = gst_structure_new(
            "stream", "pad", G_TYPE_STRING, pPadNames[i] != nullptr ? pPadNames[i] : "",
            "stream-id", G_TYPE_UINT, guint{stream.stream_id}, "kind", G_TYPE_STRING,
            stream.is_video ? "video" : "audio", "frames", G_TYPE_UINT64, guint64{stream.frames},
            "bytes", G_TYPE_UINT64, guint64{stream.bytes}, "duration", G_TYPE_UINT64,
            static_cast<guint64>(stream.duration_ns), nullptr);
        AddFormat(pMux, i, pStream);
        // Ownership of pStream passes to the entry, so the fields have to be complete by now.
        g_value_take_boxed(&entry, pStream);
        gst_value_array_append_and_take_value(&streams, &entry);
    }
    GstStructure* pSummary = gst_structure_new(
        "tarn-mux-summary", "timing", G_TYPE_STRING, szTiming, "output-bytes", G_TYPE_UINT64,
        guint64{summary.output_bytes}, "packs", G_TYPE_UINT64, guint64{summary.packs},
        "overhead-bytes", G_TYPE_UINT64, guint64{summary.overhead_bytes}, nullptr);
    // Takes over the array's contents, so streams must not be unset afterwards.
    gst_structure_take_value(pSummary, "streams", &streams);
    return pSummary;
}

}  // namespace tarn::gst
