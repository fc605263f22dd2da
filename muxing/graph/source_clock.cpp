#include "muxing/graph/source_clock.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "muxing/graph/input_byte_source.h"
#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/mpeg_audio_parser.h"
#include "muxing/parsers/stream_payload_source.h"

namespace tarn::tarnmux {

namespace {

constexpr LONGLONG kUnitsPerSecond = 10'000'000;

// 90 kHz clock ticks as 100 ns units.
LONGLONG UnitsOfTicks(ULONGLONG llTicks) { return static_cast<LONGLONG>(llTicks * 1000 / 9); }

// The packets that carry a PTS or begin a part, from the payload source as it reads them, until
// the parser's units pass them.
class CPacketQueue final : public IPayloadPacketSink {
public:
    HRESULT OnPacket(const PayloadPacket& packet) override {
        try {
            m_packets.push_back(packet);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    std::deque<PayloadPacket>& Packets() { return m_packets; }

private:
    std::deque<PayloadPacket> m_packets;
};

// One stream in one part, with times as offsets d = p(u) - c(u) before the part's start and
// base are known.
struct STREAM_PART {
    ULONG uPart = 0;
    ULONG uFirstUnit = 0;
    REFERENCE_TIME rtMinStart = 0;
    std::optional<LONGLONG> llFirstOffset;
    std::vector<CLOCK_SHIFT> later;  // rtShift holds d
    // The latest stop plus the d in force; without any d the latest stop itself.
    REFERENCE_TIME rtLatestStop = 0;
};

// What a unit of the stream tells: its time, whether it is a sync point, and where its start
// code lies in the stream's payload.
struct UNIT {
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    bool bSync = false;
    ULONGLONG llStart = 0;
    // Bytes the parser could not frame lie right in front of it: a unit may have begun there.
    bool bAfterSkipped = false;
};

// The stream's parser over its payload, unit by unit.
class CUnitReader {
public:
    HRESULT Open(const char* pszReadPath, BYTE bStreamId, const FIRST_PASS_FACTS& firstPass) {
        std::unique_ptr<CInputByteSource> pFile;
        // Read on this thread: the walk is on a thread of its own already.
        HRESULT hr = CInputByteSource::Open(pszReadPath, &pFile, nullptr, false);
        if (FAILED(hr)) return hr;
        m_pPayload.reset(new (std::nothrow)
                             CStreamPayloadSource(std::move(pFile), bStreamId, firstPass, &m_queue));
        if (m_pPayload == nullptr) return E_OUTOFMEMORY;
        m_bVideo = IsVideoStreamId(bStreamId);
        if (m_bVideo) {
            m_pVideo.reset(new (std::nothrow) CMpeg1VideoParser(m_pPayload.get()));
            if (m_pVideo == nullptr) return E_OUTOFMEMORY;
            hr = m_pVideo->Open();
            if (FAILED(hr)) return hr;
            m_cbBuffer = m_pVideo->Format().AllocatorBufferBytes();
            const Mpeg1VideoFormat& format = m_pVideo->Format();
            m_llPeriodNum = kUnitsPerSecond * format.uFrameRateDen;
            m_llPeriodDen = format.uFrameRateNum;
            m_llUndelivered = m_pVideo->LastSkippedPicture();
        } else {
            m_pAudio.reset(new (std::nothrow) CMpegAudioParser(m_pPayload.get()));
            if (m_pAudio == nullptr) return E_OUTOFMEMORY;
            hr = m_pAudio->Open();
            if (FAILED(hr)) return hr;
            m_cbBuffer = CMpegAudioParser::kAllocatorBufferBytes;
            const MpegAudioHeader& header = m_pAudio->Format().header;
            m_llPeriodNum = kUnitsPerSecond * header.uSamplesPerFrame;
            m_llPeriodDen = header.uSampleRate;
        }
        m_pBuffer.reset(new (std::nothrow) BYTE[m_cbBuffer]);
        return m_pBuffer == nullptr ? E_OUTOFMEMORY : S_OK;
    }

    // S_OK with the next unit, S_FALSE at the stream's end or where its parser stopped.
    HRESULT Next(UNIT* pUnit) {
        for (;;) {
            ElementarySample piece;
            const HRESULT hr = m_bVideo ? m_pVideo->ReadSample(m_pBuffer.get(), m_cbBuffer, &piece)
                                        : m_pAudio->ReadSample(m_pBuffer.get(), m_cbBuffer, &piece);
            // An input found changed is the run's failure; damage is for the run to report.
            if (hr == E_OUTOFMEMORY || hr == kInputChangedResult) return hr;
            if (hr != S_OK) return S_FALSE;
            if (!piece.bTimeValid) continue;
            pUnit->rtStart = piece.rtStart;
            pUnit->rtStop = piece.rtStop;
            pUnit->bSync = piece.bSyncPoint;
            pUnit->llStart = static_cast<ULONGLONG>(piece.llOffset) +
                             (m_bVideo ? PictureStartIn(m_pBuffer.get(), piece.cbData) : 0);
            if (!m_bVideo && !m_bFirstSeen) {
                const EncoderHeaderFrame& header = m_pAudio->EncoderHeader();
                if (header.pszTag != nullptr && pUnit->llStart >= header.cbFrame) {
                    m_llUndelivered = static_cast<LONGLONG>(pUnit->llStart - header.cbFrame);
                }
            }
            m_bFirstSeen = true;
            const LONGLONG llSkipped = m_bVideo ? m_pVideo->SkippedBytes() : m_pAudio->SkippedBytes();
            pUnit->bAfterSkipped = llSkipped != m_llSkipped;
            m_llSkipped = llSkipped;
            return S_OK;
        }
    }

    // True when a change of d is more than half a frame period.
    bool MovesByMoreThanHalfAFrame(LONGLONG llChange) const {
        const LONGLONG llAbs = llChange < 0 ? -llChange : llChange;
        return m_llPeriodDen > 0 && 2 * llAbs * m_llPeriodDen > m_llPeriodNum;
    }
    // Where a unit before the first delivered one begins (a picture before the first sequence
    // header, an encoder's header frame), when there is one.
    std::optional<LONGLONG> Undelivered() const { return m_llUndelivered; }
    std::deque<PayloadPacket>& Packets() { return m_queue.Packets(); }

private:
    CPacketQueue m_queue;
    std::unique_ptr<CStreamPayloadSource> m_pPayload;
    std::unique_ptr<CMpeg1VideoParser> m_pVideo;
    std::unique_ptr<CMpegAudioParser> m_pAudio;
    bool m_bVideo = false;
    bool m_bFirstSeen = false;
    size_t m_cbBuffer = 0;
    std::unique_ptr<BYTE[]> m_pBuffer;
    LONGLONG m_llPeriodNum = 0;
    LONGLONG m_llPeriodDen = 0;
    std::optional<LONGLONG> m_llUndelivered;
    LONGLONG m_llSkipped = 0;
};

// Walks one stream, unit by unit, into its parts.
HRESULT WalkStream(const char* pszReadPath, const FIRST_PASS_FACTS& firstPass, BYTE bStreamId,
                   std::vector<STREAM_PART>* pParts, ULONG* puLastPart) {
    CUnitReader reader;
    HRESULT hr = reader.Open(pszReadPath, bStreamId, firstPass);
    if (hr == E_OUTOFMEMORY || hr == kInputChangedResult) return hr;
    // A stream its parser refuses was refused already; a read failure shows in the run.
    if (FAILED(hr)) return S_OK;
    std::deque<PayloadPacket>& packets = reader.Packets();
    ULONG uPart = 0;
    LONGLONG llOffset = 0;  // the d in force
    REFERENCE_TIME rtLatestBeforeOffset = 0;
    try {
        for (ULONG uUnit = 0;; ++uUnit) {
            UNIT unit;
            hr = reader.Next(&unit);
            if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
            std::optional<ULONGLONG> llPts;
            while (!packets.empty() && packets.front().llBegin <= unit.llStart) {
                const PayloadPacket& packet = packets.front();
                uPart = std::max(uPart, packet.uPart);
                *puLastPart = std::max(*puLastPart, uPart);
                // The packet's PTS is the first unit's that begins in it; it may be a unit
                // that is not delivered, whose time says nothing of this one.
                const bool bBeforeUs =
                    (uUnit == 0 && reader.Undelivered() &&
                     *reader.Undelivered() >= static_cast<LONGLONG>(packet.llBegin)) ||
                    (unit.bAfterSkipped && packet.llBegin < unit.llStart);
                if (packet.llPts && unit.llStart < packet.llEnd && !bBeforeUs) llPts = packet.llPts;
                packets.pop_front();
            }
            if (pParts->empty() || pParts->back().uPart != uPart) {
                pParts->push_back({});
                pParts->back().uPart = uPart;
                pParts->back().uFirstUnit = uUnit;
                pParts->back().rtMinStart = unit.rtStart;
                rtLatestBeforeOffset = 0;
            }
            STREAM_PART& part = pParts->back();
            part.rtMinStart = std::min(part.rtMinStart, unit.rtStart);
            if (llPts && unit.bSync) {
                const LONGLONG llUnitOffset = UnitsOfTicks(*llPts) - unit.rtStart;
                if (!part.llFirstOffset) {
                    part.llFirstOffset = llUnitOffset;
                    llOffset = llUnitOffset;
                    part.rtLatestStop = rtLatestBeforeOffset + llOffset;
                } else if (reader.MovesByMoreThanHalfAFrame(llUnitOffset - llOffset)) {
                    part.later.push_back({uUnit, llUnitOffset});
                    llOffset = llUnitOffset;
                }
            }
            if (part.llFirstOffset) {
                part.rtLatestStop = std::max(part.rtLatestStop, unit.rtStop + llOffset);
            } else {
                rtLatestBeforeOffset = std::max(rtLatestBeforeOffset, unit.rtStop);
                part.rtLatestStop = rtLatestBeforeOffset;
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

size_t PictureStartIn(const BYTE* p, size_t cb) {
    for (size_t i = 0; i + 4 <= cb; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == kPictureStartCode) return i;
    }
    return 0;
}

HRESULT PlanSourceClock(const char* pszReadPath, LONGLONG llInputBytes,
                        const std::vector<ScannedStream>& streams, SOURCE_CLOCK* pClock) {
    *pClock = {};
    try {
        std::vector<std::vector<STREAM_PART>> walked(streams.size());
        std::vector<HRESULT> results(streams.size(), S_OK);
        std::vector<ULONG> lastParts(streams.size(), 0);
        const auto walk = [&](size_t i) {
            const FIRST_PASS_FACTS firstPass = FirstPassFactsOf(streams, i, llInputBytes);
            results[i] = WalkStream(pszReadPath, firstPass, streams[i].bStreamId, &walked[i],
                                    &lastParts[i]);
        };
        // The streams are walked at once, each on a thread of its own where one can be had.
        std::vector<std::thread> threads;
        threads.reserve(streams.size());
        size_t nOnThreads = 0;
        for (; nOnThreads + 1 < streams.size(); ++nOnThreads) {
            try {
                threads.emplace_back(walk, nOnThreads);
            } catch (const std::system_error&) {
                break;
            }
        }
        for (size_t i = nOnThreads; i < streams.size(); ++i) walk(i);
        for (std::thread& thread : threads) thread.join();
        ULONG uLastPart = 0;
        for (size_t i = 0; i < streams.size(); ++i) {
            if (FAILED(results[i])) return results[i];
            uLastPart = std::max(uLastPart, lastParts[i]);
        }
        pClock->nParts = uLastPart + 1;
        pClock->streams.resize(streams.size());
        std::vector<REFERENCE_TIME> shifts(streams.size(), 0);
        std::vector<size_t> next(streams.size(), 0);
        REFERENCE_TIME rtPartStart = 0;
        REFERENCE_TIME rtLatestStop = 0;
        for (ULONG uPart = 0; uPart <= uLastPart; ++uPart) {
            // The part's base: its earliest stream starts where the part does.
            std::optional<LONGLONG> llBase;
            for (size_t i = 0; i < streams.size(); ++i) {
                if (next[i] == walked[i].size() || walked[i][next[i]].uPart != uPart) continue;
                const STREAM_PART& part = walked[i][next[i]];
                if (!part.llFirstOffset) continue;
                const LONGLONG llStart = *part.llFirstOffset + (uPart == 0 ? 0 : part.rtMinStart);
                if (!llBase || llStart < *llBase) llBase = llStart;
            }
            for (size_t i = 0; i < streams.size(); ++i) {
                if (next[i] == walked[i].size() || walked[i][next[i]].uPart != uPart) continue;
                const STREAM_PART& part = walked[i][next[i]++];
                ClockShifts& out = pClock->streams[i];
                if (!part.llFirstOffset) {
                    rtLatestStop = std::max(rtLatestStop, part.rtLatestStop + shifts[i]);
                    continue;
                }
                const LONGLONG llMove = rtPartStart - *llBase;
                shifts[i] = llMove + *part.llFirstOffset;
                out.push_back({part.uFirstUnit, shifts[i]});
                for (const CLOCK_SHIFT& shift : part.later) {
                    shifts[i] = llMove + shift.rtShift;
                    out.push_back({shift.uFromUnit, shifts[i]});
                }
                rtLatestStop = std::max(rtLatestStop, part.rtLatestStop + llMove);
            }
            rtPartStart = rtLatestStop;
        }
        for (ClockShifts& out : pClock->streams) {
            if (out.empty() || out.front().uFromUnit != 0) out.insert(out.begin(), CLOCK_SHIFT{});
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
