/*
 * Counts a system stream's packets and payload bytes by stream, without keeping any payload.
 * ScanPackets drives a reader to its end, sorts each packet through AddPacket, and then takes over
 * the reader's own totals. AppendScan joins the results of readers that each read one piece of a
 * stream, and must be called in the order of the pieces.
 */
#include "muxing/parsers/system_stream_scan.h"

#include <algorithm>
#include <array>
#include <new>

namespace tarn::tarnmux {

namespace {

void AddLeftOut(BYTE bId, const LeftOutPackets& packets, std::vector<LeftOutStream>* pStreams) {
    auto it = std::find_if(pStreams->begin(), pStreams->end(),
                           [&](const LeftOutStream& known) { return known.bStreamId == bId; });
    // insert may move the elements, so the iterator it returns replaces the old one.
    if (it == pStreams->end()) it = pStreams->insert(pStreams->end(), LeftOutStream{bId, {}});
    it->packets.nPackets += packets.nPackets;
    it->packets.cbPayload += packets.cbPayload;
}

void AddPacket(const SystemStreamPacket& packet, std::array<int, 256>* pIndex,
               SystemStreamScan* pScan) {
    const BYTE bId = packet.bStreamId;
    if (!IsVideoStreamId(bId) && !IsAudioStreamId(bId)) {
        // A packet that is neither padding, video nor audio is counted twice on purpose: in the
        // sum over such streams and under its own id.
        LeftOutPackets& left = bId == kPaddingStreamId ? pScan->padding : pScan->other;
        ++left.nPackets;
        left.cbPayload += packet.cbPayload;
        if (bId != kPaddingStreamId) AddLeftOut(bId, {1, packet.cbPayload}, &pScan->otherStreams);
        return;
    }
    // Holds the stream's position in pScan->streams, or -1 while the id is unseen. A position
    // stays right when the vector grows, where a pointer would not. Streams thus stand in the
    // order of their first packets.
    int& nIndex = (*pIndex)[bId];
    if (nIndex < 0) {
        pScan->streams.push_back({});
        pScan->streams.back().bStreamId = bId;
        nIndex = static_cast<int>(pScan->streams.size() - 1);
    }
    ScannedStream& stream = pScan->streams[static_cast<size_t>(nIndex)];
    ++stream.nPackets;
    stream.cbPayload += packet.cbPayload;
}

void AppendStream(const ScannedStream& next, ScannedStream* pStream) {
    pStream->nPackets += next.nPackets;
    pStream->cbPayload += next.cbPayload;
}

}  // namespace

// Starts from an empty result. On a failure pScan holds the streams counted so far, but the
// reader's totals below are not filled in.
HRESULT ScanPackets(CSystemStreamPacketReader* pReader, SystemStreamScan* pScan) {
    *pScan = {};
    std::array<int, 256> index;
    index.fill(-1);
    try {
        for (;;) {
            SystemStreamPacket packet;
            const HRESULT hr = pReader->Next(&packet);
            if (FAILED(hr)) return hr;
            if (hr == S_FALSE) break;
            AddPacket(packet, &index, pScan);
        }
        // Copied inside the try block because the texts allocate memory.
        pScan->damage = pReader->Damage();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    pScan->nPacks = pReader->Packs();
    pScan->llInputEnd = pReader->InputEnd();
    pScan->bEndCode = pReader->EndCodeSeen();
    pScan->nDamage = pReader->DamageCount();
    return S_OK;
}

HRESULT ScanSystemStream(IByteSource* pSource, SystemStreamScan* pScan) {
    CSystemStreamPacketReader reader(pSource);
    return ScanPackets(&reader, pScan);
}

// Running out of memory part way leaves pScan with some of next already added, so after a failure
// it is no longer usable as a total.
HRESULT AppendScan(const SystemStreamScan& next, SystemStreamScan* pScan) {
    try {
        for (const ScannedStream& stream : next.streams) {
            const auto it = std::find_if(
                pScan->streams.begin(), pScan->streams.end(),
                [&](const ScannedStream& known) { return known.bStreamId == stream.bStreamId; });
            if (it != pScan->streams.end()) {
                AppendStream(stream, &*it);
            } else {
                pScan->streams.push_back(stream);
            }
        }
        for (const LeftOutStream& stream : next.otherStreams) {
            AddLeftOut(stream.bStreamId, stream.packets, &pScan->otherStreams);
        }
        for (const SystemStreamDamage& damage : next.damage) {
            // Keeps the same limit as a single reader, and the earliest entries: 15 kept plus 10
            // new takes over 5, while nDamage still rises by the full count.
            if (pScan->damage.size() >= CSystemStreamPacketReader::kKeptDamage) break;
            pScan->damage.push_back(damage);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    pScan->padding.nPackets += next.padding.nPackets;
    pScan->padding.cbPayload += next.padding.cbPayload;
    pScan->other.nPackets += next.other.nPackets;
    pScan->other.cbPayload += next.other.cbPayload;
    pScan->nPacks += next.nPacks;
    // Replaced, not added: it is an offset in the whole stream, provided the later reader was
    // given its starting offset.
    pScan->llInputEnd = next.llInputEnd;
    pScan->bEndCode = pScan->bEndCode || next.bEndCode;
    pScan->nDamage += next.nDamage;
    return S_OK;
}

}  // namespace tarn::tarnmux
