// STORAGEITEM: where one block's bytes are, in memory or in an extent of the temporary file.
// The record carries the store and the counter its release needs, so freeing or reading a
// block does not go through the allocator that filled it.
#pragma once

#include <atomic>

#include "platform/win32/types.h"

class CDiskAllocator;

struct STORAGEITEM {
    LONGLONG llOffset = 0;  // disk blocks: offset of the extent in the temporary file
    LONGLONG llSize = 0;    // disk blocks: length of the extent
    CDiskAllocator* pDisk = nullptr;
    BYTE* pMemory = nullptr;
    DWORD cbMemory = 0;  // bytes of pMemory counted in *puMemoryUsed
    std::atomic<ULONGLONG>* puMemoryUsed = nullptr;
};

// Releases what the record holds (memory back to its heap and counter, or the extent back to
// its store) and leaves it holding nothing; a record that holds nothing is left alone.
void FreeStorage(STORAGEITEM* pItem);
