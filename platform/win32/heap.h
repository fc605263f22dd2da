// The process heap: one per process, shared by every module (it lives in the platform library),
// so a block allocated by one module can be resized and freed by another.
#pragma once

#include "platform/win32/types.h"

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// The handle names the heap; it is not a kernel object and must not be passed to CloseHandle.
HANDLE GetProcessHeap();

// Flags 0 or HEAP_ZERO_MEMORY. A request of 0 bytes yields a valid, unique block.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Flags 0 only. On failure the block is left as it was and null is returned.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
// A null block is accepted and does nothing.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
