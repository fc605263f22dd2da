#include "apps/tarnmux/mux/access_units.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "apps/tarnmux/parsers/byte_source.h"
#include "apps/tarnmux/parsers/mpeg1_video_header.h"
#include "apps/tarnmux/parsers/mpeg1_video_parser.h"
#include "apps/tarnmux/parsers/mpeg_audio_header.h"
#include "apps/tarnmux/parsers/system_stream_packets.h"

namespace tarn::tarnmux {

namespace {

constexpr double kClockRate = 90000.0;
// Enough of the stream's start for its first sequence header.
constexpr size_t kHeaderBytes = 64 * 1024;

// Finds start codes in a run of byte blocks, also those split across blocks.
class CStartCodeScanner {
public:
    // Calls onCode(code, payload number of the prefix's first byte) for each start code.
    template <class F>
    void Feed(const BYTE* d, size_t n, ULONGLONG llBase, F&& onCode) {
        // Prefixes that begin in the bytes kept from the blocks before and end in this one.
        BYTE joined[2 * kPrefixBytes];
        std::memcpy(joined, m_tail, m_cbTail);
        const size_t cbJoined = m_cbTail + std::min(n, kPrefixBytes);
        std::memcpy(joined + m_cbTail, d, cbJoined - m_cbTail);
        for (size_t j = 0; j < m_cbTail && j + kPrefixBytes < cbJoined; ++j) {
            if (joined[j] == 0 && joined[j + 1] == 0 && joined[j + 2] == 1)
                onCode(joined[j + kPrefixBytes], llBase - m_cbTail + j);
        }
        for (size_t i = FindStartCode(d, n, 0); i < n; i = FindStartCode(d, n, i + 1)) {
            onCode(d[i + kPrefixBytes], llBase + i);
        }
        // The last bytes, in which a prefix may begin whose code comes in a later block.
        BYTE all[2 * kPrefixBytes];
        std::memcpy(all, m_tail, m_cbTail);
        const size_t cbFromBlock = std::min(n, kPrefixBytes);
        std::memcpy(all + m_cbTail, d + n - cbFromBlock, cbFromBlock);
        const size_t cbAll = m_cbTail + cbFromBlock;
        m_cbTail = std::min(cbAll, kPrefixBytes);
        std::memcpy(m_tail, all + cbAll - m_cbTail, m_cbTail);
    }

private:
    static constexpr size_t kPrefixBytes = 3;

