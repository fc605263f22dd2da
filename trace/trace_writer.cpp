/*
 * Queues trace lines in memory and writes them to the trace file in batches. AppendLine adds to
 * the pending buffer and starts a timer if there is none; the timer's callback takes the text out
 * and writes it. DropReference writes what is pending, removes the timer when its owner leaves and
 * destroys the writer with the last reference. m_csFileWrite is held across file writes, m_csText
 * guards the pending buffer and the timer handles, and where both are needed m_csFileWrite is
 * taken first.
 */
#include "trace/trace_writer.h"

#include <cwchar>
#include <new>
#include <utility>

#include "platform/win32/heap.h"
#include "platform/win32/result_codes.h"
#include "platform/win32/time.h"
#include "platform/win32/timer_queue.h"
#include "storage/buffers/growable_buffer.h"
#include "trace/output/trace_file_output.h"
#include "trace/trace_line_ends.h"

namespace {

constexpr DWORD kFlushPeriodMilliseconds = 500;
constexpr int64_t kQuietMillisecondsBeforeTimerWrite = 50;
constexpr DWORD kDetachLockMilliseconds = 1000;
constexpr DWORD kDetachLockRetryMilliseconds = 100;
constexpr DWORD kFlushWaitMilliseconds = 1000;
constexpr DWORD kFlushWaitStepMilliseconds = 10;

}  // namespace

CTraceWriter* CTraceWriter::Create(const WCHAR* path) {
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(CTraceWriter));
    // Placed on the process heap, so DropReference can free it from whichever module leaves last.
    return memory == nullptr ? nullptr : new (memory) CTraceWriter(path);
}

CTraceWriter::CTraceWriter(const WCHAR* path) {
    std::wcsncpy(m_szPath, path, MAX_PATH - 1);
    m_szPath[MAX_PATH - 1] = 0;
}

CTraceWriter::~CTraceWriter() { delete m_pPending; }

void CTraceWriter::AppendLine(const char* line, const void* owner) {
    CAutoLock lock(&m_csText);
    if (m_pPending == nullptr) {
        m_pPending = new (std::nothrow) CHeapBuffer;
        if (m_pPending == nullptr) return;
    }
    if (FAILED(AppendNormalisingLineEnds(m_pPending, line))) return;
    EnsureFlushTimer(owner);
}

// Under m_csText.
void CTraceWriter::EnsureFlushTimer(const void* owner) {
    // One timer serves all modules; the module whose line starts it becomes its owner.
    if (m_hTimerQueue.load() != nullptr) return;
    HANDLE queue = CreateTimerQueue();
    if (queue == nullptr) return;
    HANDLE installed = nullptr;
    if (!m_hTimerQueue.compare_exchange_strong(installed, queue)) {
        DeleteTimerQueueEx(queue, nullptr);
        return;
    }
    HANDLE timer = nullptr;
    if (CreateTimerQueueTimer(&timer, queue, OnFlushTimer, this, kFlushPeriodMilliseconds,
                              kFlushPeriodMilliseconds, WT_EXECUTEDEFAULT)) {
        m_hTimer.store(timer);
        m_pTimerOwner.store(owner);
    } else {
        // Takes the queue back so that the next line tries again.
        m_hTimerQueue.store(nullptr);
        DeleteTimerQueueEx(queue, nullptr);
    }
}

void CTraceWriter::OnFlushTimer(PVOID parameter, BOOLEAN) {
    auto* writer = static_cast<CTraceWriter*>(parameter);
    // A tick that finds the count above 0 writes nothing: another callback is at work or
    // RemoveFlushTimer has begun.
    if (writer->m_lBusy.fetch_add(1) == 0) {
        CAutoLock fileLock(&writer->m_csFileWrite);
        writer->WritePending(true);
    }
    writer->m_lBusy.fetch_sub(1);
}

// The caller holds m_csFileWrite, so batches reach the file in the order they were taken.
void CTraceWriter::WritePending(bool onlyAfterQuietPeriod) {
    CHeapBuffer text;
    {
        CAutoLock lock(&m_csText);
        if (m_pPending == nullptr || m_pPending->Size() == 0) return;
        if (onlyAfterQuietPeriod &&
            m_swSinceWrite.ElapsedMilliseconds() <= kQuietMillisecondsBeforeTimerWrite) {
            return;
        }
        // Taken out under the lock but written after its release, so tracing threads do not wait
        // for the disk.
        text.Swap(m_pPending);
    }
    WriteTraceFileText(m_szPath, &m_bRedirect, text.Data(), text.Size());
    m_swSinceWrite.Restart();
}

// Takes ownership of text; null means that nothing was pending.
void CTraceWriter::WriteAndDelete(CHeapBuffer* text) {
    if (text == nullptr) return;
    WriteTraceFileText(m_szPath, &m_bRedirect, text->Data(), text->Size());
    delete text;
}

bool CTraceWriter::TryLockTextFor(DWORD milliseconds) {
    // For 1000 ms this makes 11 tries with 10 sleeps of 100 ms between them.
    for (DWORD waited = 0;; waited += kDetachLockRetryMilliseconds) {
        if (m_csText.TryLock()) return true;
        if (waited >= milliseconds) return false;
        Sleep(kDetachLockRetryMilliseconds);
    }
}

// The timer's callback lives in the module that made it, so the timer goes before that module
// does, whatever else happens; the last reference removes any timer left.
void CTraceWriter::RemoveFlushTimer(bool lastReference, const void* owner) {
    HANDLE queue = nullptr;
    HANDLE timer = nullptr;
    {
        CAutoLock lock(&m_csText);
        if (!lastReference && m_pTimerOwner.load() != owner) return;
        queue = m_hTimerQueue.exchange(nullptr);
        timer = m_hTimer.exchange(nullptr);
        m_pTimerOwner.store(nullptr);
    }
    if (queue == nullptr) return;
    // This extra count makes later callbacks skip the write; the loop below waits for it to be the
    // only one left.
    m_lBusy.fetch_add(1);
    // INVALID_HANDLE_VALUE makes the deletion wait for running callbacks. They take m_csFileWrite
    // and m_csText, so a caller holding either could deadlock here.
    if (timer != nullptr) DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE);
    DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE);
    for (DWORD waited = 0; m_lBusy.load() > 1 && waited < kFlushWaitMilliseconds;
         waited += kFlushWaitStepMilliseconds) {
        Sleep(kFlushWaitStepMilliseconds);
    }
    m_lBusy.fetch_sub(1);
}

LONG CTraceWriter::DropReference(const void* owner) {
    const LONG left = m_lReferences.fetch_sub(1) - 1;
    {
        CAutoLock fileLock(&m_csFileWrite);
        // If the lock is not had in time, the text stays pending for a later write or for the last
        // reference's pass below.
        if (TryLockTextFor(kDetachLockMilliseconds)) {
            CHeapBuffer* pending = std::exchange(m_pPending, nullptr);
            m_csText.Unlock();
            WriteAndDelete(pending);
            m_swSinceWrite.Restart();
        }
    }
    RemoveFlushTimer(left <= 0, owner);
    if (left > 0) return left;

    {
        // With the timer gone, this picks up lines that arrived since the first pass or that it
        // could not take.
        CAutoLock fileLock(&m_csFileWrite);
        CHeapBuffer* pending = nullptr;
        {
            CAutoLock lock(&m_csText);
            pending = std::exchange(m_pPending, nullptr);
        }
        WriteAndDelete(pending);
    }
    // The block above has released both locks, which are members and must not be held when
    // destroyed. Nothing may touch the object's members after this.
    this->~CTraceWriter();
    HeapFree(GetProcessHeap(), 0, this);
    return 0;
}
