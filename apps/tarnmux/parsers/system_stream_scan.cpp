/*
 * Walks a system stream packet by packet to its end and adds up what it holds. Video and audio
 * streams get an entry each, in the order of their first packets; other packets are only counted,
 * padding apart from the rest. The reader's own totals are copied after the walk, so a failed scan
 * is left partly filled.
 */
#include "apps/tarnmux/parsers/system_stream_scan.h"

#include <array>
#include <new>

namespace tarn::tarnmux {

namespace {

void AddPacket(const SystemStreamPacket& packet, std::array<int, 256>* pIndex,
               SystemStreamScan* pScan) {
    const BYTE bId = packet.bStreamId;
    if (!IsVideoStreamId(bId) && !IsAudioStreamId(bId)) {
        LeftOutPackets& left = bId == kPaddingStreamId ? pScan->padding : pScan->other;
        ++left.nPackets;
        left.cbPayload += packet.cbPayload;
        return;
    }
    int& nIndex = (*pIndex)[bId];
    if (nIndex < 0) {
        pScan->streams.push_back({});
        pScan->streams.back().bStreamId = bId;
        nIndex = static_cast<int>(pScan->streams.size() - 1);
    }
    ScannedStream& stream = pScan->streams[static_cast<size_t>(nIndex)];
    // Has to come before cbPayload grows: the range is where this packet's payload lies in the
    // stream's own bytes. After two packets of 2000 bytes, one of 1500 gives 4000 to 5500.
    if (packet.llPts && !stream.llFirstPts) {
        stream.llFirstPts = packet.llPts;
        stream.llPtsPayloadBegin = stream.cbPayload;
        stream.llPtsPayloadEnd = stream.cbPayload + packet.cbPayload;
    }
    ++stream.nPackets;
    stream.cbPayload += packet.cbPayload;
}

}  // namespace

HRESULT ScanSystemStream(IByteSource* pSource, SystemStreamScan* pScan) {
    *pScan = {};
    std::array<int, 256> index;
    index.fill(-1);
    CSystemStreamPacketReader reader(pSource);
    try {
        for (;;) {
            SystemStreamPacket packet;
            const HRESULT hr = reader.Next(&packet);
            if (FAILED(hr)) return hr;
            if (hr == S_FALSE) break;
            AddPacket(packet, &index, pScan);
        }
        pScan->damage = reader.Damage();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    pScan->nPacks = reader.Packs();
    pScan->bEndCode = reader.EndCodeSeen();
    pScan->nDamage = reader.DamageCount();
    return S_OK;
}

}  // namespace tarn::tarnmux
