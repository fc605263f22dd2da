/*
 * Implements a GStreamer aggregator that feeds parsed MPEG video and audio frames to the tarn_mux
 * library and pushes the system stream it writes. Aggregate drives the work: it waits for data,
 * adds the streams, then ends finished streams and writes the earliest queued buffer, and finishes
 * the library once no stream goes on. The library hands its bytes to CollectOutput, which queues
 * them in pOutput until PushOutput sends them downstream. Start must open the library before
 * Aggregate runs, and Stop resets the pads for another run. While the element runs, bStreaming,
 * timing and pSummary are changed under the object lock.
 */
#include "gst/tarn_mpeg1_mux.h"

#include <algorithm>
#include <vector>

#include "gst/mux_summary.h"
#include "gst/mux_words.h"
#include "gst/tarn_mux_pad.h"

using tarn::gst::PostLibraryError;

// The category is static to this source and must be initialised in class_init before anything logs
// to it.
GST_DEBUG_CATEGORY_STATIC(tarn_mux_debug);
#define GST_CAT_DEFAULT tarn_mux_debug

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_TIMING, PROP_SUMMARY };

constexpr GstTarnMuxTiming kDefaultTiming = GST_TARN_MUX_TIMING_DECODER;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr size_t kSequenceHeaderBytes = 12;
// Frames whose buffers carry no duration: a picture at 23.976 frames a second, 1152 samples at
// 16 kHz (the longest MPEG audio frame the multiplexer takes).
constexpr GstClockTime kLongestVideoFrame = GST_SECOND * 1001 / 24000 + 1;
// This comes to exactly 72,000,000 ns. The video value above is 41,708,333.3 ns, which integer
// division cuts short, so it has 1 added to stay an upper bound.
constexpr GstClockTime kLongestAudioFrame = GST_SECOND * 1152 / 16000;

// parsed=true matters: WriteBuffer hands each buffer to the picture clock as one whole coded
// picture, and a picture split over two buffers would upset its count.
GstStaticPadTemplate g_videoTemplate = GST_STATIC_PAD_TEMPLATE(
    "video_%u", GST_PAD_SINK, GST_PAD_REQUEST,
    GST_STATIC_CAPS("video/mpeg, mpegversion=(int)1, systemstream=(boolean)false, "
                    "parsed=(boolean)true"));
GstStaticPadTemplate g_audioTemplate = GST_STATIC_PAD_TEMPLATE(
    "audio_%u", GST_PAD_SINK, GST_PAD_REQUEST,
    GST_STATIC_CAPS("audio/mpeg, mpegversion=(int)1, layer=(int)[1,3], parsed=(boolean)true"));
GstStaticPadTemplate g_srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/mpeg, mpegversion=(int)1, systemstream=(boolean)true"));

}  // namespace

// Registers the enum type on first use. g_once_init_enter lets one thread register while others
// wait, so the type is registered once however many threads ask for it.
GType gst_tarn_mux_timing_get_type(void) {
    static GType s_type = 0;
    // GLib keeps a pointer to this table instead of copying it, so it must be static. The all-zero
    // entry ends it.
    static const GEnumValue kValues[] = {
        {GST_TARN_MUX_TIMING_DECODER,
         "Decoder timing: a stream the standard's system target decoder plays", "decoder"},
        {GST_TARN_MUX_TIMING_BLOCK, "Block timing: the SCR and time stamps of each block", "block"},
        {0, nullptr, nullptr}};
    if (g_once_init_enter(&s_type)) {
        g_once_init_leave(&s_type, g_enum_register_static("GstTarnMuxTiming", kValues));
    }
    return s_type;
}

// Also defines gst_tarn_mpeg1_mux_parent_class, through which SinkEvent and Finalize chain up.
G_DEFINE_TYPE(GstTarnMpeg1Mux, gst_tarn_mpeg1_mux, GST_TYPE_AGGREGATOR)
GST_ELEMENT_REGISTER_DEFINE(tarnmpeg1mux, "tarnmpeg1mux", GST_RANK_PRIMARY, GST_TYPE_TARN_MPEG1_MUX)

