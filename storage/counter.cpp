/*
 * Keeps a table of shared holds sorted by thread id, next to a writer section that admits one
 * thread at a time. A shared acquire passes through the writer section just long enough to record
 * itself, while an exclusive one stays inside and waits until the table names no other thread.
 * Releases pass through the writer section too, and the last one of a thread removes its record
 * and wakes the waiters. Where both sections are taken, the writer section comes before the table
 * section.
 */
#include "storage/counter.h"

#include <cstring>

#include "platform/win32/process.h"

DWORD CCounter::FindHolder(DWORD dwThreadId) const {
    const ThreadHolds* holders = Holders();
    const DWORD count = HolderCount();
    DWORD i = 0;
    while (i < count && holders[i].dwThreadId < dwThreadId) ++i;
    return i;
}

void CCounter::LockShared() {
    const DWORD self = GetCurrentThreadId();
    m_csWriter.Lock();
    ++m_nShared;
    m_csTable.Lock();
    const DWORD i = FindHolder(self);
    if (i < HolderCount() && Holders()[i].dwThreadId == self) {
        ++Holders()[i].nHolds;
    } else if (SUCCEEDED(m_Table.Grow(sizeof(ThreadHolds)))) {
        ThreadHolds* holders = Holders();
        // The size is raised only after the move, so HolderCount() still gives the old count. With
        // ids 5 and 9 recorded and 7 arriving, i is 1 and one record moves up.
        std::memmove(holders + i + 1, holders + i, (HolderCount() - i) * sizeof(ThreadHolds));
        holders[i] = ThreadHolds{self, 1};
        m_Table.SetSize(m_Table.Size() + sizeof(ThreadHolds));
    } else {
        // The table section must be free before the wait, which takes it to count and which other
        // threads need to remove their records. The writer section stays held on return.
        m_csTable.Unlock();
        WaitForOtherHolders();
        return;
    }
    m_csTable.Unlock();
    m_csWriter.Unlock();
}

void CCounter::UnlockShared() {
    const DWORD self = GetCurrentThreadId();
    m_csWriter.Lock();
    --m_nShared;
    m_csTable.Lock();
    const DWORD i = FindHolder(self);
    const bool recorded = i < HolderCount() && Holders()[i].dwThreadId == self;
    if (recorded && --Holders()[i].nHolds == 0) {
        ThreadHolds* holders = Holders();
        std::memmove(holders + i, holders + i + 1, (HolderCount() - i - 1) * sizeof(ThreadHolds));
        m_Table.SetSize(m_Table.Size() - sizeof(ThreadHolds));
        // Waiters count records, not holds, so a thread going from two holds to one has nothing to
        // signal.
        m_evReleased.Set();
    }
    m_csTable.Unlock();
    // No record: the hold was taken exclusively because the table could not grow.
    if (!recorded) m_csWriter.Unlock();
    m_csWriter.Unlock();
}

void CCounter::WaitForOtherHolders() {
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        m_csTable.Lock();
        const DWORD count = HolderCount();
        // The caller's own record is no obstacle; otherwise a thread holding the lock shared would
        // wait for itself.
        const bool onlySelf = count == 1 && Holders()[0].dwThreadId == self;
        m_csTable.Unlock();
        if (count == 0 || onlySelf) return;
        // Reset while the writer section still keeps releases out, so that any release from
        // here on is seen by the wait.
        m_evReleased.Reset();
        m_csWriter.Unlock();
        m_evReleased.Wait(INFINITE);
        // New shared holders may have entered during the sleep, so the table is counted again with
        // the section held.
        m_csWriter.Lock();
    }
}

void CCounter::LockExclusive() {
    m_csWriter.Lock();
    WaitForOtherHolders();
}

void CCounter::UnlockExclusive() { m_csWriter.Unlock(); }

CAutoCounter::CAutoCounter(CCounter* pCounter, bool bExclusive)
    : m_pCounter(pCounter), m_bExclusive(bExclusive) {
    if (m_pCounter == nullptr) return;
    if (m_bExclusive) {
        m_pCounter->LockExclusive();
    } else {
        m_pCounter->LockShared();
    }
}

CAutoCounter::~CAutoCounter() {
    if (m_pCounter == nullptr) return;
    if (m_bExclusive) {
        m_pCounter->UnlockExclusive();
    } else {
        m_pCounter->UnlockShared();
    }
}
