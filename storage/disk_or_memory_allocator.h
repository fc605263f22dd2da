// CDiskOrMemoryAllocator: storage for the queued blocks of one filter. Blocks come from process
// memory while the memory handed out stays below the limit; beyond it the storage switches to
// low-memory mode and serves every request from the temporary file, until a request finds less
// than half the limit in use. A block stays where it was placed until it is released.
#pragma once

#include <atomic>

#include "platform/win32/result_codes.h"
#include "storage/counter.h"
#include "storage/disk_allocator.h"
#include "storage/storage_item.h"

class CDiskOrMemoryAllocator {
public:
    static constexpr ULONGLONG kMemoryLimit = 1'500'000'000;

    // Cannot fail; phr is left untouched.
    explicit CDiskOrMemoryAllocator(HRESULT* phr);
    // For tests: the same storage with another memory limit, so that low-memory mode is reached
    // with a few megabytes.
    CDiskOrMemoryAllocator(HRESULT* phr, ULONGLONG uMemoryLimit);
    CDiskOrMemoryAllocator(const CDiskOrMemoryAllocator&) = delete;
    CDiskOrMemoryAllocator& operator=(const CDiskOrMemoryAllocator&) = delete;

    // Fills the record with cb bytes of memory or an extent of the temporary file. S_OK,
    // QXAV_S_LOW_MEMORY_MODE when the block went to the file and this call switched into
    // low-memory mode, or the temporary-file store's failure (both pointers then null).
    HRESULT AllocBuffer(STORAGEITEM* pItem, DWORD cb);

    ULONGLONG MemoryUsed() const { return m_uMemoryUsed.load(); }
    ULONGLONG MemoryLimit() const { return m_uMemoryLimit; }
    bool IsLowMemoryMode() const { return m_bLowMemoryMode.load(); }

private:
    // Clears low-memory mode and shrinks or deletes the temporary file.
    void LeaveLowMemoryMode();

    CCounter m_ModeLock;
    CDiskAllocator m_DiskAllocator;
    // Read without a lock by every request; changed only under m_ModeLock held exclusively.
    std::atomic<bool> m_bLowMemoryMode{false};
    const ULONGLONG m_uMemoryLimit;
    std::atomic<ULONGLONG> m_uMemoryUsed{0};
};
