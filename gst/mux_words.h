// The library's failures as GStreamer error messages: the library's own words are the message,
// the kind of failure and the pad the debug text.
#pragma once

#include <gst/gst.h>
#include <tarn/mux.h>

namespace tarn::gst {

// Posts an error for a call that returned result; pPad may be null. Returns GST_FLOW_ERROR.
GstFlowReturn PostLibraryError(GstElement* pElement, tarn_mux_result result, GstPad* pPad);

}  // namespace tarn::gst
