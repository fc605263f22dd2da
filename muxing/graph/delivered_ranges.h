// Where in its file each byte that an elementary input's source delivered came from, in the
// order delivered: --verify compares the output with those bytes of the file instead of
// parsing the input again. The source adds ranges as it reads; the check takes them as it
// goes, so only the ones it has not reached yet are held.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/win32/result_codes.h"
#include "platform/win32/types.h"

namespace tarn::tarnmux {

struct FILE_RANGE {
    LONGLONG llOffset = 0;
    LONGLONG cb = 0;
};

class CDeliveredRanges {
public:
    // The source's: cb bytes from llOffset on are delivered next.
    void Add(LONGLONG llOffset, size_t cb);
    // Nothing more comes: the source's end, or the run's. Any thread.
    void End();
    // The check's: the next range, waited for while the source goes on. S_FALSE once it has
    // ended without another, E_OUTOFMEMORY when a range could not be kept.
    HRESULT Take(FILE_RANGE* pRange);

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // Guarded by m_Mutex.
    std::deque<FILE_RANGE> m_Ranges;
    bool m_bEnded = false;
    bool m_bLost = false;
};

}  // namespace tarn::tarnmux
