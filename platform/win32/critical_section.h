// Re-entrant critical sections: the Win32 calls and the CCritSec / CAutoLock holders.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/win32/types.h"

struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
    std::atomic<std::thread::id> owner{};
    // Only the owning thread touches the count.
    LONG recursion = 0;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
// A contended Enter watches the owner for a few microseconds before it sleeps (not when the
// process may run on one processor only): a holder usually leaves that soon, far sooner than a
// sleeping waiter is woken.
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// True when the calling thread holds the section.
bool CriticalSectionOwnedByCaller(const CRITICAL_SECTION* section);

class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&m_Section); }
    ~CCritSec() { DeleteCriticalSection(&m_Section); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { EnterCriticalSection(&m_Section); }
    void Unlock() { LeaveCriticalSection(&m_Section); }
    bool TryLock() { return TryEnterCriticalSection(&m_Section) != FALSE; }
    bool OwnedByCaller() const { return CriticalSectionOwnedByCaller(&m_Section); }

private:
    CRITICAL_SECTION m_Section;
};

// True when the calling thread holds the lock (the base classes' assertion helper).
inline BOOL CritCheckIn(const CCritSec* lock) { return lock->OwnedByCaller() ? TRUE : FALSE; }
inline BOOL CritCheckOut(const CCritSec* lock) { return lock->OwnedByCaller() ? FALSE : TRUE; }

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : m_pLock(lock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};
