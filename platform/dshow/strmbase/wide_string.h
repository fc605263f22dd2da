// Wide-string helpers for names that filters and pins copy and hand out.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

// A copy on the heap (delete[]), or null when memory is short; null stays null.
WCHAR* NewWideString(LPCWSTR pSource);
// A copy in task memory for the caller to free with CoTaskMemFree: E_POINTER, E_OUTOFMEMORY.
HRESULT AMGetWideString(LPCWSTR pSource, LPWSTR* ppResult);
// Copies at most capacity - 1 characters and terminates; a null source gives "".
void CopyWideStringTruncated(WCHAR* pTarget, size_t capacity, LPCWSTR pSource);
