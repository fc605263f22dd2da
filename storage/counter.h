// CCounter: a reader/writer lock that counts shared holds per thread, so that the only shared
// holder can also take it exclusively, and an exclusive holder can take it again either way.
#pragma once

#include "platform/win32/critical_section.h"
#include "platform/win32/event.h"
#include "storage/buffers/growable_buffer.h"

class CCounter {
public:
    CCounter() = default;
    CCounter(const CCounter&) = delete;
    CCounter& operator=(const CCounter&) = delete;
    ~CCounter() = default;

    // Shared holds of different threads do not exclude each other. When the thread table cannot
    // grow to record a new holder, the acquire takes the lock exclusively instead: it waits for
    // the other shared holders to leave and keeps the writer section, which excludes more than
    // asked but never less; the matching release, finding no record of the thread, ends it.
    void LockShared();
    void UnlockShared();
    // Returns once no other thread holds the lock shared, holding the writer section, which
    // keeps new shared holders of other threads out until UnlockExclusive.
    void LockExclusive();
    void UnlockExclusive();

private:
    struct ThreadHolds {
        DWORD dwThreadId;
        DWORD nHolds;
    };

    ThreadHolds* Holders() const { return reinterpret_cast<ThreadHolds*>(m_Table.Data()); }
    DWORD HolderCount() const { return m_Table.Size() / sizeof(ThreadHolds); }
    // The position of the thread's record, or of the first larger id (the holder count when
    // none); m_csTable is held.
    DWORD FindHolder(DWORD dwThreadId) const;
    // With the writer section held: waits until no other thread has a shared hold, leaving the
    // section while it waits. Returns with the section held. It sleeps on the release event
    // rather than polling it: the event is reset while the section keeps releases out, so no
    // release between the count and the wait is missed.
    void WaitForOtherHolders();

    DWORD m_nShared = 0;
    CCritSec m_csWriter;
    tarn::win32::CEventObject m_evReleased{true, false};
    CCritSec m_csTable;
    CBuffer m_Table;
};

// Takes the lock when made and releases it when destroyed; a null lock makes it do nothing.
class CAutoCounter {
public:
    CAutoCounter(CCounter* pCounter, bool bExclusive);
    ~CAutoCounter();
    CAutoCounter(const CAutoCounter&) = delete;
    CAutoCounter& operator=(const CAutoCounter&) = delete;

private:
    CCounter* const m_pCounter;
    const bool m_bExclusive;
};
