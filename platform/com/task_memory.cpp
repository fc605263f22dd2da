/*
 * Maps the COM task allocator onto the C heap, so a block allocated here must be freed through it.
 */
#include "platform/com/task_memory.h"

#include <cstdlib>

LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
    // Handled apart because what realloc does with size 0 varies between C libraries.
    if (block != nullptr && bytes == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }
