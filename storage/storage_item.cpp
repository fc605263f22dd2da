/*
 * Picks the release path from the record's pointers, pMemory before pDisk, and clears the one
 * used.
 */
#include "storage/storage_item.h"

#include <cstdlib>

#include "storage/disk_allocator.h"

void FreeStorage(STORAGEITEM* pItem) {
    if (pItem->pMemory != nullptr) {
        std::free(pItem->pMemory);
        pItem->pMemory = nullptr;
        // Subtracts exactly what AllocBuffer added.
        if (pItem->puMemoryUsed != nullptr) pItem->puMemoryUsed->fetch_sub(pItem->cbMemory);
    } else if (pItem->pDisk != nullptr) {
        pItem->pDisk->FreeExtent(pItem);
        pItem->pDisk = nullptr;
    }
}
