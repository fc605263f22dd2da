/*
 * Turns a library result into an error message posted by the element: the result picks the domain
 * and code, and the text comes from the library. PostLibraryError returns GST_FLOW_ERROR whatever
 * the result, so a caller can return its value directly.
 */
#include "gst/mux_words.h"

#include <string>

namespace tarn::gst {

namespace {

// Output failures are the resource's; refused streams the stream's format; the rest the mux's.
GQuark ErrorDomain(tarn_mux_result result, gint* pCode) {
    switch (result) {
        case TARN_MUX_E_OUTPUT:
        case TARN_MUX_E_CALLBACK:
            *pCode = GST_RESOURCE_ERROR_WRITE;
            return GST_RESOURCE_ERROR;
        case TARN_MUX_E_NO_MEMORY:
            *pCode = GST_CORE_ERROR_FAILED;
            return GST_CORE_ERROR;
        case TARN_MUX_E_UNSUPPORTED:
        case TARN_MUX_E_TOO_LARGE:
            *pCode = GST_STREAM_ERROR_FORMAT;
            return GST_STREAM_ERROR;
        default:
            *pCode = GST_STREAM_ERROR_MUX;
            return GST_STREAM_ERROR;
    }
}

}  // namespace

GstFlowReturn PostLibraryError(GstElement* pElement, tarn_mux_result result, GstPad* pPad) {
    std::string reason = tarn_mux_reason();
    // The general text of the result stands in when the library has no particular reason to give.
    if (reason.empty()) reason = tarn_mux_error_text(result);
    std::string debug = tarn_mux_error_text(result);
    if (pPad != nullptr) debug += std::string(" (pad ") + GST_PAD_NAME(pPad) + ")";
    gint code = 0;
    const GQuark domain = ErrorDomain(result, &code);
    // gst_element_message_full takes ownership of both strings and frees them, hence the g_strdup
    // copies.
    gst_element_message_full(pElement, GST_MESSAGE_ERROR, domain, code, g_strdup(reason.c_str()),
                             g_strdup(debug.c_str()), __FILE__, GST_FUNCTION, __LINE__);
    return GST_FLOW_ERROR;
}

}  // namespace tarn::gst
