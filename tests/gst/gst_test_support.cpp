/*
 * Runs a GStreamer pipeline written as text and gathers what it reported into one PIPELINE_RUN.
 * The calling thread reads the bus until the run ends, while probes on the pads of the element
 * named "mux" note when their first buffers passed. Latencies are queried after the bus has been
 * read but before the pipeline goes to NULL, and the probes' times are collected after that, when
 * the streaming threads have stopped. A run without such an element still happens; its times and
 * latencies then stay unknown.
 */
#include "tests/gst/gst_test_support.h"

#include <gst/gst.h>
#include <stdlib.h>

#include <atomic>
#include <deque>

namespace tarn::gst::test {

namespace {

// Limits the whole run, not the wait for one message. The error text in ReadBus names the same 60
// s, so the two change together.
constexpr GstClockTime kRunLimit = 60 * GST_SECOND;

// The running time of a pad's first buffer, noted by a probe that then goes.
struct FIRST_BUFFER {
    GstElement* pPipeline;
    // Atomic because a streaming thread writes it and the thread in RunPipeline reads it. It stays
    // GST_CLOCK_TIME_NONE when no buffer came.
    std::atomic<GstClockTime> time{GST_CLOCK_TIME_NONE};
};

GstPadProbeReturn NoteFirstBuffer(GstPad*, GstPadProbeInfo*, gpointer pData) {
    FIRST_BUFFER* pFirst = static_cast<FIRST_BUFFER*>(pData);
    GstClock* pClock = gst_element_get_clock(pFirst->pPipeline);
    if (pClock != nullptr) {
        const GstClockTime now = gst_clock_get_time(pClock);
        // Running time is clock time less base time: a base time of 5 s and a clock at 5.2 s give
        // 0.2 s. Without a clock the time stays unset.
        pFirst->time = now - gst_element_get_base_time(pFirst->pPipeline);
        gst_object_unref(pClock);
    }
    return GST_PAD_PROBE_REMOVE;
}

void WatchFirstBuffer(GstPad* pPad, FIRST_BUFFER* pFirst) {
    // The probe keeps the bare pointer, so pFirst has to outlive the pipeline's streaming.
    gst_pad_add_probe(pPad, GST_PAD_PROBE_TYPE_BUFFER, NoteFirstBuffer, pFirst, nullptr);
}

std::string MessageText(GstMessage* pMessage) {
    GError* pError = nullptr;
    gchar* pszDebug = nullptr;
    if (GST_MESSAGE_TYPE(pMessage) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(pMessage, &pError, &pszDebug);
    } else {
        gst_message_parse_warning(pMessage, &pError, &pszDebug);
    }
    std::string text = pError != nullptr ? pError->message : "";
    g_clear_error(&pError);
    g_free(pszDebug);
    return text;
}

// The minimum latency the pad reports. A failed query gives GST_CLOCK_TIME_NONE, the same value as
// PIPELINE_RUN::kNoTime, so RunPipeline can store the result unconverted.
GstClockTime QueryLatency(GstPad* pPad) {
    GstQuery* pQuery = gst_query_new_latency();
    GstClockTime latency = GST_CLOCK_TIME_NONE;
    if (gst_pad_query(pPad, pQuery)) {
        gboolean bLive = FALSE;
        GstClockTime max = 0;
        gst_query_parse_latency(pQuery, &bLive, &latency, &max);
    }
    gst_query_unref(pQuery);
    return latency;
}

void ReadBus(GstElement* pPipeline, PIPELINE_RUN* pRun) {
    GstBus* pBus = gst_element_get_bus(pPipeline);
    const GstClockTime deadline = gst_util_get_timestamp() + kRunLimit;
    for (;;) {
        const GstClockTime now = gst_util_get_timestamp();
        // Tested before the subtraction below: the times are unsigned, and a deadline already past
        // would wrap into a huge wait.
        if (now >= deadline) {
            pRun->error = "the pipeline did not end within 60 s";
            break;
        }
        GstMessage* pMessage = gst_bus_timed_pop(pBus, deadline - now);
        // The wait ran out; the next turn finds the deadline reached and records the error.
        if (pMessage == nullptr) continue;
        const GstMessageType type = GST_MESSAGE_TYPE(pMessage);
        bool bDone = false;
        if (type == GST_MESSAGE_EOS) {
            pRun->bEos = bDone = true;
        } else if (type == GST_MESSAGE_ERROR) {
            pRun->error = MessageText(pMessage);
            bDone = true;
        } else if (type == GST_MESSAGE_WARNING) {
            pRun->warnings.push_back(MessageText(pMessage));
        } else if (type == GST_MESSAGE_ELEMENT &&
                   gst_message_has_name(pMessage, "tarn-mux-summary")) {
            gchar* pszText = gst_structure_to_string(gst_message_get_structure(pMessage));
            pRun->summary = pszText;
            g_free(pszText);
        }
        gst_message_unref(pMessage);
        if (bDone) break;
    }
    gst_object_unref(pBus);
}

}  // namespace

void InitGstreamer() {
    // The variables are set before gst_init because GStreamer reads them while it initializes.
    // Later calls, one for each RunPipeline, find it initialized already.
    setenv("GST_PLUGIN_PATH", TARN_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY_1_0", TARN_GST_REGISTRY, 1);
    if (TARN_GST_SANITIZED) {
        // A sanitized plugin loads only into this sanitized process, not into the plugin
        // scanner; and only it: GStreamer's own plugins leak at load for LeakSanitizer.
        setenv("GST_REGISTRY_FORK", "no", 1);
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", TARN_GST_NO_SYSTEM_PLUGINS, 1);
    }
    gst_init(nullptr, nullptr);
}

PIPELINE_RUN RunPipeline(const std::string& description) {
    InitGstreamer();
    PIPELINE_RUN run;
    GError* pError = nullptr;
    GstElement* pPipeline = gst_parse_launch(description.c_str(), &pError);
    // gst_parse_launch can return a pipeline and an error together, for instance when a part could
    // not be linked. That counts as a failure too, and the partial pipeline is released.
    if (pPipeline == nullptr || pError != nullptr) {
        run.error = pError != nullptr ? pError->message : "no pipeline";
        g_clear_error(&pError);
        if (pPipeline != nullptr) gst_object_unref(pPipeline);
        return run;
    }
    run.bBuilt = true;
    GstElement* pMux = gst_bin_get_by_name(GST_BIN(pPipeline), "mux");
    GstPad* pSrc = pMux != nullptr ? gst_element_get_static_pad(pMux, "src") : nullptr;
    FIRST_BUFFER output{pPipeline};
    // A deque, because the probes hold pointers to its elements: emplace_back leaves those already
    // there in place.
    std::deque<FIRST_BUFFER> inputs;
    if (pSrc != nullptr) {
        WatchFirstBuffer(pSrc, &output);
        // The request pads exist once the pipeline is built.
        for (GList* p = GST_ELEMENT(pMux)->sinkpads; p != nullptr; p = p->next) {
            WatchFirstBuffer(GST_PAD(p->data), &inputs.emplace_back(pPipeline));
        }
    }
    // The probes are in place by now, so the first buffer cannot slip past them.
    gst_element_set_state(pPipeline, GST_STATE_PLAYING);
    ReadBus(pPipeline, &run);
    if (pSrc != nullptr) {
        run.latency = QueryLatency(pSrc);
        gst_object_unref(pSrc);
        for (GList* p = GST_ELEMENT(pMux)->sinkpads; p != nullptr; p = p->next) {
            GstPad* pPeer = gst_pad_get_peer(GST_PAD(p->data));
            if (pPeer == nullptr) continue;
            const GstClockTime upstream = QueryLatency(pPeer);
            gst_object_unref(pPeer);
            // An unknown latency is the largest 64-bit value and would win the comparison below.
            // Of valid answers the largest stays: 20 ms and 30 ms give 30 ms.
            if (!GST_CLOCK_TIME_IS_VALID(upstream)) continue;
            if (run.upstreamLatency == PIPELINE_RUN::kNoTime || upstream > run.upstreamLatency) {
                run.upstreamLatency = upstream;
            }
        }
    }
    gst_element_set_state(pPipeline, GST_STATE_NULL);
    if (pMux != nullptr) gst_object_unref(pMux);
    gst_object_unref(pPipeline);
    run.firstOutput = output.time;
    for (const FIRST_BUFFER& input : inputs) {
        // A pad that saw no buffer is passed over. Of the others the latest first buffer counts:
        // 40 ms and 65 ms give 65 ms.
        if (input.time == GST_CLOCK_TIME_NONE) continue;
        if (run.everyInput == PIPELINE_RUN::kNoTime || input.time > run.everyInput) {
            run.everyInput = input.time;
        }
    }
    return run;
}

std::string SampleLocation(const char* pszName) {
    return std::string("\"") + TARN_SAMPLES_DIR + "/" + pszName + "\"";
}

}  // namespace tarn::gst::test
