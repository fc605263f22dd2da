// CMpeg1Mux's decoder timing: each pack carries one packet of at most kDecoderPacketPayload
// bytes of one block. Of the streams' oldest blocks, the packet that may go first (its STD
// buffer has room) goes, the one whose access unit is decoded first among those that may go
// at once; a stream whose buffer is full waits for its units to be decoded. Only the oldest
// block of each stream is ever looked at, and nothing is written while a stream that has not
// ended has none: the bytes depend on the samples alone, never on when they came.
#include <algorithm>
#include <span>

#include "MPEGMux/common/sample_queue.h"
#include "MPEGMux/common/sample_queue_node.h"
#include "MPEGMux/mpeg1/mpeg1_fields.h"
#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "platform/dshow/media_guids.h"

namespace {

constexpr DWORD kPackHeaderBytes = 12;
constexpr DWORD kPacketPrefixBytes = 6;  // start code prefix, stream_id, packet_length
constexpr DWORD kStdFieldBytes = 2;

Mpeg1StreamKind KindOfQueue(const CSampleQueue* pQueue) {
    if (pQueue->m_mt.majortype == MEDIATYPE_Audio) return Mpeg1StreamKind::Audio;
    if (pQueue->m_mt.majortype == MEDIATYPE_Video) return Mpeg1StreamKind::Video;
    return Mpeg1StreamKind::Other;
}

bool BeginsUnit(const CSampleQueueNode* pNode, DWORD cbWritten) {
    return cbWritten == 0 && (pNode->m_dwFlags & SAMPLE_QUEUE_TIME_VALID) != 0;
}

}  // namespace

LONGLONG CMpeg1Mux::DecoderClock(REFERENCE_TIME rt) const {
    return ReferenceTimeToClock90k(rt) - m_llClockOrigin + m_Schedule.Plan().llDelay;
}

void CMpeg1Mux::PlanDecoderRun() {
    std::array<MPEG1_STREAM_FACTS, kMpeg1MaxStreams> facts{};
    size_t nFacts = 0;
    bool bHasOrigin = false;
    LONGLONG llOrigin = 0;
    {
        CAutoLock lock(&m_csList);
        for (CSampleQueue* pQueue = m_pFirstQueue;
             pQueue != nullptr && nFacts < facts.size(); pQueue = pQueue->GetNextQueue()) {
            facts[nFacts++] = StreamFactsOf(pQueue->m_mt, KindOfQueue(pQueue));
            const CSampleQueueNode* pNode = pQueue->PeekOldest();
            if (pNode == nullptr) continue;
            facts[nFacts - 1].cbFirstUnit = pNode->m_cbFilled;
            if ((pNode->m_dwFlags & SAMPLE_QUEUE_TIME_VALID) == 0) continue;
            const LONGLONG llDecode =
                ReferenceTimeToClock90k(pNode->m_rtStart + pNode->m_rtDecodeOffset);
            llOrigin = bHasOrigin ? std::min(llOrigin, llDecode) : llDecode;
            bHasOrigin = true;
        }
    }
    m_Schedule.Start(PlanDecoderTiming(std::span(facts.data(), nFacts), m_dwMuxRateAsked.load()));
    m_HeaderWriter.SetRate(m_Schedule.Plan().dwMuxRate);
    m_llClockOrigin = llOrigin;
    m_bDecoderPlanned = true;
}

