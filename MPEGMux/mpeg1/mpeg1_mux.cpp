/*
 * Turns the samples arriving on the inputs into one system stream: each sample is queued, and then
 * whatever is ready is written as packs, by block timing or by decoder timing. The filter serves
 * the header writer as byte sink and stream list, and the output sink as source and taker of
 * samples, so headers and payload meet in the output sink in the order they are written.
 * OnStartStreaming numbers the streams and resets the run's state before anything is written.
 * FinishStream drains the queues and ends the stream, on the end of all inputs or on a stop.
 */
#include "MPEGMux/mpeg1/mpeg1_mux.h"

#include <algorithm>
#include <new>

#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "MPEGMux/common/sample_queue.h"
#include "MPEGMux/common/sample_queue_node.h"
#include "MPEGMux/mpeg1/mpeg1_fields.h"
#include "MPEGMux/mpeg1/mpeg1_media_types.h"
#include "platform/dshow/media_guids.h"
#include "trace/trace_message.h"
#include "trace/value_text.h"

namespace {

constexpr int kInitialInputPins = 1;
constexpr int kOutputPins = 1;
constexpr int kMaxInputPins = 16;
constexpr int kMaxOutputPins = 1;

// With at most 16 inputs the ids reach 0xCF and 0xEF at the furthest, so audio numbers cannot run
// into the video range.
constexpr int kFirstAudioStreamId = 0xC0;
constexpr int kFirstVideoStreamId = 0xE0;

Mpeg1StreamKind KindOf(const CSampleQueue* pQueue) {
    if (pQueue->m_mt.majortype == MEDIATYPE_Audio) return Mpeg1StreamKind::Audio;
    if (pQueue->m_mt.majortype == MEDIATYPE_Video) return Mpeg1StreamKind::Video;
    return Mpeg1StreamKind::Other;
}

// A negative buffer size becomes 0 before the cast; -1 would otherwise turn into almost 4 GiB and
// be announced as the largest STD bound, 8191.
MPEG1_STREAM_ENTRY EntryOf(CSampleQueue* pQueue) {
    return MPEG1_STREAM_ENTRY{pQueue->GetStreamId(), KindOf(pQueue),
                              static_cast<DWORD>(std::max(pQueue->GetBufferSize(), 0))};
}

}  // namespace

CUnknown* CMpeg1Mux::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CMpeg1Mux(pUnk, phr);
}

CMpeg1Mux::CMpeg1Mux(LPUNKNOWN pUnk, HRESULT* phr)
    : CMpeg1Mux(pUnk, phr, CDiskOrMemoryAllocator::kMemoryLimit) {}

// The header writer gets this filter twice, as the sink for its bytes and as the list of streams.
// Its constructor only stores the pointers, as it must while the filter is still being built.
CMpeg1Mux::CMpeg1Mux(LPUNKNOWN pUnk, HRESULT* phr, ULONGLONG uMemoryLimit)
    : CBaseMux(CLSID_TarnMpeg1Mux, kTarnMpeg1MuxName, pUnk, phr, kInitialInputPins, kOutputPins,
               kMaxInputPins, kMaxOutputPins, uMemoryLimit),
      m_OutputSink(this),
      m_HeaderWriter(this, this) {}

HRESULT CMpeg1Mux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_ITarnMuxOutputFlush) {
        return GetInterface(static_cast<ITarnMuxOutputFlush*>(this), ppv);
    }
    if (riid == IID_ITarnMpeg1MuxTiming) {
        return GetInterface(static_cast<ITarnMpeg1MuxTiming*>(this), ppv);
    }
    return CBaseMux::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpeg1Mux::DeliverHeldOutput() {
    CAutoLock lock(&m_csReceive);
    // Only the stopped state is refused, so a paused filter can deliver too.
    if (IsStopped()) return VFW_E_NOT_RUNNING;
    return m_OutputSink.DeliverSample();
}

HRESULT CMpeg1Mux::SetTiming(DWORD dwTiming) {
    if (dwTiming != TARN_MPEG1MUX_TIMING_BLOCK && dwTiming != TARN_MPEG1MUX_TIMING_DECODER) {
        return E_INVALIDARG;
    }
    // The filter lock covers both the state test and the store, so that a run cannot start between
    // them. The getter reads the atomic without the lock.
    CAutoLock lock(&m_csFilter);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    m_dwTiming.store(dwTiming);
    return S_OK;
}

HRESULT CMpeg1Mux::GetTiming(DWORD* pdwTiming) {
    if (pdwTiming == nullptr) return E_POINTER;
    *pdwTiming = m_dwTiming.load();
    return S_OK;
}

// The rate asked for, 0 until set, is used only when PlanDecoderRun plans a run; block timing
// keeps to kMpeg1Rate.
HRESULT CMpeg1Mux::SetMuxRate(DWORD dwBytesPerSecond) {
    if (dwBytesPerSecond > kTarnMpeg1MuxMaxRateBytes) return E_INVALIDARG;
    CAutoLock lock(&m_csFilter);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    m_dwMuxRateAsked.store(dwBytesPerSecond);
    return S_OK;
}

HRESULT CMpeg1Mux::GetMuxRate(DWORD* pdwBytesPerSecond) {
    if (pdwBytesPerSecond == nullptr) return E_POINTER;
    *pdwBytesPerSecond = m_dwMuxRateAsked.load();
    return S_OK;
}

HRESULT CMpeg1Mux::OnStartStreaming() {
    const HRESULT hr = CBaseMux::OnStartStreaming();
    if (FAILED(hr)) return hr;

    m_nAudioStreams = 0;
    m_nVideoStreams = 0;
    {
        CAutoLock lock(&m_csList);
        // Audio and video are numbered apart, in list order: video, audio, audio become 0xE0,
        // 0xC0, 0xC1.
        for (CSampleQueue* pQueue = m_pFirstQueue; pQueue != nullptr;
             pQueue = pQueue->GetNextQueue()) {
            switch (KindOf(pQueue)) {
                case Mpeg1StreamKind::Audio:
                    pQueue->SetStreamId(kFirstAudioStreamId + m_nAudioStreams++);
                    break;
                case Mpeg1StreamKind::Video:
                    pQueue->SetStreamId(kFirstVideoStreamId + m_nVideoStreams++);
                    break;
                case Mpeg1StreamKind::Other:
                    // ReceiveSample knows by this id that the stream's samples are to be dropped.
                    pQueue->SetStreamId(-1);
                    break;
            }
            pQueue->SetKind(SAMPLE_QUEUE_KIND_NONE);
        }
    }
    m_OutputSink.StartRun();
    m_bEndCodeWritten = false;
    m_bRunEnded = false;
    m_HeaderWriter.OnStartStreaming();
    // An earlier run under decoder timing leaves its own rate in the header writer.
    m_HeaderWriter.SetRate(static_cast<DWORD>(kMpeg1Rate));
    m_rtLastScr = 0;
    m_bDecoderRun = m_dwTiming.load() == TARN_MPEG1MUX_TIMING_DECODER;
    // The plan has to wait for the first blocks, whose decoding times set the clock's origin;
    // PlanDecoderRun makes it before the first decoder-timed pack.
    m_bDecoderPlanned = false;
    m_llUnitDecode = {};
    m_nDecoderBlocker = -1;
    m_bSlotHasUnit = {};
    m_llSlotShift = {};
    m_llClockEnd = 0;
    return S_OK;
}

HRESULT CMpeg1Mux::OnStopStreaming() {
    // After a regular end of stream the end code is already out and this returns at once; a stop
    // in mid-run does the draining here.
    const HRESULT hr = FinishStream();
    if (SUCCEEDED(hr)) return hr;
    // The queues and the output allocator are gone by now: nothing can be written any more,
    // and a filter that refused to stop could never be stopped at all.
    AbandonStream(hr);
    return S_OK;
}

void CMpeg1Mux::AbandonStream(HRESULT hrReason) {
    TraceMessage(
        "\nCMpeg1Mux::OnStopStreaming: Stream abandoned without its end code after %s "
        "delivered (%s)",
        SizeText(m_OutputSink.BytesDelivered()), HResultText(hrReason));
    m_OutputSink.DropSample();
}

HRESULT CMpeg1Mux::CheckPinMediaType(int nPin, const CMediaType* pmt) {
    switch (GetPinDirection(nPin)) {
        case PINDIR_INPUT:
            return CheckMpeg1InputType(pmt);
        case PINDIR_OUTPUT:
            return CheckMpeg1OutputType(pmt);
        default:
            return S_FALSE;
    }
}

