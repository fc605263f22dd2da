// The plugin "tarn": the element tarnmpeg1mux.
#include <gst/gst.h>

#include "gst/tarn_mpeg1_mux.h"

#ifndef PACKAGE
// GST_PLUGIN_DEFINE uses PACKAGE, so it must be defined before that macro.
#define PACKAGE "tarn"
#endif

// A failed registration makes the whole plugin fail to load.
static gboolean plugin_init(GstPlugin* pPlugin) {
    return GST_ELEMENT_REGISTER(tarnmpeg1mux, pPlugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tarn,
                  "MPEG-1 system stream muxing with the Tarn multiplexer", plugin_init,
                  TARN_GST_VERSION, "Proprietary", "tarn", "https://example.org/tarn")
