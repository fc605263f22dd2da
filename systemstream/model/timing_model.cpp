/*
 * Passes the packs and packets of a system stream to the timing rules and merges what they note.
 * OnPack has to come before the packets of its pack: it stores the clock and the buffer bounds
 * that OnPacket hands on with each payload. Audio and video packets go to one CStreamTiming per
 * stream_id, made at the first packet. Finish ends those objects and sorts all notes by offset.
 * RecordPlot belongs before the first pack, as a stream gets its plot only when it is made.
 */
#include "systemstream/model/timing_model.h"

#include <algorithm>
#include <new>

#include "muxing/parsers/system_stream_packets.h"

namespace tarn::tarnmux {

namespace {

// Widened before the multiplication. Scale 1 with size 46 gives 46 * 1024 = 47104 bytes, scale 0
// with size 32 gives 32 * 128 = 4096.
ULONGLONG BufferBytes(BYTE bScale, WORD wSize) { return ULONGLONG{wSize} * (bScale ? 1024 : 128); }

// The notes of kinds not noted in *pTo yet, in their order.
void Append(TIMING_NOTES* pTo, const TIMING_NOTES& from) {
    pTo->notes.insert(pTo->notes.end(), from.notes.begin(), from.notes.end());
    // Counts are added, not merged: a kind held by both would get two entries, and TIMING_NOTES
    // looks up only the first.
    pTo->counts.insert(pTo->counts.end(), from.counts.begin(), from.counts.end());
    pTo->nNotes += from.nNotes;
}

}  // namespace

// -1 stands for no entry yet, since 0 is the index of the first stream.
CTimingModel::CTimingModel() { m_StreamIndex.fill(-1); }

HRESULT CTimingModel::OnPack(const PACK_INFO& pack) {
    bool bFast = false;
    try {
        bFast = m_PackRules.OnPack(pack);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_Pack = {pack.llOffset, pack.llScr, pack.dwMuxRate};
    if (m_pPackPlot) {
        if (!m_pPackPlot->first) m_pPackPlot->first = m_Pack;
        m_pPackPlot->scr.Add(double(pack.llOffset), double(pack.llScr));
        if (bFast) m_pPackPlot->fast.Add(double(pack.llOffset), 1);
    }
    // A stream's bound is the one the first system header that lists it gives: the Video CD
    // layout lists the audio streams in a header of their own.
    if (pack.systemHeader) {
        for (const SYSTEM_HEADER_STREAM& entry : pack.systemHeader->streams) {
            if (m_BoundSeen[entry.bStreamId]) continue;
            m_BoundSeen[entry.bStreamId] = true;
            m_BoundBytes[entry.bStreamId] = BufferBytes(entry.bBoundScale, entry.wBoundSize);
        }
    }
    return S_OK;
}

// The pointer reaches into m_Streams, so it holds only until the next new stream makes the vector
// grow.
CTimingModel::STREAM* CTimingModel::StreamOf(BYTE bStreamId) {
    int& nIndex = m_StreamIndex[bStreamId];
    if (nIndex < 0) {
        m_Streams.push_back({std::make_unique<CStreamTiming>(bStreamId), std::nullopt});
        nIndex = static_cast<int>(m_Streams.size() - 1);
        if (m_pPackPlot) m_Streams.back().timing->RecordPlot();
    }
    return &m_Streams[static_cast<size_t>(nIndex)];
}

// A size declared in the stream's own packets wins over the system header's bound. With neither,
// the result is 0.
ULONGLONG CTimingModel::BufferInForce(BYTE bStreamId, const STREAM& stream) const {
    return stream.cbStdBuffer ? *stream.cbStdBuffer : m_BoundBytes[bStreamId];
}

HRESULT CTimingModel::OnPacket(const PACKET_INFO& packet, std::span<const BYTE> payload) {
    try {
        m_PtsGaps.OnPacket(packet);
        // The gap rule above sees packets of other streams too; only audio and video go on to a
        // buffer model.
        if (!IsVideoStreamId(packet.bStreamId) && !IsAudioStreamId(packet.bStreamId)) return S_OK;
        STREAM* pStream = StreamOf(packet.bStreamId);
        // Taken before the return for an empty payload, so that a packet without payload still
        // changes the buffer size.
        if (packet.bStdScale)
            pStream->cbStdBuffer = BufferBytes(*packet.bStdScale, packet.wStdSize);
        if (payload.empty()) return S_OK;
        pStream->timing->OnPayload(packet, m_Pack, payload,
                                   BufferInForce(packet.bStreamId, *pStream));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CTimingModel::RecordPlot() { m_pPackPlot = std::make_unique<PACK_PLOT>(); }

std::vector<const STREAM_PLOT*> CTimingModel::StreamPlots() const {
    std::vector<const STREAM_PLOT*> plots;
    for (const STREAM& stream : m_Streams) {
        if (stream.timing->Plot() != nullptr) plots.push_back(stream.timing->Plot());
    }
    return plots;
}

const CAudioBitRate* CTimingModel::AudioBitRate(BYTE bStreamId) const {
    const int nIndex = m_StreamIndex[bStreamId];
    return nIndex < 0 ? nullptr : m_Streams[static_cast<size_t>(nIndex)].timing->AudioBitRate();
}

HRESULT CTimingModel::Finish(TIMING_NOTES* pNotes) {
    *pNotes = {};
    try {
        // The order the notes are added in decides the order of the counts, and of notes at
        // one offset.
        Append(pNotes, m_PtsGaps.Notes());
        Append(pNotes, m_PackRules.Notes());
        for (STREAM& stream : m_Streams) {
            stream.timing->Finish();
            stream.timing->AddNotes(pNotes);
        }
        // A stable sort keeps notes at one offset in the order they were added.
        std::stable_sort(
            pNotes->notes.begin(), pNotes->notes.end(),
            [](const TIMING_NOTE& a, const TIMING_NOTE& b) { return a.llOffset < b.llOffset; });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
