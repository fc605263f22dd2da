// The trace file writer shared by every module of a process that traces into one file: it
// collects lines in memory and writes them from a 500 ms timer and when a module detaches.
#pragma once

#include <atomic>

#include "platform/win32/critical_section.h"
#include "platform/win32/types.h"
#include "trace/stopwatch.h"

class CHeapBuffer;

class CTraceWriter {
public:
    // On the process heap, so that whichever module drops the last reference can free it;
    // null when that fails. Starts with no reference; writes go to path.
    static CTraceWriter* Create(const WCHAR* path);

    CTraceWriter(const CTraceWriter&) = delete;
    CTraceWriter& operator=(const CTraceWriter&) = delete;

    void AddReference() { m_lReferences.fetch_add(1, std::memory_order_relaxed); }
    // Writes the pending text, removes the flush timer when owner made it (or when no
    // reference is left) and frees the writer with the last reference. Returns the count
    // left; the writer must not be used after 0.
    LONG DropReference(const void* owner);

    // Queues one line; owner identifies the calling module, which owns a flush timer it makes.
    // Never fails: a line that finds no memory is dropped.
    void AppendLine(const char* line, const void* owner);

private:
    explicit CTraceWriter(const WCHAR* path);
    ~CTraceWriter();

    static void OnFlushTimer(PVOID parameter, BOOLEAN timerFired);
    void EnsureFlushTimer(const void* owner);
    // Takes the pending text out under the text lock and writes it while appends go on.
    // Called with m_csFileWrite held, so that the file receives the text in append order.
    void WritePending(bool onlyAfterQuietPeriod);
    // Called with m_csFileWrite held; null is accepted.
    void WriteAndDelete(CHeapBuffer* text);
    void RemoveFlushTimer(bool lastReference, const void* owner);
    bool TryLockTextFor(DWORD milliseconds);

    // m_csFileWrite is always taken before m_csText; appends take only m_csText.
    CCritSec m_csText;       // guards m_pPending and the timer installation
    CCritSec m_csFileWrite;  // one file write at a time; guards m_szPath, m_bRedirect
    CHeapBuffer* m_pPending = nullptr;
    CStopwatch m_swSinceWrite;
    std::atomic<LONG> m_lReferences{0};
    std::atomic<HANDLE> m_hTimerQueue{nullptr};
    std::atomic<HANDLE> m_hTimer{nullptr};
    std::atomic<const void*> m_pTimerOwner{nullptr};
    std::atomic<LONG> m_lBusy{0};  // flushes and timer removals in progress
    bool m_bRedirect = true;
    WCHAR m_szPath[MAX_PATH] = {};
};