HRESULT CMpeg1Mux::GetPinMediaType(int nPin, int iPosition, CMediaType* pmt) {
    // The position and direction are tested before the pointer, so an input pin answers that it
    // has no types even for a null pmt.
    if (iPosition != 0 || GetPinDirection(nPin) != PINDIR_OUTPUT) return VFW_S_NO_MORE_ITEMS;
    if (pmt == nullptr) return E_POINTER;
    SetMpeg1OutputType(pmt);
    return S_OK;
}

HRESULT CMpeg1Mux::ReceiveSample(int nIndex, IMediaSample* pSample) {
    HRESULT hr = CBaseMux::ReceiveSample(nIndex, pSample);
    if (FAILED(hr)) return hr;
    if (pSample == nullptr) return E_POINTER;

    CBaseMuxInputPin* pPin = GetInputPin(nIndex);
    CSampleQueue* pQueue = pPin != nullptr ? pPin->Queue() : nullptr;
    if (pQueue == nullptr) return E_UNEXPECTED;
    if (pQueue->GetStreamId() == -1) return S_OK;
    // A new segment reopens an ended input, but once the run's stream has ended nothing may
    // follow it: the sample is dropped as after the input's own end of stream.
    if (m_bRunEnded) return S_OK;

    const LONG cbData = pSample->GetActualDataLength();
    // The limit follows the sample's size between 0 and the largest payload a packet may have:
    // 5000 bytes give 5000, 100000 give 61440.
    const DWORD cbLimit = cbData >= static_cast<LONG>(kMpeg1MaxPacketPayload)
                              ? kMpeg1MaxPacketPayload
                              : static_cast<DWORD>(std::max<LONG>(cbData, 0));
    REFERENCE_TIME rtDecodeOffset = 0;
    REFERENCE_TIME rtStart = 0, rtStop = 0, rtDecode = 0, rtDecodeStop = 0;
    // The media time is taken as the decoding time. A start of 400000 with a media time of 0 gives
    // the offset -400000, which is later added to the start again. A media time after the start is
    // ignored, leaving the offset 0. GetTime may succeed without a stop time, which is enough here
    // since only the start is used.
    if (m_bDecoderRun && SUCCEEDED(pSample->GetTime(&rtStart, &rtStop)) &&
        pSample->GetMediaTime(&rtDecode, &rtDecodeStop) == S_OK && rtDecode <= rtStart) {
        rtDecodeOffset = rtDecode - rtStart;
    }
    // Block timing stamps every sample; under decoder timing a sample without a time carries
    // more bytes of the access unit before it, which must not look like a unit of its own.
    const DWORD dwTimeFlag = m_bDecoderRun ? 0 : SAMPLE_QUEUE_TIME_VALID;
    const HRESULT hrQueue =
        pQueue->QueueMediaSample(pSample, dwTimeFlag, cbLimit, cbLimit, rtDecodeOffset);
    // Writing goes on even if queuing failed, since other blocks may be ready; the queue's error
    // is then the one returned.
    const HRESULT hrWrite = WriteReady(false);
    if (FAILED(hrQueue)) return hrQueue;
    return FAILED(hrWrite) ? hrWrite : S_OK;
}

// A block without the sync point flag goes out with no time stamps and leaves the SCR where it is.
HRESULT CMpeg1Mux::WriteNode(CSampleQueueNode* pNode) {
    const bool bTimed = (pNode->m_dwFlags & SAMPLE_QUEUE_SYNC_POINT) != 0;
    return WritePacket(pNode->m_pQueue, &pNode->m_BlockStorage, pNode->m_cbFilled,
                       bTimed ? &pNode->m_rtStart : nullptr);
}

HRESULT CMpeg1Mux::OnAllStreamsEnded() {
    // Inputs reopened by a new segment may end again; downstream has had its end of stream.
    if (m_bRunEnded) return S_OK;
    const HRESULT hr = FinishStream();
    if (FAILED(hr)) return hr;
    // Set before the base class is called, so that end of stream is passed on once even if that
    // call fails; a failed FinishStream leaves it clear.
    m_bRunEnded = true;
    return CBaseMux::OnAllStreamsEnded();
}