    BYTE m_tail[kPrefixBytes] = {};
    size_t m_cbTail = 0;
};

struct ANCHORED_UNIT {
    ACCESS_UNIT unit;
    ULONGLONG llAnchor;  // where the picture header or the frame's sync word begins
    double dDuration;    // 90 kHz units; 0 when unknown
};

// Pictures: a unit begins at the first sequence, GOP or picture header after the previous
// picture's slices, so that the headers in front of a picture travel with it.
void FindPictures(const CStreamPayloadView& payload, double dTicks,
                  std::vector<ANCHORED_UNIT>* pUnits) {
    CStartCodeScanner scanner;
    bool bAfterSlice = true;
    auto onCode = [&](BYTE code, ULONGLONG llAt) {
        const bool bHeader = code == 0x00 || code == 0xB3 || code == 0xB8;
        if (bHeader && bAfterSlice) {
            if (!pUnits->empty()) pUnits->back().unit.llEnd = llAt;
            pUnits->push_back({{llAt, payload.Size(), std::nullopt}, llAt, dTicks});
            bAfterSlice = false;
        }
        if (code == 0x00 && !pUnits->empty()) pUnits->back().llAnchor = llAt;
        if (code >= 0x01 && code <= 0xAF) bAfterSlice = true;
    };
    for (size_t i = 0; i < payload.PacketCount(); ++i) {
        const std::span<const BYTE> bytes = payload.PacketPayload(i);
        scanner.Feed(bytes.data(), bytes.size(), payload.PacketBegin(i), onCode);
    }
}

// Audio frames, one after another by their headers' lengths; bytes that begin no frame are
// passed over.
void FindFrames(const CStreamPayloadView& payload, std::vector<ANCHORED_UNIT>* pUnits) {
    ULONGLONG llAt = 0;
    BYTE header[kAudioHeaderBytes];
    while (payload.Read(llAt, header, sizeof header)) {
        MpegAudioHeader parsed;
        if (header[0] != 0xFF || !ParseAudioHeader(header, &parsed) || parsed.cbFrame == 0) {
            ++llAt;
            continue;
        }
        const ULONGLONG llEnd = std::min<ULONGLONG>(llAt + parsed.cbFrame, payload.Size());
        const double dTicks = kClockRate * parsed.uSamplesPerFrame / parsed.uSampleRate;
        pUnits->push_back({{llAt, llEnd, std::nullopt}, llAt, dTicks});
        llAt = llEnd;
    }
}

double PictureTicks(const CStreamPayloadView& payload) {
    std::vector<BYTE> start(static_cast<size_t>(std::min<ULONGLONG>(kHeaderBytes, payload.Size())));
    if (start.empty() || !payload.Read(0, start.data(), start.size())) return 0;
    CMemoryByteSource source(start.data(), start.size());
    CMpeg1VideoParser parser(&source, start.size());
    if (FAILED(parser.Open())) return 0;
    const Mpeg1VideoFormat& format = parser.Format();
    return kClockRate * format.uFrameRateDen / format.uFrameRateNum;
}

// The first unit that begins in a stamped packet takes the packet's decoding time.
void StampUnits(const CStreamPayloadView& payload, std::vector<ANCHORED_UNIT>* pUnits) {
    size_t iLastStamped = payload.PacketCount();
    for (ANCHORED_UNIT& anchored : *pUnits) {
        if (anchored.llAnchor >= payload.Size()) continue;
        const size_t iRef = payload.PacketOf(anchored.llAnchor);
        const PACKET_INFO& packet = payload.Packet(iRef);
        if (iRef == iLastStamped || !packet.llPts) continue;
        anchored.unit.dDecode = static_cast<double>(packet.llDts ? *packet.llDts : *packet.llPts);
        iLastStamped = iRef;
    }
}

// Units between stamps are counted on by their durations, those before the first back.
void CountOnFromStamps(std::vector<ANCHORED_UNIT>* pUnits) {
    std::vector<ANCHORED_UNIT>& units = *pUnits;
    for (size_t i = 1; i < units.size(); ++i) {
        if (!units[i].unit.dDecode && units[i - 1].unit.dDecode && units[i - 1].dDuration > 0)
            units[i].unit.dDecode = *units[i - 1].unit.dDecode + units[i - 1].dDuration;
    }
    for (size_t i = units.size(); i-- > 1;) {
        if (!units[i - 1].unit.dDecode && units[i].unit.dDecode && units[i - 1].dDuration > 0)
            units[i - 1].unit.dDecode = *units[i].unit.dDecode - units[i - 1].dDuration;
    }
}

}  // namespace

CStreamPayloadView::CStreamPayloadView(std::span<const BYTE> stream,
                                       const SYSTEM_STREAM_REPORT& report, BYTE bStreamId)
    : m_stream(stream) {
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.bStreamId != bStreamId || packet.cbPayload == 0) continue;
        m_refs.push_back({&packet, m_llSize});
        m_llSize += packet.cbPayload;
    }
}

std::span<const BYTE> CStreamPayloadView::PacketPayload(size_t iRef) const {
    const PACKET_INFO& packet = *m_refs[iRef].pPacket;
    return m_stream.subspan(static_cast<size_t>(packet.llPayloadOffset),
                            static_cast<size_t>(packet.cbPayload));
}

size_t CStreamPayloadView::PacketOf(ULONGLONG llAt) const {
    const auto after =
        std::upper_bound(m_refs.begin(), m_refs.end(), llAt,
                         [](ULONGLONG v, const PACKET_REF& ref) { return v < ref.llBegin; });
    return static_cast<size_t>(after - m_refs.begin()) - 1;
}

ULONGLONG CStreamPayloadView::FileOffsetOf(ULONGLONG llAt) const {
    const PACKET_REF& ref = m_refs[PacketOf(llAt)];
    return ref.pPacket->llPayloadOffset + (llAt - ref.llBegin);
}

bool CStreamPayloadView::Read(ULONGLONG llAt, BYTE* p, size_t cb) const {
    if (llAt + cb > m_llSize) return false;
    size_t iRef = PacketOf(llAt);
    while (cb > 0) {
        const std::span<const BYTE> bytes = PacketPayload(iRef);
        const size_t iFrom = static_cast<size_t>(llAt - m_refs[iRef].llBegin);
        const size_t n = std::min(cb, bytes.size() - iFrom);
        std::memcpy(p, bytes.data() + iFrom, n);
        p += n;
        cb -= n;
        llAt += n;
        ++iRef;
    }
    return true;
}

HRESULT FindAccessUnits(const CStreamPayloadView& payload, BYTE bStreamId,
                        STREAM_ACCESS_UNITS* pUnits) {
    *pUnits = {};
    try {
        std::vector<ANCHORED_UNIT> anchored;
        if (IsVideoStreamId(bStreamId)) {
            pUnits->dUnitTicks = PictureTicks(payload);
            FindPictures(payload, pUnits->dUnitTicks, &anchored);
        } else if (IsAudioStreamId(bStreamId)) {
            FindFrames(payload, &anchored);
        }
        StampUnits(payload, &anchored);
        CountOnFromStamps(&anchored);
        pUnits->units.reserve(anchored.size());
        for (const ANCHORED_UNIT& unit : anchored) pUnits->units.push_back(unit.unit);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
