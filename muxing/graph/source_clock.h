// The clock of a system stream's streams: the shifts that make each stream's pictures and audio
// frames play when the source's time stamps say, gaps and streams joined end to end included.
// Worked out in a pass over each stream before the run, so that the run only adds them.
#pragma once

#include <string>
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

// Reads each of streams (the scan's) from the system stream at pszReadPath (llInputBytes long
// when the scan read it) and plans its
// shifts: in each part the first sync point whose PTS belongs to it sets the shift, a later one
// sets a new shift when the time stamps move by more than half a frame period, and each part
// starts where the earlier ones end. A stream that a parser cannot read to its end is planned as
// far as it was read; the run reports its damage.
HRESULT PlanSourceClock(const char* pszReadPath, LONGLONG llInputBytes,
                        const std::vector<ScannedStream>& streams, SOURCE_CLOCK* pClock);

// Where the picture header lies in a video sample's first piece: the picture begins there.
size_t PictureStartIn(const BYTE* p, size_t cb);

}  // namespace tarn::tarnmux