namespace {

// The write callback: runs on the streaming thread inside tarn_mux_write / tarn_mux_finish.
int CollectOutput(void* pContext, const void* pData, size_t cbData) {
    GstTarnMpeg1Mux* pSelf = static_cast<GstTarnMpeg1Mux*>(pContext);
    // The bytes are copied, so the buffer does not depend on the library's memory after the
    // callback returns. Pushing is left to PushOutput, so no buffer goes downstream in the middle
    // of a library call.
    GstBuffer* pBuffer = gst_buffer_new_memdup(pData, cbData);
    if (pBuffer == nullptr) return 1;
    // The offsets are byte positions in the whole output: two writes of 2048 bytes give buffers
    // marked 0 to 2048 and 2048 to 4096.
    GST_BUFFER_OFFSET(pBuffer) = pSelf->llOutputOffset;
    pSelf->llOutputOffset += cbData;
    GST_BUFFER_OFFSET_END(pBuffer) = pSelf->llOutputOffset;
    g_ptr_array_add(pSelf->pOutput, pBuffer);
    return 0;
}

// The library's and the multiplexer's warnings, in tarnmux's words; on the thread of the call.
void PostLibraryWarning(void* pContext, const char* szMessage) {
    GstTarnMpeg1Mux* pSelf = static_cast<GstTarnMpeg1Mux*>(pContext);
    // The message goes in as an argument of "%s", so that a percent sign in it is not read as a
    // format.
    GST_ELEMENT_WARNING(pSelf, STREAM, MUX, ("%s", szMessage), (nullptr));
}

// Pushes what the last library call wrote; after a failed push the rest is dropped.
GstFlowReturn PushOutput(GstTarnMpeg1Mux* pSelf) {
    GstFlowReturn flow = GST_FLOW_OK;
    for (guint i = 0; i < pSelf->pOutput->len; ++i) {
        GstBuffer* pBuffer = static_cast<GstBuffer*>(g_ptr_array_index(pSelf->pOutput, i));
        if (flow == GST_FLOW_OK) {
            // gst_aggregator_finish_buffer takes the buffer's reference even when it fails, so
            // only the buffers after a failure need an unref here.
            flow = gst_aggregator_finish_buffer(GST_AGGREGATOR(pSelf), pBuffer);
        } else {
            gst_buffer_unref(pBuffer);
        }
    }
    // pOutput has no free function, so this only empties the array. The references have already
    // been given away or dropped in the loop.
    g_ptr_array_set_size(pSelf->pOutput, 0);
    return flow;
}

// Frees output that was never pushed. Such buffers remain when a library call writes something and
// then fails, because the error paths return without calling PushOutput.
void DropOutput(GstTarnMpeg1Mux* pSelf) {
    for (guint i = 0; i < pSelf->pOutput->len; ++i) {
        gst_buffer_unref(static_cast<GstBuffer*>(g_ptr_array_index(pSelf->pOutput, i)));
    }
    g_ptr_array_set_size(pSelf->pOutput, 0);
}

// The sink pads with a reference each, in the order they were requested.
std::vector<GstTarnMuxPad*> SinkPads(GstTarnMpeg1Mux* pSelf) {
    std::vector<GstTarnMuxPad*> pads;
    // An application thread may release a pad at any moment. The lock keeps the list steady while
    // it is walked, and the references keep the pads alive after it is let go.
    GST_OBJECT_LOCK(pSelf);
    for (GList* p = GST_ELEMENT(pSelf)->sinkpads; p != nullptr; p = p->next) {
        pads.push_back(GST_TARN_MUX_PAD(gst_object_ref(p->data)));
    }
    GST_OBJECT_UNLOCK(pSelf);
    return pads;
}

// Gives back the references SinkPads took. It must be called on every path out of a function that
// called SinkPads, or released pads are never freed.
void UnrefPads(std::vector<GstTarnMuxPad*>& pads) {
    for (GstTarnMuxPad* pPad : pads) gst_object_unref(pPad);
    pads.clear();
}

// The bytes a video stream is described by: from the first buffer's sequence header on, or
// the caps' codec_data when the buffer has none.
tarn_mux_result AddVideo(GstTarnMpeg1Mux* pSelf, GstTarnMuxPad* pPad, const GstMapInfo& first) {
    const size_t iHeader = tarn::gst::FindStartCode(first.data, first.size, 0, kSequenceHeaderCode);
    GstMapInfo codec{};
    const uint8_t* pHeader = first.data + iHeader;
    size_t cbHeader = first.size - iHeader;
    // FindStartCode returns the size when it finds nothing, so equality means that the buffer has
    // no sequence header. Without codec_data too, the library is given an empty range.
    const bool bCodec = iHeader == first.size && pPad->pCodecData != nullptr &&
                        gst_buffer_map(pPad->pCodecData, &codec, GST_MAP_READ);
    if (bCodec) {
        pHeader = codec.data;
        cbHeader = codec.size;
    }
    const tarn_mux_result result =
        tarn_mux_add_video(pSelf->pMux, pHeader, cbHeader, &pPad->nStream);
    uint32_t uNum = 0;
    uint32_t uDen = 1;
    // Byte 7 follows the 4-byte start code and 3 bytes of picture size, and its low four bits are
    // the frame rate code: 0x13 gives code 3, which is 25/1. With a reserved code or a short
    // header the clock keeps no rate, derives no times, and pictures without a PTS go to the
    // library untimed.
    if (result == TARN_MUX_OK && cbHeader >= kSequenceHeaderBytes &&
        tarn::gst::Mpeg1FrameRate(pHeader[7] & 0x0F, &uNum, &uDen)) {
        pPad->clock.SetRate(uNum, uDen);
    }
    // pHeader may point into the codec_data, so the unmap has to wait until the frame rate has
    // been read.
    if (bCodec) gst_buffer_unmap(pPad->pCodecData, &codec);
    return result;
}

// Describes one stream to the library from its first buffer, which is only read here. On success
// the pad holds its stream number, and the two per-stream arrays grow by one entry.
GstFlowReturn AddStream(GstTarnMpeg1Mux* pSelf, GstTarnMuxPad* pPad, GstBuffer* pFirst) {
    GstMapInfo map{};
    if (!gst_buffer_map(pFirst, &map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(pSelf, RESOURCE, READ,
                          ("cannot read the first buffer of %s", GST_PAD_NAME(pPad)), (nullptr));
        return GST_FLOW_ERROR;
    }
    const tarn_mux_result result =
        pPad->bVideo ? AddVideo(pSelf, pPad, map)
                     : tarn_mux_add_audio(pSelf->pMux, map.data, map.size, &pPad->nStream);
    gst_buffer_unmap(pFirst, &map);
    if (result != TARN_MUX_OK) {
        // A negative number marks a pad without a stream, which EndStreams, EarliestPad and
        // LongestFrame pass over.
        pPad->nStream = -1;
        return PostLibraryError(GST_ELEMENT(pSelf), result, GST_PAD(pPad));
    }
    // g_array_append_val takes the address of its argument, so the value needs a variable. Both
    // arrays are indexed by stream number and must therefore grow together, in the order the
    // streams are added.
    const gboolean bEnded = FALSE;
    g_array_append_val(pSelf->pStreamEnded, bEnded);
    // The name is copied because the pad may be released before Finish puts it in the summary.
    g_ptr_array_add(pSelf->pStreamPads, g_strdup(GST_PAD_NAME(pPad)));
    return GST_FLOW_OK;
}

// The longest frame among the first buffers: after a flush, a frame waits in the library only
// until every other stream holds a frame that starts no earlier, about one frame of each.
GstClockTime LongestFrame(std::vector<GstTarnMuxPad*>& pads) {
    GstClockTime longest = 0;
    for (GstTarnMuxPad* pPad : pads) {
        if (pPad->nStream < 0) continue;
        GstClockTime frame = kLongestAudioFrame;
        // Peeking returns a reference of its own and leaves the buffer queued. At this point the
        // queued buffer is still the stream's first, as nothing has been popped yet.
        GstBuffer* pFirst = gst_aggregator_pad_peek_buffer(GST_AGGREGATOR_PAD(pPad));
        if (pFirst != nullptr && GST_BUFFER_DURATION_IS_VALID(pFirst)) {
            frame = GST_BUFFER_DURATION(pFirst);
        } else if (pPad->bVideo) {
            frame = kLongestVideoFrame;
        }
        if (pFirst != nullptr) gst_buffer_unref(pFirst);
        longest = std::max(longest, frame);
    }
    return longest;
}

// Live: what the element adds to upstream's latency, posted so that the pipeline asks again.
void SetLatency(GstTarnMpeg1Mux* pSelf, std::vector<GstTarnMuxPad*>& pads) {
    // gst_aggregator_get_latency gives GST_CLOCK_TIME_NONE when upstream is not live. bLive also
    // makes WriteBuffer flush the library after each buffer.
    pSelf->bLive = GST_CLOCK_TIME_IS_VALID(gst_aggregator_get_latency(GST_AGGREGATOR(pSelf)));
    if (!pSelf->bLive) return;
    const GstClockTime latency = LongestFrame(pads);
    // With video at 25 frames a second (40 ms) and audio frames of 24 ms, the latency is 40 ms, as
    // both minimum and maximum.
    gst_aggregator_set_latency(GST_AGGREGATOR(pSelf), latency, latency);
    gst_element_post_message(GST_ELEMENT(pSelf), gst_message_new_latency(GST_OBJECT(pSelf)));
}

// Adds a stream for every pad once each has its first buffer or has ended; a pad that ended
// without data is left out. GST_FLOW_CUSTOM_SUCCESS: not every pad has data yet.
GstFlowReturn StartStreams(GstTarnMpeg1Mux* pSelf, std::vector<GstTarnMuxPad*>& pads) {
    for (GstTarnMuxPad* pPad : pads) {
        // A pad that is neither at its end nor holding data may still bring a stream, and streams
        // cannot be added once writing has begun, so nothing is added until all are settled.
        if (!gst_aggregator_pad_has_buffer(GST_AGGREGATOR_PAD(pPad)) &&
            !gst_aggregator_pad_is_eos(GST_AGGREGATOR_PAD(pPad))) {
            return GST_FLOW_CUSTOM_SUCCESS;
        }
    }
    // The property can be set from another thread, so the value is copied under the lock and the
    // library is called outside it.
    GST_OBJECT_LOCK(pSelf);
    const GstTarnMuxTiming timing = pSelf->timing;
    GST_OBJECT_UNLOCK(pSelf);
    const tarn_mux_result timed = tarn_mux_set_timing(
        pSelf->pMux,
        timing == GST_TARN_MUX_TIMING_BLOCK ? TARN_MUX_TIMING_BLOCK : TARN_MUX_TIMING_DECODER);
    if (timed != TARN_MUX_OK) return PostLibraryError(GST_ELEMENT(pSelf), timed, nullptr);
    for (GstTarnMuxPad* pPad : pads) {
        // The buffer is only peeked, so it stays queued and is later written as the stream's first
        // frame.
        GstBuffer* pFirst = gst_aggregator_pad_peek_buffer(GST_AGGREGATOR_PAD(pPad));
        if (pFirst == nullptr) {
            // The pad keeps nStream at -1 and counts as ended, so it neither supplies buffers nor
            // holds up the finish.
            pPad->bEnded = TRUE;
            GST_ELEMENT_WARNING(
                pSelf, STREAM, MUX,
                ("%s ended before its first frame: the stream is left out", GST_PAD_NAME(pPad)),
                (nullptr));
            continue;
        }
        const GstFlowReturn flow = AddStream(pSelf, pPad, pFirst);
        gst_buffer_unref(pFirst);
        if (flow != GST_FLOW_OK) return flow;
    }
    // From here CreateNewPad refuses further pads. It reads the flag under the same lock.
    GST_OBJECT_LOCK(pSelf);
    pSelf->bStreaming = TRUE;
    GST_OBJECT_UNLOCK(pSelf);
    // This comes after the streams are added, because LongestFrame skips pads that have no stream
    // number.
    SetLatency(pSelf, pads);
    return GST_FLOW_OK;
}

// Converts a buffer time to running time, which makes pads with different segments comparable. In
// a plain segment starting at 10 s, a time of 10.04 s becomes 40,000,000 ns. An unset time, or one
// outside the segment, gives -1.
int64_t RunningTime(GstTarnMuxPad* pPad, GstClockTime time) {
    if (!GST_CLOCK_TIME_IS_VALID(time)) return -1;
    // The pad's segment can be changed by events, so it is read under the pad's own lock.
    GST_OBJECT_LOCK(pPad);
    const GstClockTime running =
        gst_segment_to_running_time(&GST_AGGREGATOR_PAD(pPad)->segment, GST_FORMAT_TIME, time);
    GST_OBJECT_UNLOCK(pPad);
    return GST_CLOCK_TIME_IS_VALID(running) ? static_cast<int64_t>(running) : -1;
}

// The time a buffer is ordered by: its decoding time, else its presentation time.
int64_t OrderTime(GstTarnMuxPad* pPad, GstBuffer* pBuffer) {
    // Decoding time comes first because buffers arrive in decoding order, in which the
    // presentation times of reordered pictures go up and down.
    const int64_t llDts = RunningTime(pPad, GST_BUFFER_DTS(pBuffer));
    return llDts >= 0 ? llDts : RunningTime(pPad, GST_BUFFER_PTS(pBuffer));
}

// Writes one buffer to the library and pushes whatever output that produced. The caller keeps its
// reference to the buffer.
GstFlowReturn WriteBuffer(GstTarnMpeg1Mux* pSelf, GstTarnMuxPad* pPad, GstBuffer* pBuffer) {
    GstMapInfo map{};
    if (!gst_buffer_map(pBuffer, &map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(pSelf, RESOURCE, READ, ("cannot read a buffer of %s", GST_PAD_NAME(pPad)),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    int64_t llPts = RunningTime(pPad, GST_BUFFER_PTS(pBuffer));
    int64_t llDts = RunningTime(pPad, GST_BUFFER_DTS(pBuffer));
    if (pPad->bVideo) {
        // Every picture goes through the clock, so that it counts them in decode order.
        const int64_t llDerived = pPad->clock.PresentationTime(map.data, map.size, llDts);
        // A parser's DTS alone (mpegvideoparse's) counts pictures in coded order with no
        // reordering delay: it is no decoding time, only the clock the PTS is derived on. While
        // that clock agrees with the library's, the picture goes untimed, and the library gives
        // it the presentation and decoding times tarnmux's source gives.
        if (llPts < 0) {
            // llLibraryOffset starts at 0. At 25 pictures a second, a first DTS of 1 s gives an
            // offset of 1 s, so that picture is sent with its derived PTS and the offset is
            // stored. The next DTS, 1.04 s, less its index time of 0.04 s gives 1 s again, so that
            // picture goes untimed. A jump in the DTS changes the offset and brings a new time
            // stamp.
            if (llDerived >= 0 && pPad->clock.LastOffset() != pPad->llLibraryOffset) {
                llPts = llDerived;
                pPad->llLibraryOffset = pPad->clock.LastOffset();
            }
            llDts = -1;
        }
    }
    tarn_mux_result result = TARN_MUX_OK;
    // Empty buffers and gap buffers carry no frame, so nothing is written for them, though a live
    // flush and the push below still happen.
    if (map.size > 0 && !GST_BUFFER_FLAG_IS_SET(pBuffer, GST_BUFFER_FLAG_GAP)) {
        const unsigned uFlags =
            GST_BUFFER_FLAG_IS_SET(pBuffer, GST_BUFFER_FLAG_DELTA_UNIT) ? 0u : TARN_MUX_SYNC;
        // A DTS is passed only for video and only when it lies before the PTS: with a PTS of 80
        // ms, a DTS of 40 ms is passed and one of 80 ms is not.
        const bool bDecodeTimed = pPad->bVideo && llPts >= 0 && llDts >= 0 && llDts < llPts;
        result = tarn_mux_write_dts(pSelf->pMux, pPad->nStream, map.data, map.size,
                                    llPts >= 0 ? llPts : TARN_MUX_NO_TIME,
                                    bDecodeTimed ? llDts : TARN_MUX_NO_TIME, uFlags);
    }
    gst_buffer_unmap(pBuffer, &map);
    // Live: what the multiplexer can write leaves now, not once an output sample is full.
    if (result == TARN_MUX_OK && pSelf->bLive) result = tarn_mux_flush(pSelf->pMux);
    if (result != TARN_MUX_OK) return PostLibraryError(GST_ELEMENT(pSelf), result, GST_PAD(pPad));
    return PushOutput(pSelf);
}

// Ends one stream in the library and pushes what that released. The flag is set before the call,
// so that EndStreams does not end the same stream a second time.
GstFlowReturn EndStream(GstTarnMpeg1Mux* pSelf, int nStream) {
    g_array_index(pSelf->pStreamEnded, gboolean, nStream) = TRUE;
    const tarn_mux_result result = tarn_mux_end_stream(pSelf->pMux, nStream);
    if (result != TARN_MUX_OK) return PostLibraryError(GST_ELEMENT(pSelf), result, nullptr);
    return PushOutput(pSelf);
}

// Ends the library's streams whose pads have ended, or were released: a released pad is no
// longer among the sink pads, so that no other thread touches what the streaming thread keeps.
GstFlowReturn EndStreams(GstTarnMpeg1Mux* pSelf, std::vector<GstTarnMuxPad*>& pads) {
    // Marks, by stream number, which streams still have a pad. With streams 0, 1 and 2 and the pad
    // of stream 1 released, entry 1 stays false and the second loop ends that stream.
    std::vector<bool> present(pSelf->pStreamEnded->len, false);
    GstFlowReturn flow = GST_FLOW_OK;
    for (GstTarnMuxPad* pPad : pads) {
        if (pPad->nStream < 0) continue;
        present[pPad->nStream] = true;
        // End of stream alone is not enough: a buffer still queued on the pad has to be written
        // before its stream is ended.
        if (flow == GST_FLOW_OK && !pPad->bEnded &&
            gst_aggregator_pad_is_eos(GST_AGGREGATOR_PAD(pPad)) &&
            !gst_aggregator_pad_has_buffer(GST_AGGREGATOR_PAD(pPad))) {
            pPad->bEnded = TRUE;
            flow = EndStream(pSelf, pPad->nStream);
        }
    }
    for (guint i = 0; i < pSelf->pStreamEnded->len && flow == GST_FLOW_OK; ++i) {
        if (!present[i] && !g_array_index(pSelf->pStreamEnded, gboolean, i)) {
            flow = EndStream(pSelf, static_cast<int>(i));
        }
    }
    return flow;
}

// Completes the output, then publishes the summary as the property and as an element message.
// GST_FLOW_EOS tells the base class to send end of stream downstream.
GstFlowReturn Finish(GstTarnMpeg1Mux* pSelf) {
    const tarn_mux_result result = tarn_mux_finish(pSelf->pMux);
    if (result != TARN_MUX_OK) return PostLibraryError(GST_ELEMENT(pSelf), result, nullptr);
    const GstFlowReturn flow = PushOutput(pSelf);
    if (flow != GST_FLOW_OK) return flow;
    // The pads of the library's streams, by stream number, released ones too.
    std::vector<const char*> szNames(TARN_MUX_MAX_STREAMS, nullptr);
    for (guint i = 0; i < pSelf->pStreamPads->len && i < szNames.size(); ++i) {
        szNames[i] = static_cast<const char*>(g_ptr_array_index(pSelf->pStreamPads, i));
    }
    GST_OBJECT_LOCK(pSelf);
    const bool bBlock = pSelf->timing == GST_TARN_MUX_TIMING_BLOCK;
    GST_OBJECT_UNLOCK(pSelf);
    GstStructure* pSummary =
        tarn::gst::MakeSummary(pSelf->pMux, szNames.data(), bBlock ? "block" : "decoder");
    if (pSummary != nullptr) {
        GST_OBJECT_LOCK(pSelf);
        if (pSelf->pSummary != nullptr) gst_structure_free(pSelf->pSummary);
        // The message below takes ownership of pSummary, so the copy for the property is made
        // first.
        pSelf->pSummary = gst_structure_copy(pSummary);
        GST_OBJECT_UNLOCK(pSelf);
        gst_element_post_message(GST_ELEMENT(pSelf),
                                 gst_message_new_element(GST_OBJECT(pSelf), pSummary));
        // The notification is sent without the object lock, because a handler that reads the
        // property enters GetProperty, which takes that lock.
        g_object_notify(G_OBJECT(pSelf), "summary");
    }
    return GST_FLOW_EOS;
}

// The earliest buffer among the pads of streams that go on; null when none has one.
GstTarnMuxPad* EarliestPad(std::vector<GstTarnMuxPad*>& pads, bool* pbAllEnded) {
    GstTarnMuxPad* pBest = nullptr;
    int64_t llBest = 0;
    *pbAllEnded = true;
    for (GstTarnMuxPad* pPad : pads) {
        // Left-out and ended pads do not count. A pad that goes on but has no buffer does clear
        // *pbAllEnded, so Aggregate then waits instead of finishing.
        if (pPad->bEnded || pPad->nStream < 0) continue;
        *pbAllEnded = false;
        GstBuffer* pBuffer = gst_aggregator_pad_peek_buffer(GST_AGGREGATOR_PAD(pPad));
        if (pBuffer == nullptr) continue;
        const int64_t llTime = OrderTime(pPad, pBuffer);
        gst_buffer_unref(pBuffer);
        // Equal times keep the pad found first: with pads at 40, 0 and 0 ms, in that order, the
        // second is chosen.
        if (pBest == nullptr || (llTime >= 0 && llTime < llBest)) {
            pBest = pPad;
            llBest = llTime;
        }
    }
    return pBest;
}

// Does one step on the streaming thread and writes at most one buffer, so the base class calls it
// again for the next. bTimeout is not needed, since the pads themselves show which have data.
GstFlowReturn Aggregate(GstAggregator* pAggregator, gboolean bTimeout) {
    (void)bTimeout;
    GstTarnMpeg1Mux* pSelf = GST_TARN_MPEG1_MUX(pAggregator);
    std::vector<GstTarnMuxPad*> pads = SinkPads(pSelf);
    GstFlowReturn flow = GST_FLOW_OK;
    if (!pSelf->bStreaming) {
        flow = StartStreams(pSelf, pads);
        // This value is a private signal from StartStreams. It becomes GST_FLOW_OK, so that the
        // base class calls again when there is more data.
        if (flow == GST_FLOW_CUSTOM_SUCCESS) {
            UnrefPads(pads);
            return GST_FLOW_OK;
        }
    }
    // Ended streams are settled before a pad is chosen, since EarliestPad relies on bEnded to tell
    // a finished pad from one that is merely empty.
    if (flow == GST_FLOW_OK) flow = EndStreams(pSelf, pads);
    if (flow == GST_FLOW_OK) {
        bool bAllEnded = false;
        GstTarnMuxPad* pPad = EarliestPad(pads, &bAllEnded);
        if (pPad != nullptr) {
            GstBuffer* pBuffer = gst_aggregator_pad_pop_buffer(GST_AGGREGATOR_PAD(pPad));
            flow = WriteBuffer(pSelf, pPad, pBuffer);
            gst_buffer_unref(pBuffer);
        } else if (bAllEnded) {
            flow = Finish(pSelf);
        }
    }
    UnrefPads(pads);
    return flow;
}

// Keeps the codec_data of the latest caps for AddVideo, then passes the event to the parent class.
gboolean SinkEvent(GstAggregator* pAggregator, GstAggregatorPad* pAggPad, GstEvent* pEvent) {
    if (GST_EVENT_TYPE(pEvent) == GST_EVENT_CAPS) {
        GstTarnMuxPad* pPad = GST_TARN_MUX_PAD(pAggPad);
        GstCaps* pCaps = nullptr;
        gst_event_parse_caps(pEvent, &pCaps);
        const GValue* pCodec =
            gst_structure_get_value(gst_caps_get_structure(pCaps, 0), "codec_data");
        // The old data is dropped even when the new caps have none, so that a header from earlier
        // caps is not used for the new ones.
        gst_clear_buffer(&pPad->pCodecData);
        if (pCodec != nullptr && G_VALUE_HOLDS(pCodec, GST_TYPE_BUFFER)) {
            pPad->pCodecData = gst_buffer_ref(gst_value_get_buffer(pCodec));
        }
    }
    // The parent takes ownership of the event, and the caps are borrowed from it, so they must be
    // read before this call.
    return GST_AGGREGATOR_CLASS(gst_tarn_mpeg1_mux_parent_class)
        ->sink_event(pAggregator, pAggPad, pEvent);
}

// Refuses a pad the library could not take: the 17th, or one after the streams were added.
const char* PadRefusal(GstTarnMpeg1Mux* pSelf) {
    // The caller holds the object lock, which guards both this flag and the pad count. The texts
    // are literals, so they stay valid after unlocking.
    if (pSelf->bStreaming) {
        return "cannot add a stream: streams are added before the first write";
    }
    if (GST_ELEMENT(pSelf)->numsinkpads >= TARN_MUX_MAX_STREAMS) {
        return "too many streams: at most 16 can be muxed";
    }
    return nullptr;
}

// gst_element_get_static_pad takes the element's lock, so this must be called without it. The pad
// it returns carries a reference, which is dropped here.
bool PadNameFree(GstTarnMpeg1Mux* pSelf, const gchar* szName) {
    GstPad* pExisting = gst_element_get_static_pad(GST_ELEMENT(pSelf), szName);
    if (pExisting == nullptr) return true;
    gst_object_unref(pExisting);
    return false;
}

// video_N / audio_N: the name asked for when it is free, else the lowest free N.
gchar* PadName(GstTarnMpeg1Mux* pSelf, GstPadTemplate* pTemplate, const gchar* szRequested) {
    const bool bVideo = g_str_has_prefix(GST_PAD_TEMPLATE_NAME_TEMPLATE(pTemplate), "video");
    const char* szKind = bVideo ? "video" : "audio";
    // With video_0 and video_2 in use, a request for video_2 gets video_1. A name of the wrong
    // kind, such as audio_0 on the video template, is passed over in the same way. The caller
    // frees the result.
    if (szRequested != nullptr && g_str_has_prefix(szRequested, szKind) &&
        PadNameFree(pSelf, szRequested)) {
        return g_strdup(szRequested);
    }
    for (guint n = 0;; ++n) {
        gchar* szName = g_strdup_printf("%s_%u", szKind, n);
        if (PadNameFree(pSelf, szName)) return szName;
        g_free(szName);
    }
}

GstAggregatorPad* CreateNewPad(GstAggregator* pAggregator, GstPadTemplate* pTemplate,
                               const gchar* szRequested, const GstCaps* pCaps) {
    (void)pCaps;
    GstTarnMpeg1Mux* pSelf = GST_TARN_MPEG1_MUX(pAggregator);
    GST_OBJECT_LOCK(pSelf);
    const char* szRefusal = PadRefusal(pSelf);
    // Unlocked before the warning and before PadName, since both take the object lock themselves.
    GST_OBJECT_UNLOCK(pSelf);
    if (szRefusal != nullptr) {
        GST_ELEMENT_WARNING(pSelf, STREAM, MUX, ("%s", szRefusal), (nullptr));
        return nullptr;
    }
    gchar* szName = PadName(pSelf, pTemplate, szRequested);
    GstTarnMuxPad* pPad =
        GST_TARN_MUX_PAD(g_object_new(GST_TYPE_TARN_MUX_PAD, "name", szName, "direction",
                                      GST_PAD_SINK, "template", pTemplate, nullptr));
    g_free(szName);
    pPad->bVideo = g_str_has_prefix(GST_PAD_TEMPLATE_NAME_TEMPLATE(pTemplate), "video");
    return GST_AGGREGATOR_PAD(pPad);
}

// Opens the library and clears what the previous run left: the output offset, the per-stream
// arrays and the summary. A FALSE return stops the element from starting.
gboolean Start(GstAggregator* pAggregator) {
    GstTarnMpeg1Mux* pSelf = GST_TARN_MPEG1_MUX(pAggregator);
    pSelf->llOutputOffset = 0;
    pSelf->bLive = FALSE;
    // The element itself is the callback's context, so the library must be closed before the
    // element is freed.
    const tarn_mux_result result = tarn_mux_open_callback(CollectOutput, pSelf, &pSelf->pMux);
    if (result != TARN_MUX_OK) {
        PostLibraryError(GST_ELEMENT(pSelf), result, nullptr);
        return FALSE;
    }
    tarn_mux_set_log(pSelf->pMux, PostLibraryWarning, pSelf);
    g_array_set_size(pSelf->pStreamEnded, 0);
    g_ptr_array_set_size(pSelf->pStreamPads, 0);
    GST_OBJECT_LOCK(pSelf);
    pSelf->bStreaming = FALSE;
    if (pSelf->pSummary != nullptr) gst_structure_free(pSelf->pSummary);
    pSelf->pSummary = nullptr;
    GST_OBJECT_UNLOCK(pSelf);
    return TRUE;
}

// Closes the library first, so that no callback can add output after DropOutput has emptied the
// queue.
gboolean Stop(GstAggregator* pAggregator) {
    GstTarnMpeg1Mux* pSelf = GST_TARN_MPEG1_MUX(pAggregator);
    tarn_mux_close(pSelf->pMux);
    pSelf->pMux = nullptr;
    DropOutput(pSelf);
    std::vector<GstTarnMuxPad*> pads = SinkPads(pSelf);
    // Pads outlive a stop, so their stream numbers, end flags and clocks are reset here. Otherwise
    // the next run would take them for already ended, or count pictures on from the old total.
    for (GstTarnMuxPad* pPad : pads) {
        pPad->nStream = -1;
        pPad->bEnded = FALSE;
        pPad->clock = tarn::gst::CPictureClock();
        pPad->llLibraryOffset = 0;
    }
    UnrefPads(pads);
    GST_OBJECT_LOCK(pSelf);
    pSelf->bStreaming = FALSE;
    GST_OBJECT_UNLOCK(pSelf);
    return TRUE;
}

void SetProperty(GObject* pObject, guint uId, const GValue* pValue, GParamSpec* pSpec) {
    GstTarnMpeg1Mux* pSelf = GST_TARN_MPEG1_MUX(pObject);
    switch (uId) {
        case PROP_TIMING:
            GST_OBJECT_LOCK(pSelf);
            pSelf->timing = static_cast<GstTarnMuxTiming>(g_value_get_enum(pValue));
            GST_OBJECT_UNLOCK(pSelf);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(pObject, uId, pSpec);
    }
}

void GetProperty(GObject* pObject, guint uId, GValue* pValue, GParamSpec* pSpec) {
    GstTarnMpeg1Mux* pSelf = GST_TARN_MPEG1_MUX(pObject);
    GST_OBJECT_LOCK(pSelf);
    switch (uId) {
        case PROP_TIMING:
            g_value_set_enum(pValue, pSelf->timing);
            break;
        case PROP_SUMMARY:
            // g_value_set_boxed copies the structure. The lock keeps Start or Finish from freeing
            // it during the copy.
            g_value_set_boxed(pValue, pSelf->pSummary);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(pObject, uId, pSpec);
    }
    GST_OBJECT_UNLOCK(pSelf);
}

void Finalize(GObject* pObject) {
    GstTarnMpeg1Mux* pSelf = GST_TARN_MPEG1_MUX(pObject);
    tarn_mux_close(pSelf->pMux);
    // The array does not unref its buffers, so they are dropped before the array itself is
    // released.
    DropOutput(pSelf);
    g_ptr_array_unref(pSelf->pOutput);
    g_array_unref(pSelf->pStreamEnded);
    g_ptr_array_unref(pSelf->pStreamPads);
    if (pSelf->pSummary != nullptr) gst_structure_free(pSelf->pSummary);
    // The parent's finalize comes last, as the instance must not be touched after it.
    G_OBJECT_CLASS(gst_tarn_mpeg1_mux_parent_class)->finalize(pObject);
}

void InstallProperties(GObjectClass* pObjectClass) {
    g_object_class_install_property(
        pObjectClass, PROP_TIMING,
        g_param_spec_enum("timing", "Timing",
                          "How the SCR and time stamps are made: decoder (the default: for "
                          "the standard's system target decoder) or block (the multiplexer's "
                          "block timing)",
                          GST_TYPE_TARN_MUX_TIMING, kDefaultTiming,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        pObjectClass, PROP_SUMMARY,
        g_param_spec_boxed("summary", "Summary",
                           "The finished stream's figures (tarn-mux-summary: output-bytes, "
                           "packs, overhead-bytes, per stream its frames, bytes and duration); "
                           "null until the stream is finished",
                           GST_TYPE_STRUCTURE,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

}  // namespace

static void gst_tarn_mpeg1_mux_class_init(GstTarnMpeg1MuxClass* pClass) {
    GObjectClass* pObjectClass = G_OBJECT_CLASS(pClass);
    GstElementClass* pElementClass = GST_ELEMENT_CLASS(pClass);
    GstAggregatorClass* pAggregatorClass = GST_AGGREGATOR_CLASS(pClass);
    GST_DEBUG_CATEGORY_INIT(tarn_mux_debug, "tarnmpeg1mux", 0, "Tarn MPEG-1 system stream muxer");
    pObjectClass->set_property = SetProperty;
    pObjectClass->get_property = GetProperty;
    pObjectClass->finalize = Finalize;
    InstallProperties(pObjectClass);
    // The base class builds its source pad from the template named "src", so this template must be
    // there before an instance is made.
    gst_element_class_add_static_pad_template_with_gtype(pElementClass, &g_srcTemplate,
                                                         GST_TYPE_AGGREGATOR_PAD);
    gst_element_class_add_static_pad_template_with_gtype(pElementClass, &g_videoTemplate,
                                                         GST_TYPE_TARN_MUX_PAD);
    gst_element_class_add_static_pad_template_with_gtype(pElementClass, &g_audioTemplate,
                                                         GST_TYPE_TARN_MUX_PAD);
    gst_element_class_set_static_metadata(
        pElementClass, "Tarn MPEG-1 system stream muxer", "Codec/Muxer",
        "Muxes MPEG-1 video and MPEG audio into an MPEG-1 system stream (ISO/IEC 11172-1) "
        "with libtarnmux",
        "Tarn developers <tarn@example.org>");
    pAggregatorClass->aggregate = Aggregate;
    pAggregatorClass->sink_event = SinkEvent;
    pAggregatorClass->create_new_pad = CreateNewPad;
    pAggregatorClass->start = Start;
    pAggregatorClass->stop = Stop;
    gst_type_mark_as_plugin_api(GST_TYPE_TARN_MUX_PAD, static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(GST_TYPE_TARN_MUX_TIMING, static_cast<GstPluginAPIFlags>(0));
}

// These arrays live as long as the instance; Start empties the per-stream ones for each run.
static void gst_tarn_mpeg1_mux_init(GstTarnMpeg1Mux* pSelf) {
    pSelf->timing = kDefaultTiming;
    pSelf->pOutput = g_ptr_array_new();
    // New elements are not zeroed, so AddStream appends an explicit FALSE.
    pSelf->pStreamEnded = g_array_new(FALSE, FALSE, sizeof(gboolean));
    // g_free releases the name copies, also when Start sets the size to 0.
    pSelf->pStreamPads = g_ptr_array_new_with_free_func(g_free);
}
