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

// A stream that has not ended and has no block queued: nothing may be written until it has.
bool QueueWaits(CSampleQueue* pQueue) {
    if (pQueue->PeekOldest() != nullptr) return false;
    CAutoLock queueLock(&pQueue->m_csQueue);
    return !pQueue->m_bEndOfStream;
}

}  // namespace

// What the schedule says of a stream's next packet. Only the stream a packet was written for
// changes its own, so the others are kept from one pack to the next.
struct CMpeg1Mux::DECODER_HEAD {
    CSampleQueue* pQueue = nullptr;
    CSampleQueueNode* pNode = nullptr;
    int nSlot = 0;
    bool bBegins = false;
    DWORD cbPayload = 0;
    DWORD cbPack = 0;
    LONGLONG llRoomScr = 0;   // the earliest SCR its STD buffer has room at
    LONGLONG llDeadline = 0;  // the decoding time of its access unit
};

LONGLONG CMpeg1Mux::DecoderClock(int nSlot, REFERENCE_TIME rt) const {
    return ReferenceTimeToClock90k(rt) - m_llClockOrigin + m_Schedule.Plan().llDelay +
           m_llSlotShift[static_cast<size_t>(nSlot)];
}

void CMpeg1Mux::ShiftStreamsThatGoBack(DECODER_HEAD* pHeads, int nHeads) {
    std::array<bool, kMpeg1MaxStreams> goesBack{};
    bool bAny = false;
    LONGLONG llFirst = 0;
    for (int i = 0; i < nHeads; ++i) {
        const DECODER_HEAD& head = pHeads[i];
        const size_t iSlot = static_cast<size_t>(head.nSlot);
        // Only after a flush or a new segment: B-pictures stamped only with their presentation
        // times go back too, and stay as they are.
        if (!m_bSlotHasUnit[iSlot] || !BeginsUnit(head.pNode, head.pNode->m_cbWritten) ||
            (head.pNode->m_dwFlags & SAMPLE_QUEUE_RESTART) == 0) {
            continue;
        }
        const LONGLONG llDecode =
            DecoderClock(head.nSlot, head.pNode->m_rtStart + head.pNode->m_rtDecodeOffset);
        if (llDecode >= m_llUnitDecode[iSlot]) continue;
        goesBack[static_cast<size_t>(i)] = true;
        llFirst = bAny ? std::min(llFirst, llDecode) : llDecode;
        bAny = true;
    }
    if (!bAny) return;
    // The streams that went back together (a seek flushes them all) keep their times apart as
    // the source gave them; they continue after everything shown so far, and no earlier than
    // their bytes can arrive.
    const LONGLONG llBase =
        std::max(m_llClockEnd, m_Schedule.NextScr() + m_Schedule.Plan().llDelay);
    for (int i = 0; i < nHeads; ++i) {
        if (goesBack[static_cast<size_t>(i)]) {
            m_llSlotShift[static_cast<size_t>(pHeads[i].nSlot)] += llBase - llFirst;
        }
    }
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

void CMpeg1Mux::PlanDecoderHead(DECODER_HEAD* pHead, DWORD cbSystemHeader) const {
    const CSampleQueueNode* pNode = pHead->pNode;
    const DWORD cbWritten = pNode->m_cbWritten;
    pHead->bBegins = BeginsUnit(pNode, cbWritten);
    const LONGLONG llPts = DecoderClock(pHead->nSlot, pNode->m_rtStart);
    const LONGLONG llDts = DecoderClock(pHead->nSlot, pNode->m_rtStart + pNode->m_rtDecodeOffset);
    const DWORD cbStamps = pHead->bBegins ? (llDts != llPts ? 10 : 5) : 1;
    const DWORD cbHeaders =
        kPackHeaderBytes + cbSystemHeader + kPacketPrefixBytes + kStdFieldBytes + cbStamps;
    pHead->cbPayload = std::min(pNode->m_cbFilled - std::min(cbWritten, pNode->m_cbFilled),
                                kDecoderPackBytes - cbHeaders);
    pHead->cbPack = cbHeaders + pHead->cbPayload;
    pHead->llRoomScr =
        m_Schedule.EarliestScr(pHead->nSlot, pHead->cbPack, pHead->cbPayload, pHead->bBegins);
    pHead->llDeadline =
        pHead->bBegins ? llDts : m_llUnitDecode[static_cast<size_t>(pHead->nSlot)];
}

HRESULT CMpeg1Mux::WriteDecoderTimed(bool bDrain) {
    CAutoLock writeLock(&m_csWrite);
    std::array<DECODER_HEAD, kMpeg1MaxStreams> heads{};
    int nHeads = 0;
    {
        CAutoLock listLock(&m_csList);
        // The stream that held the last call back most likely holds this one back too.
        if (!bDrain && m_nDecoderBlocker >= 0) {
            CSampleQueue* pQueue = m_pFirstQueue;
            for (int n = 0; pQueue != nullptr && n < m_nDecoderBlocker; ++n) {
                pQueue = pQueue->GetNextQueue();
            }
            if (pQueue != nullptr && QueueWaits(pQueue)) return S_OK;
        }
        int nSlot = 0;
        for (CSampleQueue* pQueue = m_pFirstQueue; pQueue != nullptr && nSlot < kMpeg1MaxStreams;
             pQueue = pQueue->GetNextQueue(), ++nSlot) {
            if (bDrain) pQueue->CloseOpenNode();
            CSampleQueueNode* pNode = pQueue->PeekOldest();
            if (pNode != nullptr) {
                DECODER_HEAD& head = heads[static_cast<size_t>(nHeads++)];
                head.pQueue = pQueue;
                head.pNode = pNode;
                head.nSlot = nSlot;
                continue;
            }
            if (bDrain) continue;
            if (QueueWaits(pQueue)) {
                m_nDecoderBlocker = nSlot;
                return S_OK;
            }
        }
    }
    m_nDecoderBlocker = -1;
    if (nHeads == 0) return S_OK;
    if (!m_bDecoderPlanned) PlanDecoderRun();
    bool bSystemHeaderWritten = m_HeaderWriter.IsSystemHeaderWritten();
    auto systemHeaderBytes = [&] {
        return bSystemHeaderWritten ? DWORD{0} : m_HeaderWriter.SystemHeaderBytes();
    };
    ShiftStreamsThatGoBack(heads.data(), nHeads);
    for (int i = 0; i < nHeads; ++i) {
        PlanDecoderHead(&heads[static_cast<size_t>(i)], systemHeaderBytes());
    }

    for (;;) {
        const LONGLONG llNext = m_Schedule.NextScr();
        // What may go now goes by its decoding time; otherwise the first that may go.
        int iBest = 0;
        LONGLONG llBestWhen = std::max(heads[0].llRoomScr, llNext);
        for (int i = 1; i < nHeads; ++i) {
            const DECODER_HEAD& head = heads[static_cast<size_t>(i)];
            const LONGLONG llWhen = std::max(head.llRoomScr, llNext);
            if (llWhen < llBestWhen ||
                (llWhen == llBestWhen &&
                 head.llDeadline < heads[static_cast<size_t>(iBest)].llDeadline)) {
                iBest = i;
                llBestWhen = llWhen;
            }
        }
        // Nothing may go for longer than the SCRs may lie apart: the clock goes on in a pack
        // of padding.
        if (m_Schedule.HasPack() && llBestWhen - m_Schedule.LastScr() > kDecoderMaxClockGap) {
            const HRESULT hr = WritePaddingPack(
                std::max(llNext, m_Schedule.LastScr() + kDecoderMaxClockGap));
            if (FAILED(hr)) return hr;
            continue;
        }
        DECODER_HEAD& best = heads[static_cast<size_t>(iBest)];
        const HRESULT hr = WriteDecoderPacket(best.pQueue, best.pNode, best.nSlot, llBestWhen,
                                              best.cbPayload, best.bBegins, best.cbPack);
        best.pNode->m_cbWritten += best.cbPayload;
        if (FAILED(hr) || best.pNode->m_cbWritten >= best.pNode->m_cbFilled) {
            // A block that failed is dropped, as the block writer drops it.
            delete best.pNode;
            best.pNode = nullptr;
        }
        if (FAILED(hr)) return hr;
        if (best.pNode == nullptr) {
            best.pNode = best.pQueue->PeekOldest();
            if (best.pNode == nullptr) {
                if (!bDrain && QueueWaits(best.pQueue)) {
                    m_nDecoderBlocker = best.nSlot;
                    return S_OK;
                }
                // An ended stream with nothing left: the others go on without it.
                std::copy(heads.begin() + iBest + 1, heads.begin() + nHeads,
                          heads.begin() + iBest);
                if (--nHeads == 0) return S_OK;
            } else {
                ShiftStreamsThatGoBack(&best, 1);
            }
        }
        if (!bSystemHeaderWritten && m_HeaderWriter.IsSystemHeaderWritten()) {
            // The first pack carried the system header: no other pack does.
            bSystemHeaderWritten = true;
            for (int i = 0; i < nHeads; ++i) {
                PlanDecoderHead(&heads[static_cast<size_t>(i)], systemHeaderBytes());
            }
        } else if (best.pNode != nullptr) {
            PlanDecoderHead(&best, systemHeaderBytes());
        }
    }
}

HRESULT CMpeg1Mux::WriteDecoderPacket(CSampleQueue* pQueue, CSampleQueueNode* pNode, int nSlot,
                                      LONGLONG llScr, DWORD cbPayload, bool bBeginsUnit,
                                      DWORD cbPack) {
    const DWORD cbWritten = pNode->m_cbWritten;
    const LONGLONG llPts = DecoderClock(nSlot, pNode->m_rtStart);
    const LONGLONG llDts = DecoderClock(nSlot, pNode->m_rtStart + pNode->m_rtDecodeOffset);
    if (bBeginsUnit) {
        m_llUnitDecode[static_cast<size_t>(nSlot)] = llDts;
        m_bSlotHasUnit[static_cast<size_t>(nSlot)] = true;
        m_llClockEnd = std::max(
            {m_llClockEnd, llDts, DecoderClock(nSlot, pNode->m_rtStart + pNode->m_rtDuration)});
    }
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
