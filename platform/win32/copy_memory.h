// CopyMemory: memcpy for blocks that do not overlap, except where the C library's copy crawls.
// glibc copies blocks of a few KiB and up with the string-copy instruction, which on some AMD
// cores runs about ten times slower when the destination lies 1 to 63 bytes past the source
// modulo a page; a payload copy falls into that window by chance of its addresses. Those copies
// are made with vector moves instead.
#pragma once

#include "platform/win32/types.h"

void CopyMemory(void* pDestination, const void* pSource, SIZE_T cb);