// A timed block of 1000 bytes makes 1030: 12 of pack header, 18 of packet header and the payload.
// The run's first pack also holds the system header.
HRESULT CMpeg1Mux::WritePacket(CSampleQueue* pQueue, const STORAGEITEM* pStorage, DWORD cbData,
                               const REFERENCE_TIME* prtStart) {
    if (pQueue == nullptr) return E_POINTER;
    // The SCR never runs backwards and never passes the time stamps of the packet it carries.
    if (prtStart != nullptr) m_rtLastScr = std::max(m_rtLastScr, *prtStart);

    HRESULT hr = m_HeaderWriter.WritePackHeader(m_rtLastScr);
    if (SUCCEEDED(hr)) hr = m_HeaderWriter.WritePacketHeader(EntryOf(pQueue), cbData, prtStart);
    if (SUCCEEDED(hr)) hr = WriteBytes(pStorage, nullptr, static_cast<LONG>(cbData));
    return hr;
}

HRESULT CMpeg1Mux::FinishStream() {
    if (m_bEndCodeWritten) return S_OK;
    // Draining comes first because nothing may follow the end code; it also writes blocks that
    // would otherwise wait for another stream.
    HRESULT hr = WriteReady(true);
    if (FAILED(hr)) return hr;
    // Nothing was written in this run, so there is no stream to end.
    if (m_OutputSink.RunIsEmpty()) return S_OK;
    hr = m_HeaderWriter.WriteEndCode();
    if (FAILED(hr)) return hr;
    hr = m_OutputSink.DeliverSample();
    if (FAILED(hr)) return hr;
    m_bEndCodeWritten = true;
    return S_OK;
}

HRESULT CMpeg1Mux::WriteBytes(const STORAGEITEM* pStorage, const BYTE* pbData, LONG cbData) {
    bool bBlockFailed = false;
    const HRESULT hr = m_OutputSink.Write(pStorage, pbData, cbData, &bBlockFailed);
    return bBlockFailed ? SetNotifyError(hr) : hr;
}

HRESULT CMpeg1Mux::GetBuffer(IMediaSample** ppSample) {
    CBaseMuxOutputPin* pPin = GetOutputPin(0);
    if (pPin == nullptr) return E_FAIL;
    // With no flags given the call waits until the allocator has a free sample, and fails once the
    // allocator is decommitted.
    return pPin->GetDeliveryBuffer(ppSample, nullptr, nullptr, 0);
}

HRESULT CMpeg1Mux::Deliver(IMediaSample* pSample) {
    CBaseMuxOutputPin* pPin = GetOutputPin(0);
    if (pPin == nullptr) return E_FAIL;
    pPin->Deliver(pSample);
    return S_OK;
}

HRESULT CMpeg1Mux::AppendBytes(const BYTE* pbData, LONG cbData) {
    if (pbData == nullptr) return E_POINTER;
    // The header writers push their fields a byte at a time.
    if (cbData == 1 && m_OutputSink.TryPutByte(*pbData)) return S_OK;
    return WriteBytes(nullptr, pbData, cbData);
}

bool CMpeg1Mux::GetStream(int nIndex, MPEG1_STREAM_ENTRY* pEntry) const {
    // Looking a queue up takes the container's list lock, the only state that changes here.
    CSampleQueue* pQueue = const_cast<CMpeg1Mux*>(this)->GetQueue(nIndex);
    if (pQueue == nullptr || pEntry == nullptr) return false;
    *pEntry = EntryOf(pQueue);
    // Decoder timing announces the planned buffer size, the same one WriteDecoderPacket puts into
    // the packet headers. The index doubles as the slot number, so GetQueue must count the queues
    // in the order PlanDecoderRun walks them.
    if (m_bDecoderRun && nIndex < kMpeg1MaxStreams) {
        pEntry->cbBufferSize = m_Schedule.Plan().cbStdBuffer[static_cast<size_t>(nIndex)];
    }
    return true;
}

HRESULT CMpeg1Mux::WriteReady(bool bDrain) {
    return m_bDecoderRun ? WriteDecoderTimed(bDrain) : WriteReadyNodes(bDrain);
}
