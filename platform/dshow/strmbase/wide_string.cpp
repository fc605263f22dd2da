/*
 * Copies null-terminated wide strings into heap memory, task memory or a caller's buffer, counting
 * in characters rather than bytes.
 */
#include "platform/dshow/strmbase/wide_string.h"

#include <cwchar>
#include <new>

#include "platform/com/task_memory.h"
#include "platform/win32/result_codes.h"

WCHAR* NewWideString(LPCWSTR pSource) {
    if (pSource == nullptr) return nullptr;
    const size_t length = std::wcslen(pSource);
    auto* pCopy = new (std::nothrow) WCHAR[length + 1];
    if (pCopy != nullptr) std::wmemcpy(pCopy, pSource, length + 1);
    return pCopy;
}

HRESULT AMGetWideString(LPCWSTR pSource, LPWSTR* ppResult) {
    if (ppResult == nullptr) return E_POINTER;
    *ppResult = nullptr;
    // Null is copied as an empty string, so S_OK comes with a block to free.
    if (pSource == nullptr) pSource = L"";
    const size_t length = std::wcslen(pSource);
    auto* pCopy = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (pCopy == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(pCopy, pSource, length + 1);
    *ppResult = pCopy;
    return S_OK;
}

void CopyWideStringTruncated(WCHAR* pTarget, size_t capacity, LPCWSTR pSource) {
    if (capacity == 0) return;
    size_t length = pSource != nullptr ? std::wcslen(pSource) : 0;
    // Capacity 4 cuts a source of 6 characters to 3, with the terminator at index 3. Zero has
    // returned above, since capacity - 1 would wrap.
    if (length > capacity - 1) length = capacity - 1;
    if (length != 0) std::wmemcpy(pTarget, pSource, length);
    pTarget[length] = L'\0';
}