HRESULT CMpeg1Mux::WriteDecoderTimed(bool bDrain) {
    struct HEAD {
        CSampleQueue* pQueue;
        CSampleQueueNode* pNode;
        int nSlot;
    };
    CAutoLock writeLock(&m_csWrite);
    for (;;) {
        std::array<HEAD, kMpeg1MaxStreams> heads{};
        int nHeads = 0;
        {
            CAutoLock listLock(&m_csList);
            int nSlot = 0;
            for (CSampleQueue* pQueue = m_pFirstQueue; pQueue != nullptr && nSlot < kMpeg1MaxStreams;
                 pQueue = pQueue->GetNextQueue(), ++nSlot) {
                if (bDrain) pQueue->CloseOpenNode();
                CSampleQueueNode* pNode = pQueue->PeekOldest();
                if (pNode != nullptr) {
                    heads[static_cast<size_t>(nHeads++)] = HEAD{pQueue, pNode, nSlot};
                    continue;
                }
                if (bDrain) continue;
                CAutoLock queueLock(&pQueue->m_csQueue);
                if (!pQueue->m_bEndOfStream) return S_OK;
            }
        }
        if (nHeads == 0) return S_OK;
        if (!m_bDecoderPlanned) PlanDecoderRun();

        const DWORD cbSystemHeader =
            m_HeaderWriter.IsSystemHeaderWritten() ? 0 : m_HeaderWriter.SystemHeaderBytes();
        const LONGLONG llNext = m_Schedule.NextScr();
        int iBest = -1;
        LONGLONG llBestScr = 0, llBestDeadline = 0;
        DWORD cbBestPayload = 0, cbBestPack = 0;
        for (int i = 0; i < nHeads; ++i) {
            const HEAD& head = heads[static_cast<size_t>(i)];
            const DWORD cbWritten = head.pNode->m_cbWritten;
            const bool bBegins = BeginsUnit(head.pNode, cbWritten);
            const LONGLONG llPts = DecoderClock(head.pNode->m_rtStart);
            const LONGLONG llDts = DecoderClock(head.pNode->m_rtStart + head.pNode->m_rtDecodeOffset);
            const DWORD cbStamps = bBegins ? (llDts != llPts ? 10 : 5) : 1;
            const DWORD cbHeaders = kPackHeaderBytes + cbSystemHeader + kPacketPrefixBytes +
                                    kStdFieldBytes + cbStamps;
            const DWORD cbPayload =
                std::min(head.pNode->m_cbFilled - std::min(cbWritten, head.pNode->m_cbFilled),
                         kDecoderPackBytes - cbHeaders);
            const DWORD cbPack = cbHeaders + cbPayload;
            const LONGLONG llScr = m_Schedule.EarliestScr(head.nSlot, cbPack, cbPayload, bBegins);
            const LONGLONG llDeadline = bBegins ? llDts : m_llUnitDecode[static_cast<size_t>(head.nSlot)];
            // What may go now goes by its decoding time; otherwise the first that may go.
            const LONGLONG llWhen = std::max(llScr, llNext);
            const bool bBetter =
                iBest < 0 || llWhen < std::max(llBestScr, llNext) ||
                (llWhen == std::max(llBestScr, llNext) && llDeadline < llBestDeadline);
            if (bBetter) {
                iBest = i;
                llBestScr = llScr;
                llBestDeadline = llDeadline;
                cbBestPayload = cbPayload;
                cbBestPack = cbPack;
            }
        }
        const HEAD& best = heads[static_cast<size_t>(iBest)];
        const LONGLONG llScr = std::max(llBestScr, llNext);
        // Nothing may go for longer than the SCRs may lie apart: the clock goes on in a pack
        // of padding.
        if (m_Schedule.HasPack() && llScr - m_Schedule.LastScr() > kDecoderMaxClockGap) {
            const HRESULT hr = WritePaddingPack(
                std::max(llNext, m_Schedule.LastScr() + kDecoderMaxClockGap));
            if (FAILED(hr)) return hr;
            continue;
        }
        const DWORD cbWritten = best.pNode->m_cbWritten;
        const HRESULT hr = WriteDecoderPacket(best.pQueue, best.pNode, best.nSlot, llScr,
                                              cbBestPayload, BeginsUnit(best.pNode, cbWritten),
                                              cbBestPack);
        best.pNode->m_cbWritten += cbBestPayload;
        if (FAILED(hr) || best.pNode->m_cbWritten >= best.pNode->m_cbFilled) {
            // A block that failed is dropped, as the block writer drops it.
            delete best.pNode;
        }
        if (FAILED(hr)) return hr;
    }
}

HRESULT CMpeg1Mux::WriteDecoderPacket(CSampleQueue* pQueue, CSampleQueueNode* pNode, int nSlot,
                                      LONGLONG llScr, DWORD cbPayload, bool bBeginsUnit,
                                      DWORD cbPack) {
    const DWORD cbWritten = pNode->m_cbWritten;
    const LONGLONG llPts = DecoderClock(pNode->m_rtStart);
    const LONGLONG llDts = DecoderClock(pNode->m_rtStart + pNode->m_rtDecodeOffset);
    if (bBeginsUnit) m_llUnitDecode[static_cast<size_t>(nSlot)] = llDts;
    m_Schedule.OnPack(llScr, cbPack, nSlot, cbPayload, bBeginsUnit,
                      m_llUnitDecode[static_cast<size_t>(nSlot)]);

    MPEG1_STREAM_ENTRY entry{pQueue->GetStreamId(), KindOfQueue(pQueue),
                             m_Schedule.Plan().cbStdBuffer[static_cast<size_t>(nSlot)]};
    HRESULT hr = m_HeaderWriter.WritePackHeaderAtClock(llScr);
    if (SUCCEEDED(hr)) {
        hr = m_HeaderWriter.WriteStampedPacketHeader(entry, cbPayload,
                                                     bBeginsUnit ? &llPts : nullptr,
                                                     bBeginsUnit && llDts != llPts ? &llDts
                                                                                   : nullptr);
    }
    if (SUCCEEDED(hr)) {
        STORAGEITEM from = pNode->m_BlockStorage;
        if (from.pMemory != nullptr) {
            from.pMemory += cbWritten;
        } else {
            from.llOffset += cbWritten;
        }
        hr = WriteBytes(&from, nullptr, static_cast<LONG>(cbPayload));
    }
    return hr;
}

HRESULT CMpeg1Mux::WritePaddingPack(LONGLONG llScr) {
    constexpr WORD kPadding = 0;
    constexpr DWORD kPaddingHeaderBytes = 1;
    m_Schedule.OnPack(llScr, kPackHeaderBytes + kPacketPrefixBytes + kPaddingHeaderBytes + kPadding,
                      -1, 0, false, 0);
    HRESULT hr = m_HeaderWriter.WritePackHeaderAtClock(llScr);
    if (SUCCEEDED(hr)) hr = m_HeaderWriter.WritePaddingPacket(kPadding);
    return hr;
}
