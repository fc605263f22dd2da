/*
 * Implements the process heap on top of the C allocator. The heap handle is just the address of a
 * tag, compared on each call and never dereferenced; blocks are plain malloc blocks.
 */
#include "platform/win32/heap.h"

#include <cstdlib>

#include "platform/win32/last_error.h"

namespace {

// Only its address matters: it identifies the process heap.
char g_processHeapTag;

bool IsProcessHeap(HANDLE heap) { return heap == static_cast<HANDLE>(&g_processHeapTag); }

// malloc and realloc may answer null for 0 bytes; a heap block always exists.
SIZE_T AtLeastOne(SIZE_T bytes) { return bytes == 0 ? 1 : bytes; }

}  // namespace

HANDLE GetProcessHeap() { return static_cast<HANDLE>(&g_processHeapTag); }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    // HEAP_ZERO_MEMORY is the one flag allowed: 0x8 passes, while 0x9 leaves bit 0x1 after the
    // mask and is refused.
    if (!IsProcessHeap(heap) || (flags & ~HEAP_ZERO_MEMORY) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* block = (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, AtLeastOne(bytes))
                                                  : std::malloc(AtLeastOne(bytes));
    if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
    if (!IsProcessHeap(heap) || flags != 0 || block == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A size of 0 is raised to 1 because realloc may free the block for 0 bytes, and null must
    // mean that the old block is still valid. Bytes gained by growing are not zeroed.
    void* resized = std::realloc(block, AtLeastOne(bytes));
    if (resized == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return resized;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
    if (!IsProcessHeap(heap)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::free(block);
    return TRUE;
}
