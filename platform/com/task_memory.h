// The COM task allocator: memory that one side allocates and the other frees.
#pragma once

#include "platform/win32/types.h"

// A request for 0 bytes still gives a distinct block.
LPVOID CoTaskMemAlloc(SIZE_T bytes);
// A null block allocates; 0 bytes frees the block and gives null.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);
