/*
 * Places each block in process memory or in the temporary file and notes in the item what its
 * release will need. A request first looks at the mode and may end it, then tries the heap, and
 * falls through to the file when the limit or malloc refuses. The mode flag and the byte counter
 * are atomics, so a request served from memory takes the mode lock only when it has to leave
 * low-memory mode.
 */
#include "storage/disk_or_memory_allocator.h"

#include <cstdlib>

#include "platform/win32/qxav_codes.h"
#include "storage/storage_trace.h"
#include "trace/trace_message.h"
#include "trace/value_text.h"

CDiskOrMemoryAllocator::CDiskOrMemoryAllocator(HRESULT* phr)
    : CDiskOrMemoryAllocator(phr, kMemoryLimit) {}

CDiskOrMemoryAllocator::CDiskOrMemoryAllocator(HRESULT*, ULONGLONG uMemoryLimit)
    : m_uMemoryLimit(uMemoryLimit) {}

void CDiskOrMemoryAllocator::LeaveLowMemoryMode() {
    // Held exclusively, this waits for file requests under way on other threads, so the file is
    // not shrunk in the middle of one.
    CAutoCounter hold(&m_ModeLock, true);
    m_bLowMemoryMode.store(false);
    if (StorageTracing()) {
        TraceMessage("\nCDiskOrMemoryAllocator.SetMemoryMode(FALSE): m_uMemoryUsed=%s",
                     SizeText(static_cast<int64_t>(m_uMemoryUsed.load())));
    }
    m_DiskAllocator.ShrinkTempFile();
}

HRESULT CDiskOrMemoryAllocator::AllocBuffer(STORAGEITEM* pItem, DWORD cb) {
    bool bStayedLow = false;
    if (m_bLowMemoryMode.load()) {
        const ULONGLONG uUsed = m_uMemoryUsed.load();
        // Leaving at half the limit rather than just below it keeps the mode from flipping with
        // every block: with 1,500,000,000 bytes, use must drop below 750,000,000.
        if (uUsed < m_uMemoryLimit / 2) {
            if (StorageTracing()) {
                TraceMessage(
                    "\nCDiskOrMemoryAllocator::AllocBuffer: I am in low memory mode, but I have "
                    "allocated only %s/%s. Switching out of low memory mode",
                    SizeText(static_cast<int64_t>(uUsed)),
                    SizeText(static_cast<int64_t>(m_uMemoryLimit)));
            }
            LeaveLowMemoryMode();
        } else {
            bStayedLow = true;
        }
    }

    // The sum is 64-bit, so a large cb cannot wrap it. A block that would exactly reach the limit
    // goes to the file.
    if (!bStayedLow && m_uMemoryUsed.load() + cb < m_uMemoryLimit) {
        // A zero-byte block still gets an address of its own.
        auto* pMemory = static_cast<BYTE*>(std::malloc(cb == 0 ? 1 : cb));
        if (pMemory != nullptr) {
            pItem->pMemory = pMemory;
            pItem->pDisk = nullptr;
            pItem->puMemoryUsed = &m_uMemoryUsed;
            m_uMemoryUsed.fetch_add(cb);
            pItem->cbMemory = cb;
            return S_OK;
        }
    }

    // Requests made in low-memory mode share the lock; every other one may change the mode.
    CAutoCounter hold(&m_ModeLock, !bStayedLow);
    // Read again under the lock, because another thread may have switched the mode since the first
    // look; if so, this call does not report the switch a second time.
    const bool bWasLow = m_bLowMemoryMode.load();
    pItem->pMemory = nullptr;
    HRESULT hr = m_DiskAllocator.AllocExtent(pItem, cb);
    pItem->pDisk = FAILED(hr) ? nullptr : &m_DiskAllocator;
    // A failed malloc also leads here. If less than half the limit is in use then, the next
    // request leaves the mode and tries memory again.
    if (!bWasLow) {
        m_bLowMemoryMode.store(true);
        if (StorageTracing()) {
            TraceMessage(
                "\nCDiskOrMemoryAllocator::AllocBuffer failed to allocated %d bytes, so I switched "
                "to low memory mode. Memory used: %s/%s",
                static_cast<int>(cb), SizeText(static_cast<int64_t>(m_uMemoryUsed.load())),
                SizeText(static_cast<int64_t>(m_uMemoryLimit)));
        }
        // Only plain success is replaced, so a failure of the file store still reaches the caller
        // although the mode is now on.
        if (hr == S_OK) hr = QXAV_S_LOW_MEMORY_MODE;
    }
    return hr;
}
