// The clock of a system stream's streams: the shifts that make each stream's pictures and audio
// frames play when the source's time stamps say, gaps and streams joined end to end included.
// Worked out from a walk over each stream beside the run, so that the run only adds them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "muxing/parsers/system_stream_scan.h"

namespace tarn::tarnmux {

// A shift added to the times of a stream's units (pictures or audio frames, counted from 0 in
// the order they are delivered) from uFromUnit on.
struct CLOCK_SHIFT {
    ULONG uFromUnit = 0;
    REFERENCE_TIME rtShift = 0;
};

// In uFromUnit order, the first from unit 0.
using ClockShifts = std::vector<CLOCK_SHIFT>;

struct SOURCE_CLOCK {
    std::vector<ClockShifts> streams;  // as the scan lists them
    ULONG nParts = 1;
};

class CSystemStreamDemux;
struct STREAM_PART;

// The shifts of a system stream's streams, worked out while the run goes: each stream is walked
// by its own parser on a thread of its own, all from one more read of the input, and the run
// takes a unit's shift as soon as it can no longer change. In each part the first sync point
// whose PTS belongs to it sets the shift, a later one sets a new shift when the time stamps
// move by more than half a frame period, and each part starts where the earlier ones end. A
// stream that a parser cannot read to its end is planned as far as it was read; the run
// reports its damage.
class CSourceClock {
public:
    // Starts walking streams (the scan's) of the system stream at pszReadPath, llInputBytes
    // long when the scan read it.
    static HRESULT Start(const char* pszReadPath, LONGLONG llInputBytes,
                         const std::vector<ScannedStream>& streams,
                         std::shared_ptr<CSourceClock>* ppClock);
    // Stops the walks still going.
    ~CSourceClock();
    CSourceClock(const CSourceClock&) = delete;
    CSourceClock& operator=(const CSourceClock&) = delete;

    // Waits until the shift of unit uUnit of stream iStream is final: a unit of the first part
    // once every stream has its first counting unit there (or has none), a unit of a later
    // part once every stream is past that part. *puSameUntil: the units from uUnit up to it
    // keep that shift. A walk's failure (the input changed, memory ran out) comes back.
    HRESULT ShiftOf(size_t iStream, ULONG uUnit, REFERENCE_TIME* prtShift, ULONG* puSameUntil);
    // Waits for every walk: the whole plan, as the run adds it.
    HRESULT Finish(SOURCE_CLOCK* pClock);

private:
    struct WALK;
    class CProgress;

    CSourceClock();
    void Walk(size_t iStream, CSystemStreamDemux* pShared);
    // A walk's parts, final up to uWalked; false when the walk is to stop.
    bool Publish(size_t iStream, const std::vector<STREAM_PART>* pParts, ULONG uWalked,
                 ULONG uLastPart, bool bDone, HRESULT hr);
    bool FinalLocked(size_t iStream, ULONG uUnit, ULONG* puPart) const;

    std::string m_ReadPath;
    LONGLONG m_llInputBytes = 0;
    std::vector<ScannedStream> m_Streams;
    std::shared_ptr<CSystemStreamDemux> m_pDemux;
    std::mutex m_Mutex;
    std::condition_variable m_Walked;
    // Guarded by m_Mutex.
    std::vector<WALK> m_Walks;
    bool m_bRunWaits = false;
    bool m_bStop = false;
    std::vector<std::thread> m_Threads;
};

// Where the picture header lies in a video sample's first piece: the picture begins there.
size_t PictureStartIn(const BYTE* p, size_t cb);

}  // namespace tarn::tarnmux
