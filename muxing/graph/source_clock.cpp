#include "muxing/graph/source_clock.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "muxing/graph/input_byte_source.h"
#include "muxing/graph/mux_input.h"
#include "muxing/graph/system_stream_demux.h"
#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/mpeg_audio_parser.h"
#include "muxing/parsers/stream_payload_source.h"

namespace tarn::tarnmux {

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
            m_Packets.push_back(packet);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    std::deque<PayloadPacket>& Packets() { return m_Packets; }

private:
    std::deque<PayloadPacket> m_Packets;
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
    // Reads the stream's share of pDemux, or, without it, the system stream at pszReadPath.
    HRESULT Open(CSystemStreamDemux* pDemux, size_t iStream, const char* pszReadPath,
                 BYTE bStreamId, const FIRST_PASS_FACTS& firstPass) {
        HRESULT hr = S_OK;
        if (pDemux != nullptr) {
            hr = pDemux->OpenStream(iStream, &m_Queue, &m_pPayload);
        } else {
            std::unique_ptr<CInputByteSource> pFile;
            // Read on this thread: the walk is on a thread of its own already.
            hr = CInputByteSource::Open(pszReadPath, &pFile, nullptr, false);
            if (SUCCEEDED(hr)) {
                m_pPayload.reset(new (std::nothrow) CStreamPayloadSource(
                    std::move(pFile), bStreamId, firstPass, &m_Queue));
                if (m_pPayload == nullptr) hr = E_OUTOFMEMORY;
            }
        }
        if (FAILED(hr)) return hr;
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
            m_pAudio.reset(new (std::nothrow) CMpegAudioParser(
                m_pPayload.get(),
                pDemux != nullptr ? kSharedReadAudioWindow : CByteWindow::kDefaultCapacity));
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
    std::deque<PayloadPacket>& Packets() { return m_Queue.Packets(); }

private:
    CPacketQueue m_Queue;
    // Declared after the queue it tells of packets, so that it goes first.
    std::unique_ptr<IByteSource> m_pPayload;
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

// Where a walk tells how far it has come: its parts so far, final up to unit uWalked.
class IWalkProgress {
public:
    // False when the walk is to stop.
    virtual bool Walked(const std::vector<STREAM_PART>& parts, ULONG uWalked, ULONG uLastPart) = 0;

protected:
    ~IWalkProgress() = default;
};

// Units a walk goes between telling its progress, unless its parts change sooner.
constexpr ULONG kUnitsBetweenProgress = 32;

// Walks one stream, unit by unit, into its parts.
HRESULT WalkStream(CSystemStreamDemux* pDemux, size_t iStream, const char* pszReadPath,
                   const FIRST_PASS_FACTS& firstPass, BYTE bStreamId,
                   std::vector<STREAM_PART>* pParts, ULONG* puLastPart,
                   IWalkProgress* pProgress) {
    CUnitReader reader;
    HRESULT hr = reader.Open(pDemux, iStream, pszReadPath, bStreamId, firstPass);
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
            const size_t nPartsBefore = pParts->size();
            const bool bFirstBefore = !pParts->empty() && pParts->back().llFirstOffset;
            const size_t nLaterBefore = pParts->empty() ? 0 : pParts->back().later.size();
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
            // A new part, a first or new shift is told at once: the run may wait for it.
            const bool bChanged = pParts->size() != nPartsBefore ||
                                  bFirstBefore != part.llFirstOffset.has_value() ||
                                  part.later.size() != nLaterBefore;
            if (pProgress != nullptr && (bChanged || (uUnit + 1) % kUnitsBetweenProgress == 0) &&
                !pProgress->Walked(*pParts, uUnit + 1, *puLastPart)) {
                return S_OK;
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The shifts of parts 0 to uLastPart from the streams' walked parts, with design.md's rule:
// each part starts where the earlier ones end, its earliest stream at its start.
void BuildShifts(const std::vector<std::vector<STREAM_PART>>& walked, ULONG uLastPart,
                 std::vector<ClockShifts>* pShifts) {
    const size_t nStreams = walked.size();
    pShifts->assign(nStreams, {});
    std::vector<REFERENCE_TIME> shifts(nStreams, 0);
    std::vector<size_t> next(nStreams, 0);
    REFERENCE_TIME rtPartStart = 0;
    REFERENCE_TIME rtLatestStop = 0;
    for (ULONG uPart = 0; uPart <= uLastPart; ++uPart) {
        // The part's base: its earliest stream starts where the part does.
        std::optional<LONGLONG> llBase;
        for (size_t i = 0; i < nStreams; ++i) {
            if (next[i] == walked[i].size() || walked[i][next[i]].uPart != uPart) continue;
            const STREAM_PART& part = walked[i][next[i]];
            if (!part.llFirstOffset) continue;
            const LONGLONG llStart = *part.llFirstOffset + (uPart == 0 ? 0 : part.rtMinStart);
            if (!llBase || llStart < *llBase) llBase = llStart;
        }
        for (size_t i = 0; i < nStreams; ++i) {
            if (next[i] == walked[i].size() || walked[i][next[i]].uPart != uPart) continue;
            const STREAM_PART& part = walked[i][next[i]++];
            ClockShifts& out = (*pShifts)[i];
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
    for (ClockShifts& out : *pShifts) {
        if (out.empty() || out.front().uFromUnit != 0) out.insert(out.begin(), CLOCK_SHIFT{});
    }
}

}  // namespace

// One stream's walk as the run sees it: its parts so far, final up to uWalked.
struct CSourceClock::WALK {
    std::vector<STREAM_PART> parts;
    ULONG uWalked = 0;
    ULONG uLastPart = 0;
    bool bDone = false;
    HRESULT hr = S_OK;
};

class CSourceClock::CProgress final : public IWalkProgress {
public:
    CProgress(CSourceClock* pClock, size_t iStream) : m_pClock(pClock), m_iStream(iStream) {}
    bool Walked(const std::vector<STREAM_PART>& parts, ULONG uWalked, ULONG uLastPart) override {
        return m_pClock->Publish(m_iStream, &parts, uWalked, uLastPart, false, S_OK);
    }

private:
    CSourceClock* const m_pClock;
    const size_t m_iStream;
};

CSourceClock::CSourceClock() = default;

CSourceClock::~CSourceClock() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    for (std::thread& thread : m_Threads) thread.join();
}

bool CSourceClock::Publish(size_t iStream, const std::vector<STREAM_PART>* pParts,
                           ULONG uWalked, ULONG uLastPart, bool bDone, HRESULT hr) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    WALK& walk = m_Walks[iStream];
    try {
        if (pParts != nullptr) walk.parts = *pParts;
    } catch (const std::bad_alloc&) {
        bDone = true;
        hr = E_OUTOFMEMORY;
    }
    walk.uWalked = std::max(walk.uWalked, uWalked);
    walk.uLastPart = std::max(walk.uLastPart, uLastPart);
    walk.bDone = walk.bDone || bDone;
    if (SUCCEEDED(walk.hr)) walk.hr = hr;
    if (m_bRunWaits) m_Walked.notify_all();
    return !m_bStop;
}

void CSourceClock::Walk(size_t iStream, CSystemStreamDemux* pShared) {
    const FIRST_PASS_FACTS firstPass = FirstPassFactsOf(m_Streams, iStream, m_llInputBytes);
    std::vector<STREAM_PART> parts;
    ULONG uLastPart = 0;
    CProgress progress(this, iStream);
    HRESULT hr = S_OK;
    try {
        hr = WalkStream(pShared, iStream, m_ReadPath.c_str(), firstPass,
                        m_Streams[iStream].bStreamId, &parts, &uLastPart, &progress);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Every unit it walked is final now.
    Publish(iStream, &parts, std::numeric_limits<ULONG>::max(), uLastPart, true, hr);
}

HRESULT CSourceClock::Start(const char* pszReadPath, LONGLONG llInputBytes,
                            const std::vector<ScannedStream>& streams,
                            std::shared_ptr<CSourceClock>* ppClock) {
    ppClock->reset();
    std::shared_ptr<CSourceClock> pClock;
    try {
        pClock.reset(new CSourceClock());
        pClock->m_ReadPath = pszReadPath;
        pClock->m_llInputBytes = llInputBytes;
        pClock->m_Streams = streams;
        pClock->m_Walks.resize(streams.size());
        pClock->m_Threads.reserve(streams.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    CSourceClock& clock = *pClock;
    // One read for all the streams; a walk never waits for another, so none is let go.
    HRESULT hr = CSystemStreamDemux::Create(pszReadPath, llInputBytes, streams,
                                            DemuxOverflow::Wait, &clock.m_pDemux);
    if (FAILED(hr)) return hr;
    // Each stream is walked on a thread of its own, while the run goes: the shared read
    // waits for the slowest walk, so a walk that gets no thread reads on its own, here.
    size_t nOnThreads = 0;
    for (; nOnThreads < streams.size(); ++nOnThreads) {
        try {
            clock.m_Threads.emplace_back(&CSourceClock::Walk, &clock, nOnThreads,
                                         clock.m_pDemux.get());
        } catch (const std::system_error&) {
            break;
        }
    }
    for (size_t i = nOnThreads; i < streams.size(); ++i) clock.m_pDemux->LeaveOut(i);
    for (size_t i = nOnThreads; i < streams.size(); ++i) clock.Walk(i, nullptr);
    *ppClock = std::move(pClock);
    return S_OK;
}

bool CSourceClock::FinalLocked(size_t iStream, ULONG uUnit, ULONG* puPart) const {
    const WALK& walk = m_Walks[iStream];
    if (!walk.bDone && uUnit >= walk.uWalked) return false;
    // The unit's part; past the walk's end the last one's shift stays.
    ULONG uPart = 0;
    for (const STREAM_PART& part : walk.parts) {
        if (part.uFirstUnit <= uUnit) uPart = part.uPart;
    }
    *puPart = uPart;
    // A part's shifts depend on every stream's first counting unit in it, and a later part's
    // also on every unit of the streams in it.
    for (const WALK& other : m_Walks) {
        if (other.bDone) continue;
        if (other.parts.empty()) return false;
        const STREAM_PART& current = other.parts.back();
        if (current.uPart > uPart) continue;
        if (current.uPart < uPart || uPart != 0 || !current.llFirstOffset) return false;
    }
    return true;
}

HRESULT CSourceClock::ShiftOf(size_t iStream, ULONG uUnit, REFERENCE_TIME* prtShift,
                              ULONG* puSameUntil) {
    std::vector<std::vector<STREAM_PART>> walked;
    ULONG uPart = 0;
    ULONG uWalked = 0;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            if (FAILED(m_Walks[iStream].hr)) return m_Walks[iStream].hr;
            if (FinalLocked(iStream, uUnit, &uPart)) break;
            for (const WALK& walk : m_Walks) {
                if (FAILED(walk.hr)) return walk.hr;
            }
            m_bRunWaits = true;
            m_Walked.wait(lock);
            m_bRunWaits = false;
        }
        try {
            walked.reserve(m_Walks.size());
            for (const WALK& walk : m_Walks) walked.push_back(walk.parts);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        uWalked =
            m_Walks[iStream].bDone ? std::numeric_limits<ULONG>::max() : m_Walks[iStream].uWalked;
    }
    std::vector<ClockShifts> shifts;
    try {
        BuildShifts(walked, uPart, &shifts);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const ClockShifts& mine = shifts[iStream];
    size_t iShift = 0;
    while (iShift + 1 < mine.size() && mine[iShift + 1].uFromUnit <= uUnit) ++iShift;
    *prtShift = mine[iShift].rtShift;
    // The shift holds up to the next one, the next part or what is walked so far.
    ULONG uSameUntil = uWalked;
    if (iShift + 1 < mine.size()) uSameUntil = std::min(uSameUntil, mine[iShift + 1].uFromUnit);
    for (const STREAM_PART& part : walked[iStream]) {
        if (part.uFirstUnit > uUnit) uSameUntil = std::min(uSameUntil, part.uFirstUnit);
    }
    *puSameUntil = std::max(uSameUntil, uUnit + 1);
    return S_OK;
}

HRESULT CSourceClock::Finish(SOURCE_CLOCK* pClock) {
    *pClock = {};
    std::vector<std::vector<STREAM_PART>> walked;
    ULONG uLastPart = 0;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            bool bAllDone = true;
            for (const WALK& walk : m_Walks) bAllDone = bAllDone && walk.bDone;
            if (bAllDone) break;
            m_bRunWaits = true;
            m_Walked.wait(lock);
            m_bRunWaits = false;
        }
        try {
            for (const WALK& walk : m_Walks) {
                if (FAILED(walk.hr)) return walk.hr;
                uLastPart = std::max(uLastPart, walk.uLastPart);
                walked.push_back(walk.parts);
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    try {
        pClock->nParts = uLastPart + 1;
        BuildShifts(walked, uLastPart, &pClock->streams);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

size_t PictureStartIn(const BYTE* p, size_t cb) {
    for (size_t i = 0; i + 4 <= cb; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == kPictureStartCode) return i;
    }
    return 0;
}

}  // namespace tarn::tarnmux
